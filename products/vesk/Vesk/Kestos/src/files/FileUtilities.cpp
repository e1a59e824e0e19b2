/*
 * Wraps library filesystem calls for NFileSystem. Each call that fails is logged with the
 * library's reason and turned into a TException that carries one of the localized texts and the
 * escaped path. Beside these sit path helpers that only compute: extension fixing, safe names,
 * path splitting and numbered names.
 */
#include "Kestos/files/FileUtilities.h"

#include "Kestos/errors/TException.h"
#include "Kestos/files/AFileTypes.h"

#include "Kestos/files/TStringPathConversions.h"
#include "quorvan/filesystem/Copy.h"
#include "quorvan/filesystem/FileAttributes.h"
#include "quorvan/filesystem/Operations.h"
#include "quorvan/filesystem/PathConversions.h"
#include "quorvan/logging/LineFactory.h"
#include "quorvan/logging/LogLine.h"
#include "quorvan/string/CaseMapping.h"

#include <string>
#include <system_error>

namespace NFileSystem {

namespace fs = quorvan::filesystem;
using quorvan::logging::Level;
using quorvan::logging::openDefaultLine;

namespace {

TString PathText(const path& p) {
  return TString(p.native());
}

// The path goes in escaped, as the text's $1 argument.
[[noreturn]] void Raise(const TLocalizedText& text, const path& p) {
  throw TException(text, fs::SEscapedPathText(p));
}

// Units below 32 and the nine listed punctuation characters count as unsafe.
bool IsUnsafeUnit(char16_t unit) {
  if (unit < 32)
    return true;
  for (char16_t reserved : std::u16string_view(u"\\/:*?\"<>|"))
    if (unit == reserved)
      return true;
  return false;
}

} // namespace

path SCreateDirectories(const path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    openDefaultLine(Level::error) << "failed to create directories " << folder << ": "
                                  << ec.message();
    Raise(sErrorCantCreateDirectory, folder);
  }
  return folder;
}

void SDelete(const path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
  if (ec) {
    openDefaultLine(Level::error) << "failed to delete file/folder " << p << ": " << ec.message();
    Raise(sErrorCantDeleteFile, p);
  }
}

void SMoveToTrash(const path& p) {
  std::error_code ec;
  const bool moved = fs::move_to_trash(p, ec);
  if (!moved || ec) {
    openDefaultLine(Level::error) << "failed to move to trash " << p << ": " << ec.message();
    Raise(sErrorCantDeleteFile, p);
  }
}

void SCopy(const path& from, const path& to) {
  std::error_code ec;
  fs::copy(
      from, to, fs::copy_options::none, [](const path&) { return true; }, ec);
  if (!ec)
    return;
  // A full disk gets its own text without the path. Any other error names the source and passes
  // the library's message as $2.
  if (ec == std::errc::no_space_on_device)
    throw TException(sErrorDiskFull);
  throw TException(sErrorCantCopyFile, fs::SEscapedPathText(from), TString::FromUtf8(ec.message()));
}

void SRemoveReadOnlyAttribute(const path& p) {
  std::error_code ec;
  // Returns when clearing succeeds, and also when it reports false without an error code.
  if (fs::clear_readonly_attribute(p, ec) || !ec)
    return;
  if (ec == std::errc::no_such_file_or_directory)
    Raise(sErrorFileNotFound, p);
  Raise(sErrorCantRemoveReadOnlyAtrribute, p);
}

// Appends the type's first extension unless the name already ends in one of its extensions,
// compared in lower case. "Beat.WAV" with type 1 stays as it is, "Beat" with type 2 becomes
// "Beat.aif", and "Beat.mp3" with type 1 becomes "Beat.mp3.wav". Type 0 and types without
// extensions return the path unchanged.
path SEnsureFileTypeExtension(const path& p, std::uint32_t fileType) {
  if (fileType == 0)
    return p;
  const std::vector<const char*>& extensions = AFileTypes::ExtensionsForFileType(fileType);
  const path extension = fs::leaf_name(p).extension();
  if (!extension.empty()) {
    const std::string lower = quorvan::string::to_lower(extension.string());
    for (const char* candidate : extensions)
      if (lower == candidate)
        return p;
  }
  if (extensions.empty())
    return p;
  path result = p;
  result += path(extensions.front());
  return result;
}

path SMakeSafeFileName(const path& name) {
  std::u16string text = name.native();
  // A leading dot becomes an underscore as well, so ".cfg" gives "_cfg" and "a:b?" gives "a_b_".
  if (!text.empty() && text.front() == u'.')
    text.front() = u'_';
  for (char16_t& unit : text)
    if (IsUnsafeUnit(unit))
      unit = u'_';
  return path(std::move(text));
}

TString SMakeSafeFileName(const TString& name) {
  return PathText(SMakeSafeFileName(fs::SToPath(name)));
}

// A first element of two units ending in a colon, such as "C:", gets a backslash so that it names
// the drive's root.
void SAppendDriveSeparator(std::vector<TString>& elements) {
  if (elements.empty())
    return;
  TString& first = elements.front();
  if (first.GetLength() == 2 && first[1] == u':')
    first += u'\\';
}

// For example, "/a/./b" gives "/", "a" and "b"; the "." element is dropped.
std::vector<TString> SSplitPath(const path& p) {
  std::vector<TString> elements;
  // "/x" keeps its root as "/", as "C:\x" keeps "C:\": dropping it would
  // turn the path relative when it is rebuilt.
  const bool keepRoot = p.has_root_directory() && !p.has_root_name();
  for (const path& element : p) {
    const std::string generic = fs::SGenericUtf8Path(element);
    if (generic == "/" && keepRoot && elements.empty())
      elements.emplace_back(u"/");
    else if (generic != "." && generic != "/")
      elements.push_back(PathText(element));
  }
  SAppendDriveSeparator(elements);
  return elements;
}

TString SPathToGenericString(const path& p) {
  return PathText(fs::to_generic(fs::normalize(p)));
}

TString SLeafNameString(const path& p) {
  return PathText(fs::leaf_name(p));
}

bool SIsRegularFile(const path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(p, ec));
}

// Numbers below 1 give the base unchanged, and ("Song", 3) gives "Song-3". The number goes after
// the whole name, extension included.
path SNumberedName(const path& base, std::int32_t n) {
  if (n < 1)
    return base;
  return path(base.native() + u"-" + TString::FromInt(n).ToWString());
}

// Only forms the name; it does not check the disk for a clash.
path SMakeUniqueFileName(const path& base, std::int32_t n) {
  return SNumberedName(base, n);
}

} // namespace NFileSystem
