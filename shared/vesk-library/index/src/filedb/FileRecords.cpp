//===- FileRecords.cpp - Locations of library items -----------------------===//

#include "quorvan/vesk_library/TFileRecord.h"

#include "Kestos/files/TStringPathConversions.h"

#include "quorvan/filesystem/FileTime.h"
#include "quorvan/filesystem/Operations.h"
#include "quorvan/filesystem/VirtualFilesystem.h"
#include "quorvan/vesk_library/DeviceCategories.h"
#include "quorvan/vesk_library/KeywordPaths.h"
#include "quorvan/vesk_library/TFileData.h"

#include <functional>
#include <optional>
#include <system_error>
#include <utility>

namespace fs = quorvan::filesystem;

// The schema's used_places view finds the virtual roots' files rows by these same names, so the
// two must stay identical.
const TString kPluginsRootName("<plugins>");
const TString kKeywordsRootName("<keywords>");
const TString kPacksRootName("<packs>");

namespace {

bool IsEmpty(const TString& text) {
  return text.GetLength() <= 0;
}

// The record's root name of an absolute path: a drive or network root in
// its Windows form followed by "\", or "/" for a path that starts with a
// separator. None for a relative or drive-relative path.
std::optional<TString> RootNameOf(const fs::path& path) {
  if (path.has_root_name()) {
    if (!path.has_root_directory() && !path.relative_path().empty())
      return std::nullopt;
    // For example, the root name "C:" becomes "C:\", and forward slashes in a network root name
    // are turned into backslashes first.
    TString name = TString(path.root_name().native()).Replace(u'/', TString(u"\\"));
    name += u'\\';
    return name;
  }
  if (path.has_root_directory())
    return TString("/");
  return std::nullopt;
}

// The elements after the root, a trailing separator giving ".".
std::vector<TString> ElementsBelowRoot(const fs::path& path) {
  const fs::path relative = path.relative_path();
  std::vector<TString> elements;
  for (const fs::path& element : relative)
    elements.emplace_back(std::u16string_view(element.native()));
  return elements;
}

std::uint32_t FileTypeCode(std::uint32_t fileType) {
  const AFileTypes::TFileTypeInfo& info = AFileTypes::Registry().InfoForFileType(fileType);
  // A type the registry does not know is stored as kNoFileTypeCode rather than failing.
  return info.IsValid() ? info.mTypeId : kNoFileTypeCode;
}

std::int32_t LastWriteSeconds(const fs::path& path) {
  std::error_code error;
  // The virtual filesystem's date is tried first, and the disk's only when it gives none; an error
  // left by the last read makes the date 0.
  std::optional<fs::file_time> time = fs::vfs_last_write_time(path, error);
  if (!time)
    time = fs::last_write_time(path, error);
  if (error)
    return 0;
  // The year 2038 limit of the stored dates.
  return static_cast<std::int32_t>(time->time_since_epoch().count() / fs::kFileTimeTicksPerSecond);
}

std::uint64_t SizeOnDisk(const fs::path& path) {
  std::error_code error;
  const std::uint64_t size = fs::file_size(path, error);
  // A failed read gives 0, so a missing file and an empty one get the same size.
  return error ? 0 : size;
}

bool HoldsItemOfKind(const fs::path& path, bool isFolder) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  // A failed status read yields a status that is neither a directory nor a regular file, so a
  // missing item gives false.
  return isFolder ? fs::is_directory(status) : fs::is_regular_file(status);
}

// A folder record has an empty file name, so its item path is just its folder path.
fs::path ItemPath(const TFileRecord& record) {
  fs::path path = SFolderPathOfFileRecord(record);
  if (!IsEmpty(record.mFileName))
    path /= fs::SToPath(record.mFileName);
  return path;
}

// The root name, folders, file name and folder flag of an item on disk (one
// status read); false, with nothing more to read, for a root and for a path
// that names no library item.
bool LocateOnDisk(const fs::path& path, TFileRecord& record) {
  if (path.empty())
    return false;
  std::optional<TString> rootName = RootNameOf(path);
  if (!rootName)
    return false; // no disk access for a path that names no library item
  std::error_code error;
  // A status error counts as not a folder, so a missing path is located as a file.
  const bool isFolder = fs::is_directory(fs::status(path, error));
  record.mRootName = std::move(*rootName);
  record.mIsFolder = isFolder;
  std::vector<TString> elements = ElementsBelowRoot(path);
  // For a root such as "C:\", the root name and folder flag are already set when false is
  // returned.
  if (elements.empty())
    return false;
  // For example, the file "C:\Music\a.wav" gets the root "C:\", the folders ["Music"] and the name
  // "a.wav". The record is expected to be empty, since folders are appended.
  if (!isFolder) {
    record.mFileName = std::move(elements.back());
    elements.pop_back();
  }
  for (TString& element : elements) {
    if (element != ".")
      record.mFolders.push_back(std::move(element));
  }
  return true;
}

} // namespace

