//===- FolderInfo.cpp - Folder kinds and folder information ---------------===//

#include "quorvan/vesk_library/FolderInfo.h"

#include "Kestos/errors/TException.h"
#include "Kestos/files/FileUtilities.h"
#include "Kestos/text/FormatString.h"
#include "Kestos/time/TDate.h"
#include "quorvan/filesystem/Operations.h"
#include "quorvan/filesystem/PathConversions.h"
#include "quorvan/vesk_library/LibraryFileNames.h"
#include "quorvan/vesk_library/browser/TFileSystem.h"

#include <cstdio>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

using quorvan::filesystem::path;
using quorvan::vesk_library::Metadata;

// Folder information can only be read while this reader is set. When it is null, SReadFolderInfo
// returns false and SReadFolderInfoCached returns an empty record, and neither looks at the disk.
IFolderInfoReader* sFolderInfoReader = nullptr;

namespace {

// Packs the four characters big-endian, so code[0] lands in the top byte. The fifth array element
// is the terminating null and is ignored. Casting through unsigned char stops characters above
// 0x7F from sign-extending into the upper bits.
constexpr std::uint32_t fourcc(const char (&code)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

// Appended by projectCandidate to every generated folder name that does not already end in it.
const std::string kProjectSuffix = " Project";

using NLibraryFileNames::kBackupFolderName;
using NLibraryFileNames::kFolderInfoFolderName;
using NLibraryFileNames::kMetadataFileName;
using NLibraryFileNames::kProjectInfoFileName;
using NLibraryFileNames::kProjectInfoFolderName;
using NLibraryFileNames::kPropertiesFileName;
using NLibraryFileNames::kTemplatesFolderName;

// Uses the error_code overload, so a missing or unreadable path gives an empty path instead of
// throwing. A directory also gives an empty path.
path regularFileOrEmpty(path file) {
  std::error_code ec;
  return quorvan::filesystem::is_regular_file(file, ec) ? file : path();
}

// Any filesystem error counts as "not a directory" rather than throwing.
bool isDirectory(const path& p) {
  std::error_code ec;
  return quorvan::filesystem::is_directory(p, ec);
}

// Any filesystem error counts as "not a regular file" rather than throwing.
bool isRegularFile(const path& p) {
  std::error_code ec;
  return quorvan::filesystem::is_regular_file(p, ec);
}

// The folder is a directory whose last element, in normal form, is \p name;
// answers that normal form's parent.
bool isNamedFolder(const path& folder, const path& name, path& parent) {
  if (!isDirectory(folder))
    return false;
  // The leaf and the parent are both taken from the normal form, so the result does not depend on
  // how the caller spelled the path. \p parent is written only when the test passes.
  const path normal = quorvan::filesystem::normalize(folder);
  if (quorvan::filesystem::leaf_name(normal).compare(name) != 0)
    return false;
  parent = quorvan::filesystem::parent_of(normal);
  return true;
}

// An absent key reads as false. Otherwise only the first value in the set's order counts, and any
// non-zero value is true.
bool flagOf(const Metadata& metadata, const char (&key)[5]) {
  const auto& values = metadata.values<std::int64_t>(fourcc(key));
  return !values.empty() && *values.begin() != 0;
}

// An absent key gives an empty string, which becomes an empty TString.
TString textOf(const Metadata& metadata, const char (&key)[5]) {
  return TString::FromUtf8(metadata.stringValueOr(fourcc(key), std::string()));
}

// Compares each path element to "..". SProjectFolderNameGenerator uses this to reject base names
// that climb out of their folder.
bool holdsDotDot(const path& p) {
  for (const path& element : p)
    if (element.native() == u"..")
      return true;
  return false;
}

// Steps 2 and 3 of every candidate: the numbered name in normal form, with
// the project suffix unless it ends in it already.
path projectCandidate(const path& baseName, std::int32_t attempt) {
  path candidate = quorvan::filesystem::normalize(NFileSystem::SNumberedName(baseName, attempt));
  // When the numbered name already ends in " Project", nothing is added, so the suffix is never
  // doubled at the end.
  if (!candidate.string().ends_with(kProjectSuffix))
    candidate += path(kProjectSuffix);
  return candidate;
}

// The stored record when the properties file is unchanged since its row
// was written and the folder's metadata holds folder keys.
std::optional<TProjectFolderInfo> storedFolderInfo(TFileSystem& fileSystem, const path& folder,
                                                   const path& properties) {
  // An empty mPath means the file system holds no row for the properties file, so there is nothing
  // cached to trust.
  const TFilePathInfo row = fileSystem.GetFileInfoForPath(properties);
  if (row.mPath.empty())
    return std::nullopt;
  std::error_code error;
  const quorvan::filesystem::file_time time =
      quorvan::filesystem::last_write_time(properties, error);
  // Compares whole seconds. The tick count is divided by kFileTimeTicksPerSecond, which truncates,
  // so 2.7 seconds of ticks matches a stored 2. A read error or any mismatch forces a fresh read.
  if (error || time.time_since_epoch().count() / quorvan::filesystem::kFileTimeTicksPerSecond !=
                   row.mModDate)
    return std::nullopt;
  // The record comes from the metadata stored for the folder itself, not for the properties file.
  // Without folder-info keys it would only give a default record, so it is refused.
  const TStoredMetadata stored = fileSystem.GetStoredMetadataForPath(folder);
  if (!stored.mMetadata || !SHasFolderInfoKeys(*stored.mMetadata))
    return std::nullopt;
  return SFolderInfoFromMetadata(*stored.mMetadata);
}

// snprintf cuts the result to 47 characters plus the null. Each format must take exactly three
// ints.
TString twoDigitGroups(const char* format, int a, int b, int c) {
  char text[48];
  std::snprintf(text, sizeof text, format, a, b, c);
  return TString(text);
}

} // namespace

// An empty path unless the properties file exists as a regular file.
path SPropertiesFilePath(const path& folder) {
  return regularFileOrEmpty(folder / kFolderInfoFolderName / kPropertiesFileName);
}

// An empty path unless the metadata file exists as a regular file.
path SMetadataFilePath(const path& folder) {
  return regularFileOrEmpty(folder / kFolderInfoFolderName / kMetadataFileName);
}

// A folder counts only when both files are present.
bool SHasFolderInfoFiles(const path& folder) {
  return !SPropertiesFilePath(folder).empty() && !SMetadataFilePath(folder).empty();
}

// Reads into a local record, so \p info changes only on full success. Any TException, a missing
// reader or a missing properties file gives false and leaves \p info as it was.
bool SReadFolderInfo(const path& folder, TProjectFolderInfo& info) {
  try {
    IFolderInfoReader* reader = sFolderInfoReader;
    if (!reader)
      return false;
    const path properties = SPropertiesFilePath(folder);
    if (properties.empty())
      return false;
    TProjectFolderInfo read;
    if (!reader->ReadFolderInfo(properties, read))
      return false;
    info = std::move(read);
    return true;
  } catch (const TException&) {
    return false;
  }
}

// The steps run in order: reader present, properties file present, stored record still current,
// then a fresh read. The reader must be set even when the stored record would serve. Every
// failure, including a TException, gives a default record.
TProjectFolderInfo SReadFolderInfoCached(TFileSystem& fileSystem, const path& folder) {
  try {
    IFolderInfoReader* reader = sFolderInfoReader;
    if (!reader)
      return {};
    const path properties = SPropertiesFilePath(folder);
    if (properties.empty())
      return {};
    if (std::optional<TProjectFolderInfo> stored = storedFolderInfo(fileSystem, folder, properties))
      return std::move(*stored);
    TProjectFolderInfo read;
    return reader->ReadFolderInfo(properties, read) ? std::move(read) : TProjectFolderInfo();
  } catch (const TException&) {
    return {};
  }
}

// DvId wins, and FoDv is read only when DvId is empty. PaVr is parsed only when it is non-empty;
// otherwise mPackVersion keeps its default.
TProjectFolderInfo SFolderInfoFromMetadata(const Metadata& metadata) {
  TProjectFolderInfo info;
  info.mIsProtectedFolder = flagOf(metadata, "FoPr");
  info.mHiddenInBrowse = flagOf(metadata, "FoHC");
  info.mIsTemplatesFolder = flagOf(metadata, "FoTp");
  info.mBuiltinContent = flagOf(metadata, "FoBt");
  info.mDeviceId = textOf(metadata, "DvId");
  if (info.mDeviceId.GetLength() <= 0)
    info.mDeviceId = textOf(metadata, "FoDv");
  info.mDeviceFolderEquivalent = textOf(metadata, "FoDE");
  info.mDeviceType = textOf(metadata, "DvTy");
  info.mPackId = textOf(metadata, "PaId");
  info.mPackDisplayName = textOf(metadata, "PaNm");
  const TString version = textOf(metadata, "PaVr");
  if (version.GetLength() > 0)
    info.mPackVersion = TVersion(version);
  info.mSourceVendor = textOf(metadata, "PaVn");
  return info;
}

// Only these four keys count. Metadata holding just FoHC, DvId or the other pack keys is treated
// as having no folder information.
bool SHasFolderInfoKeys(const Metadata& metadata) {
  for (std::uint32_t key : {fourcc("FoDv"), fourcc("FoPr"), fourcc("FoTp"), fourcc("PaId")})
    if (metadata.mValues.count(key))
      return true;
  return false;
}

// An empty path or one without a parent, such as a bare root, is never a project folder. The
// marker may be either a directory or a regular file.
bool SIsProjectFolder(const path& folder) {
  if (folder.empty() || !folder.has_parent_path())
    return false;
  return isDirectory(folder / kProjectInfoFolderName) ||
         isRegularFile(folder / kProjectInfoFileName);
}

// The folder must carry the backup name, and its normalized parent must be a project folder.
bool SIsBackupFolder(const path& folder) {
  path parent;
  return isNamedFolder(folder, kBackupFolderName, parent) && SIsProjectFolder(parent);
}

// The templates name alone is not enough. The parent must also be a project folder or hold both
// folder-info files.
bool SIsTemplatesFolder(const path& folder) {
  path parent;
  return isNamedFolder(folder, kTemplatesFolderName, parent) &&
         (SIsProjectFolder(parent) || SHasFolderInfoFiles(parent));
}

// The first matching test wins: device id, pack id, templates flag, then the disk tests for
// project, backup and templates. For example, a folder with both a device id and a pack id is a
// device folder. When nothing matches, the folder is plain.
std::uint32_t SFolderFileTypeFromInfo(const path& folder, const TProjectFolderInfo& info) {
  if (info.mDeviceId.GetLength() > 0)
    return kDeviceFolderType;
  if (info.mPackId.GetLength() > 0)
    return kPackFolderType;
  if (info.mIsTemplatesFolder)
    return kTemplatesFolderType;
  if (SIsProjectFolder(folder))
    return kProjectFolderType;
  if (SIsBackupFolder(folder))
    return kBackupFolderType;
  if (SIsTemplatesFolder(folder))
    return kTemplatesFolderType;
  return kPlainFolderType;
}

std::uint32_t SFolderFileType(const path& folder) {
  // Without information the empty record passes none of the first three
  // steps, so the disk tests alone decide.
  TProjectFolderInfo info;
  SReadFolderInfo(folder, info);
  return SFolderFileTypeFromInfo(folder, info);
}

TProjectFolderNameGenerator SProjectFolderNameGenerator(const path& baseName) {
  const path normal = quorvan::filesystem::normalize(baseName);
  // An absolute name, or one containing "..", is passed through SMakeSafeFileName, starting from
  // the original spelling. Any other name is kept as given.
  path base = normal.is_absolute() || holdsDotDot(normal) ? NFileSystem::SMakeSafeFileName(baseName)
                                                          : baseName;
  // The base is moved into the lambda, so the generator owns it. Each call with an attempt number
  // gives that attempt's candidate.
  return [base = std::move(base)](std::int32_t attempt) { return projectCandidate(base, attempt); };
}

TProjectFolderNameGenerator STempProjectFolderNameGenerator() {
  // The date becomes a four-digit year and two-digit month and day joined by hyphens. The time
  // becomes six digits of hour, minute and second, and both are followed by " Temp".
  const TDate now = TDate::SNow(false);
  const TString date =
      twoDigitGroups("%04d-%02d-%02d", now.GetYear(), now.GetMonth(), now.GetDay());
  const TString time =
      twoDigitGroups("%02d%02d%02d", now.GetHour(), now.GetMinute(), now.GetSecond());
  path base = NFileSystem::SMakeSafeFileName(
      path(SFormat(TFormatString("$1 $2 Temp") << date << time).ToWString()));
  return [base = std::move(base)](std::int32_t attempt) { return projectCandidate(base, attempt); };
}
