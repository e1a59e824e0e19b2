/*
 * Maps slash-separated resource paths onto a root folder of the file system and answers listing,
 * lookup and opening requests under that root. The static path helpers work on text alone: "/" is
 * the root and every other path has no trailing separator, which SCheckPath enforces.
 * AFileBasedResourceManager turns a resource path into a file-system path by dropping one leading
 * separator and joining the rest to the root, and the reverse mapping turns paths under the root
 * back into resource text. One process-wide manager is kept behind a mutex.
 */
#include "Kestos/environment/ResourceManager.h"

#include "Kestos/diagnostics/LogLineOpeners.h"
#include "Kestos/errors/ExceptionReport.h"
#include "Kestos/errors/TException.h"
#include "Kestos/files/FileUtilities.h"
#include "Kestos/files/LFile.h"
#include "Kestos/files/TStringPathConversions.h"
#include "quorvan/filesystem/ListDirectory.h"
#include "quorvan/filesystem/Operations.h"
#include "quorvan/filesystem/PathConversions.h"

#include <mutex>

namespace fs = quorvan::filesystem;

const TLocalizedText
    AResourceManager::sErrorResourcePathCannotEndWithSlash("AResourceManager",
                                                           "sErrorResourcePathCannotEndWithSlash");
const TLocalizedText AResourceManager::sErrorMissingResource("AResourceManager",
                                                             "sErrorMissingResource");
const TLocalizedText AFileBasedResourceManager::sErrorCannotOpenResourceDirectoryForReading(
    "AFileBasedResourceManager", "sErrorCannotOpenResourceDirectoryForReading");

namespace {

constexpr char16_t kSeparator = u'/';

const TString& RootText() {
  static const TString sRoot("/");
  return sRoot;
}

// Answers -1 for the empty text without searching it.
int LastSeparator(const TString& path) {
  return path.GetLength() == 0 ? -1 : path.FindChar(kSeparator, false, 0);
}

} // namespace

// Path operations

TString AResourceManager::SJoinPath(const TString& first, const TString& second) {
  // Examples: ("/a", "b") gives "/a/b"; ("/", "b") gives "/b"; ("/a", "/b") gives "/a/b"; an empty
  // or root second part gives first unchanged.
  if (SIsEmpty(second) || SIsRoot(second))
    return first;
  if (SStartsWithSeparator(second) || SIsRoot(first))
    return first + second;
  return first + RootText() + second;
}

TString AResourceManager::SParentPath(const TString& path) {
  int last = LastSeparator(path);
  // A separator at index 0 or none at all gives the empty text: "/x.wav" and "x.wav" both have an
  // empty parent.
  return last <= 0 ? TString() : path.Mid(0, last);
}

TString AResourceManager::SLeafName(const TString& path) {
  int last = LastSeparator(path);
  return last < 0 ? path : path.Mid(last + 1, path.GetLength());
}

TString AResourceManager::SRelativePath(const TString& path, const TString& base) {
  // Expects path inside base: for base "/a" and path "/a/b/c" the text after "/a/" is "b/c".
  if (SIsRoot(base))
    return path;
  return path.Mid(base.GetLength() + 1, path.GetLength());
}

bool AResourceManager::SIsInside(const TString& path, const TString& base) {
  if (SIsRoot(base))
    return true;
  // Case is ignored, and a separator must follow base, so "/ab" is not inside "/a" and neither is
  // "/a" itself.
  return path.ToLower().StartsWith(base.ToLower() + RootText());
}

bool AResourceManager::SIsRoot(const TString& path) {
  return path == RootText();
}

bool AResourceManager::SIsEmpty(const TString& path) {
  return path.GetLength() == 0;
}

bool AResourceManager::SStartsWithSeparator(const TString& path) {
  return path.GetLength() > 0 && path[0] == kSeparator;
}

bool AResourceManager::SEqualIgnoringCase(const TString& a, const TString& b) {
  return TString::IsEqualNoCase(a, b);
}

TString AResourceManager::SGenericPathText(const fs::path& path) {
  return NFileSystem::SPathToGenericString(path);
}

// Failures

void AResourceManager::SCheckPath(const TString& path) {
  // Only a trailing separator on a non-root path fails; the user is shown a message before the
  // throw.
  if (SIsRoot(path) || !path.EndsWith(RootText()))
    return;
  SShowMessageBox(sErrorResourcePathCannotEndWithSlash, path);
  throw TException();
}

void AResourceManager::SThrowMissingResource(const AResourceManager& manager, const TString& path) {
  SShowMessageBox(TLocalizedText(manager.MissingResourceText(path)));
  throw TException();
}

TString AResourceManager::MissingResourceText(TString path) const {
  return sErrorMissingResource.WithParameters(path).GetText();
}

// AFileBasedResourceManager

AFileBasedResourceManager::AFileBasedResourceManager(const fs::path& rootFolder)
    : mRootFolder(rootFolder) {}

fs::path AFileBasedResourceManager::FileSystemPath(const TString& path) const {
  // Exactly one leading separator is dropped; "/" and "" both map to the root folder itself.
  TString relative = SStartsWithSeparator(path) ? path.Mid(1, path.GetLength()) : path;
  if (SIsEmpty(relative))
    return mRootFolder;
  return mRootFolder / fs::SToPath(relative);
}