TString TFileRecord::Name() const {
  if (!mIsFolder)
    return mFileName;
  // A folder record with no folders is a root, so its root name, such as "C:\", is its name.
  return mFolders.empty() ? mRootName : mFolders.back();
}

TFileRecord SFileRecordFromDisk(const fs::path& path, std::uint32_t fileType) {
  // The fixed type is wrapped as a callback that ignores the folder flag.
  return SFileRecordFromDiskTyped(path, [fileType](bool) { return fileType; });
}

TFileRecord SFileRecordFromDiskTyped(const fs::path& path,
                                     const std::function<std::uint32_t(bool isFolder)>& typeOf) {
  TFileRecord record;
  if (!LocateOnDisk(path, record))
    return record; // a root has no type, date or size
  // typeOf receives the folder flag read in LocateOnDisk, and its result is converted to a stored
  // code.
  record.mFileType = FileTypeCode(typeOf(record.mIsFolder));
  record.mModDate = LastWriteSeconds(path);
  // Folders keep the record's default size.
  if (!record.mIsFolder)
    record.mSize = SizeOnDisk(path);
  return record;
}

TFileRecord SFileRecordLocationFromDisk(const fs::path& path) {
  TFileRecord record;
  // The result is ignored, so a root still yields its root name and folder flag.
  LocateOnDisk(path, record);
  return record;
}

TFileRecord SFileRecordFromPath(const fs::path& path) {
  TFileRecord record;
  std::optional<TString> rootName = RootNameOf(path);
  // No disk access: every element, the last one included, becomes a folder, and "." elements are
  // kept.
  if (path.empty() || !rootName)
    return record;
  record.mRootName = std::move(*rootName);
  record.mFolders = ElementsBelowRoot(path);
  record.mIsFolder = true;
  return record;
}

TFileRecord SFileRecordFromPlugin(const TPluginInfo& plugin) {
  TFileRecord record;
  record.mRootKind = kPluginsRootKind;
  record.mRootName = kPluginsRootName;
  // The plugin's device path is split into folders, and the plugin's name becomes the item name.
  record.mFolders = plugin.mDevicePath.Split(SPluginPathSeparator());
  record.mFileName = plugin.mName;
  record.mFileType = SFourCharCode("plug");
  return record;
}

TFileRecord SFileRecordFromKeyword(const TString& keywordPath) {
  TFileRecord record;
  record.mRootKind = kKeywordsRootKind;
  record.mRootName = kKeywordsRootName;
  record.mFolders = SSplitKeywordPath(keywordPath);
  // The last element of the keyword path becomes the item name and the rest become folders; a path
  // that splits into nothing leaves both empty.
  if (!record.mFolders.empty()) {
    record.mFileName = std::move(record.mFolders.back());
    record.mFolders.pop_back();
  }
  record.mFileType = SFourCharCode("keyw");
  return record;
}

TFileRecord SFileRecordFromPack(const TPackData& pack) {
  TFileRecord record;
  record.mRootKind = kPacksRootKind;
  record.mRootName = kPacksRootName;
  // A pack sits directly under its root, with no folders.
  record.mFileName = pack.mName;
  record.mFileType = pack.mFileType;
  return record;
}

// The file name is not included; ItemPath appends it.
fs::path SFolderPathOfFileRecord(const TFileRecord& record) {
  fs::path path = fs::SToPath(record.mRootName);
  for (const TString& folder : record.mFolders)
    path /= fs::SToPath(folder);
  return path;
}

TFilePathInfo SFilePathInfoFromRecord(const TFileRecord& record, bool checkDisk) {
  // Plugin, keyword and pack records name nothing on disk.
  if (record.mRootKind != kDiskRootKind)
    return {};
  fs::path path = ItemPath(record);
  // When checkDisk is false, no status read is done and the record's stored values are trusted.
  if (checkDisk && !HoldsItemOfKind(path, record.mIsFolder))
    return {};
  return {std::move(path), record.mModDate, record.mSize,
          AFileTypes::FileTypeFromTypeId(record.mFileType)};
}

// The root name already ends with "\", so the first folder follows it directly. For example,
// "C:\", ["Music", "Loops"] and "a.wav" give "C:\Music\Loops\a.wav". A folder record, with its
// empty name, ends in "\".
TString SFileRecordText(const TFileRecord& record) {
  TString text = record.mRootName;
  for (std::size_t i = 0; i < record.mFolders.size(); ++i) {
    if (i > 0)
      text += u'\\';
    text += record.mFolders[i];
  }
  text += u'\\';
  text += record.mFileName;
  return text;
}

bool SFileRecordExistsOnDisk(const TFileRecord& record) {
  return HoldsItemOfKind(ItemPath(record), record.mIsFolder);
}
