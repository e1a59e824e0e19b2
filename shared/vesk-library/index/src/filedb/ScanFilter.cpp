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
#include <string>
#include <string_view>
#include <system_error>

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

// A path read from a name that a path cannot hold leads nowhere (or to
// another item): indexing it would make a row for something that is not
// there, at every scan again.
bool isDecodedFromUnreachableName(const fs::path& path) {
  const fs::directory_entry entry = fs::entry_decoded_as(path);
  if (!entry.impl())
    return false;
  const std::string bytes = fs::disk_bytes(entry);
  const std::size_t slash = bytes.rfind('/');
  const std::string_view name = std::string_view(bytes).substr(slash + 1);
  const std::string_view folder = std::string_view(bytes).substr(0, slash);
  quorvan::logging::openDefaultLine(quorvan::logging::Level::warn)
      << "Scan leaves out \"" << fs::escape_bytes(name) << "\" in " << fs::escape_bytes(folder)
      << ": a path cannot hold its name";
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
  return SIsScannableComponents(NFileSystem::SSplitPath(path), fs::is_directory(status));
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