fs::path AFileBasedResourceManager::ResolveFolder(const TString& path) const {
  fs::path folder = FileSystemPath(path);
  std::error_code ec;
  // A status error counts as missing, like any non-folder.
  if (fs::status(folder, ec).type != fs::file_type::directory)
    SThrowMissingResource(*this, path);
  return folder;
}

bool AFileBasedResourceManager::Stat(const TString& path, bool& isFolder) const {
  try {
    // A malformed path is answered as absent, though SCheckPath has already shown its message.
    SCheckPath(path);
  } catch (const TException&) {
    return false;
  }
  std::error_code ec;
  fs::file_status status = fs::status(FileSystemPath(path), ec);
  if (ec || status.type == fs::file_type::not_found)
    return false;
  isFolder = status.type == fs::file_type::directory;
  return true;
}

bool AFileBasedResourceManager::IsFile(TString path) const {
  bool isFolder = false;
  return Stat(path, isFolder) && !isFolder;
}

bool AFileBasedResourceManager::IsFolder(TString path) const {
  bool isFolder = false;
  return Stat(path, isFolder) && isFolder;
}

std::vector<TString>
AFileBasedResourceManager::List(const TString& folder, bool files,
                                const AFileTypes::TFileTypeSet& fileTypes) const {
  // A missing folder throws through SThrowMissingResource; a failing listing only logs and returns
  // the names read so far.
  fs::path systemFolder = ResolveFolder(folder);
  std::error_code ec;
  std::vector<fs::directory_entry> entries =
      files ? fs::list_directory(
                  systemFolder, fs::list_options::skip_directories, fs::kListIterationOptions,
                  [&fileTypes](const fs::path& p) { return fileTypes.ContainsFileTypeOf(p); }, ec)
            : fs::list_directory(systemFolder, ec);
  std::vector<TString> names;
  for (const fs::directory_entry& entry : entries) {
    std::error_code statusError;
    // Folders are listed in full and then narrowed to entries whose status reports a folder.
    if (files || entry.status(statusError).type == fs::file_type::directory)
      names.push_back(TString(fs::leaf_name(entry.path()).native()));
  }
  if (ec)
    SOpenDefaultErrorLine() << "Failed to scan folder " << fs::SEscapedPathText(systemFolder)
                            << " (" << ec.message() << ")";
  return names;
}

std::vector<TString>
AFileBasedResourceManager::ListFiles(TString folder,
                                     const AFileTypes::TFileTypeSet& fileTypes) const {
  return List(folder, true, fileTypes);
}

std::vector<TString> AFileBasedResourceManager::ListFolders(TString folder) const {
  return List(folder, false, AFileTypes::TFileTypeSet());
}

TRefPtr<AStreamDevice> AFileBasedResourceManager::Open(TString path) const {
  // Folders, the empty path and the root are refused before the parent folder is resolved.
  if (SIsEmpty(path) || IsFolder(path))
    throw TException(sErrorCannotOpenResourceDirectoryForReading, TString(), TString());
  TRefPtr<LFile> device = LFile::Create();
  TString leaf = SLeafName(path);
  // The parent must exist as a folder: "/x.wav" resolves "" to the root, a missing parent throws.
  fs::path folder = ResolveFolder(SParentPath(path));
  device->SetPath(folder / fs::SToPath(leaf));
  device->Open(0);
  return device;
}

TString AFileBasedResourceManager::ToFileSystemPath(TString path) const {
  return TString(FileSystemPath(path).native());
}

TString AFileBasedResourceManager::ToResourcePath(TString fileSystemPath) const {
  fs::path p = fs::SToPath(fileSystemPath);
  // Paths outside the root answer the empty text, which no valid resource path equals.
  if (p.compare(mRootFolder) != 0 && !fs::is_sub_path(p, mRootFolder))
    return TString();
  fs::path relative = fs::relative(p, mRootFolder);
  // Equal paths are "." to the file system and the root to resources.
  if (relative.empty() || relative.native() == u".")
    return RootText();
  TString text = NFileSystem::SPathToGenericString(relative);
  // For root/Sub/a.wav the answer is "Sub/a.wav", with no leading separator.
  return SStartsWithSeparator(text) ? text.Mid(1, text.GetLength()) : text;
}

// The process-wide manager

namespace {
std::mutex sManagerLock;
TRefPtr<AResourceManager>& ManagerHolder() {
  static TRefPtr<AResourceManager> sManager;
  return sManager;
}
} // namespace

TRefPtr<AResourceManager> SGetResourceManager() {
  std::lock_guard<std::mutex> lock(sManagerLock);
  return ManagerHolder();
}

void SSetResourceManager(const TRefPtr<AResourceManager>& manager) {
  // The previous manager is held until the function returns, so its release runs after the lock is
  // dropped.
  TRefPtr<AResourceManager> old;
  {
    std::lock_guard<std::mutex> lock(sManagerLock);
    old = ManagerHolder();
    ManagerHolder() = manager;
  }
}
