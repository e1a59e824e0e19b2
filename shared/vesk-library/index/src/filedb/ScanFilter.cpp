//===- filedb/ScanFilter.cpp - What the library indexes -------------------===//

#include "quorvan/vesk_library/ScanFilter.h"

#include "Kestos/files/FileUtilities.h"
#include "Kestos/files/TStringPathConversions.h"
#include "quorvan/filesystem/DiskNames.h"
#include "quorvan/filesystem/Operations.h"
#include "quorvan/logging/LineFactory.h"
#include "quorvan/logging/LogLine.h"
#include "quorvan/vesk_library/LibraryFileNames.h"

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = quorvan::filesystem;
using namespace NLibraryFileNames;

namespace {

bool isExcludedName(std::u16string_view name) {
  return name.starts_with(u'.') || name.starts_with(u'<') || name == kPresetInfoFolderText.View() ||
         name == kProjectInfoFolderText.View();
}

// Every element but "." and the root directory, which name nothing.
template <class F> bool anyName(const fs::path& path, F&& test) {
  for (const fs::path& element : path) {
    const std::u16string& text = element.native();
    if (text != u"." && text != u"/" && test(element))
      return true;
  }
  return false;
}

std::uint32_t fileTypeOf(const fs::path& path) {
  return AFileTypes::FileTypeOfPathIn(path, AFileTypes::KAllFileTypes);
}

// The text decides for an item that does not exist (any more).
bool isScannableMissingPath(const fs::path& path) {
  if (SHasExcludedPathElement(path))
    return false;
  if (path.extension().empty())
    return true;
  const std::uint32_t type = fileTypeOf(path);
  if (!SFileTypeSetContains(kScannableFileTypes, type))
    return false;
  if (NFileSystem::SSplitPath(path).size() < 2 || !SPathHasFolderInfoElement(path))
    return true;
  return SFileTypeSetContains(kFolderInfoFileTypes, type);
}

// How many left-out names a warning shows.
constexpr std::size_t kNamesShown = 3;

// The bytes of each entry's path, in order.
std::vector<std::string> sortedDiskNames(const std::vector<fs::directory_entry>& entries) {
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (const fs::directory_entry& entry : entries)
    names.push_back(fs::disk_bytes(entry));
  std::sort(names.begin(), names.end());
  return names;
}

// One line for a folder's left-out names: their count and the first few.
std::string leftOutLine(const std::vector<std::string>& names) {
  const std::size_t slash = names.front().rfind('/');
  std::string line = "Scan leaves out " + std::to_string(names.size()) +
                     (names.size() == 1 ? " name" : " names") + " in " +
                     fs::escape_bytes(std::string_view(names.front()).substr(0, slash)) +
                     " that a path cannot hold: ";
  for (std::size_t i = 0; i < names.size() && i < kNamesShown; ++i)
    line += (i > 0 ? ", \"" : "\"") + fs::escape_bytes(names[i].substr(slash + 1)) + "\"";
  if (names.size() > kNamesShown)
    line += " and " + std::to_string(names.size() - kNamesShown) + " more";
  return line;
}

// The folders of the scans under way: each is listed once however many of
// its names are left out, and its warning is written once per scan of it,
// or again when its left-out names changed. The finder's told marks are
// the one memory of warnings: they outlive a listing dropped for room, so
// however the scans of other libraries take turns, each is told once.
struct TLeftOutNames {
  std::mutex mMutex;
  fs::decoded_entry_finder mFinder;
};

TLeftOutNames& leftOutNames() {
  static TLeftOutNames names;
  return names;
}

// A scan of a folder starts with the folder itself.
void startFolderScan(const fs::path& folder) {
  TLeftOutNames& names = leftOutNames();
  const std::lock_guard lock(names.mMutex);
  names.mFinder.forget(folder);
}

// The warning for the left-out names of \p found's folder, when they are
// new to this scan of it; otherwise empty.
std::string warningFor(const fs::decoded_entry_finder::found& found) {
  if (!found.first_in_folder)
    return {};
  return leftOutLine(sortedDiskNames(*found.first_in_folder));
}

// A path read from a name that a path cannot hold leads nowhere (or to
// another item): indexing it would make a row for something that is not
// there, at every scan again.
bool isDecodedFromUnreachableName(const fs::path& path) {
  std::string warning;
  {
    TLeftOutNames& names = leftOutNames();
    const std::lock_guard lock(names.mMutex);
    const fs::decoded_entry_finder::found found = names.mFinder.find(path);
    if (!found.entry.impl())
      return false;
    warning = warningFor(found);
  }
  if (!warning.empty())
    quorvan::logging::openDefaultLine(quorvan::logging::Level::warn) << warning;
  return true;
}

} // namespace

bool SFileTypeSetContains(const AFileTypes::TFileTypeSet& set, std::uint32_t fileType) noexcept {
  return fileType < 128 && (set.mWords[fileType / 64] >> (fileType % 64) & 1) != 0;
}

bool SIsScannablePath(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error == std::errc::no_such_file_or_directory)
    return !isDecodedFromUnreachableName(path) && isScannableMissingPath(path);
  if (error)
    return false;
  const bool isFolder = fs::is_directory(status);
  if (isFolder)
    startFolderScan(path);
  return SIsScannableComponents(NFileSystem::SSplitPath(path), isFolder);
}

bool SIsScannableComponents(const std::vector<TString>& components, bool isFolder) {
  if (components.empty() || SIsInRecycleBin(components))
    return false;
  if (std::any_of(components.begin(), components.end(), SIsExcludedLibraryName))
    return false;
  if (!isFolder) {
    const std::uint32_t type = fileTypeOf(fs::SToPath(components.back()));
    if (!SFileTypeSetContains(kScannableFileTypes, type))
      return false;
    if (components.size() >= 2 && SHasFolderInfoComponent(components) &&
        !SFileTypeSetContains(kFolderInfoFileTypes, type))
      return false;
  }
  std::error_code error;
  const fs::file_status status = fs::symlink_status(fs::SPathFromComponents(components), error);
  return !fs::is_symlink(status);
}

bool SIsInRecycleBin(const std::vector<TString>& components) {
  if (components.size() < 2)
    return false;
  const TString& drive = components[0];
  if (drive.GetLength() < 2 || drive[1] != u':')
    return false;
  static const TString kRecycleBinNames[] = {TString("$recycle.bin"), TString("recycled"),
                                             TString("recycler")};
  return std::any_of(
      std::begin(kRecycleBinNames), std::end(kRecycleBinNames),
      [&](const TString& name) { return TString::IsEqualNoCase(components[1], name); });
}

bool SIsExcludedLibraryName(const TString& component) {
  return isExcludedName(component.View());
}

bool SIsExcludedPathElement(const fs::path& element) {
  return isExcludedName(element.native());
}

bool SHasExcludedPathElement(const fs::path& path) {
  return anyName(path, SIsExcludedPathElement);
}

bool SHasFolderInfoComponent(const std::vector<TString>& components) {
  return std::any_of(components.begin(), components.end(), [](const TString& component) {
    return component.View() == kFolderInfoFolderText.View();
  });
}

bool SPathHasFolderInfoElement(const fs::path& path) {
  return anyName(path, [](const fs::path& element) {
    return element.native() == kFolderInfoFolderName.native();
  });
}
