//===- UpdateOnDisk.cpp - Moves, copies and deletions with their rows ----===//
//
// The disk side of the update interface: each operation changes the disk
// first (with the item's sound-analysis side file) and then brings the rows
// and the observers in line. The disk steps run without a database too.
//
//===----------------------------------------------------------------------===//

#include "quorvan/vesk_library/browser/LFileSystem.h"

#include "Kestos/errors/TException.h"
#include "Kestos/files/FileUtilities.h"
#include "Kestos/files/WholeFile.h"
#include "quorvan/filesystem/Copy.h"
#include "quorvan/filesystem/DiskNames.h"
#include "quorvan/filesystem/Operations.h"
#include "quorvan/vesk_library/FileUpdateScope.h"
#include "quorvan/vesk_library/browser/IAsyncFileRegister.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

namespace fs = quorvan::filesystem;

namespace {

// The file type of sound-analysis data (".qsd").
constexpr std::uint32_t kSoundAnalysisFileType = 18;

// A path in an error and its log line: escaped, so that a name holding a
// line break or a bidirectional control neither breaks the line nor shows
// as another name.
TString PathText(const fs::path& p) {
  return TString::FromUtf8(fs::escape_path(p));
}

bool AcceptEveryEntry(const fs::path&) {
  return true;
}

TString ReasonText(std::error_code error) {
  return TString::FromUtf8(error.message());
}

// The reason of a failed copy: the entry that failed and the system's word.
TString EntryReasonText(const std::string& entry, std::error_code error) {
  return TString::FromUtf8("\"" + entry + "\": " + error.message());
}

// Copies a whole folder, or nothing: a failure removes what was made and
// names the entry that failed and why.
void CopyFolder(const fs::path& source, const fs::path& destination, fs::copy_options options) {
  std::error_code error;
  std::string failed;
  fs::copy(source, destination, options, AcceptEveryEntry, fs::copy_visitor(), error, failed);
  if (error)
    throw TException(NFileSystem::sErrorCantCopyFile, PathText(source),
                     EntryReasonText(failed, error));
}

// Both paths name one file; an error counts as not the same.
bool IsSameFile(const fs::path& a, const fs::path& b) {
  std::error_code error;
  const bool same = fs::equivalent(a, b, error);
  return same && !error;
}

bool IsRegularFile(const fs::path& p) {
  std::error_code error;
  return fs::is_regular_file(p, error);
}

// Trash or delete, after giving the owner write permission when asked.
void DeleteOne(const fs::path& p, bool toTrash, bool clearReadOnly) {
  if (clearReadOnly)
    NFileSystem::SRemoveReadOnlyAttribute(p);
  if (toTrash)
    NFileSystem::SMoveToTrash(p);
  else
    NFileSystem::SDelete(p);
}

} // namespace

fs::path LFileSystem::SoundDataSideFile(const fs::path& path) {
  if (path.empty())
    return {};
  fs::path side = NFileSystem::SEnsureFileTypeExtension(path, kSoundAnalysisFileType);
  return IsRegularFile(side) ? side : fs::path();
}

void LFileSystem::RemovePath(const fs::path& path) {
  TFileDatabase* database = path.empty() ? nullptr : GetDatabase();
  if (database) {
    const std::uint32_t fileId = database->FindFileIdForPath(path);
    if (fileId >= 1)
      database->RemoveFile(fileId);
  }
  // Taken after the removal: the item has no row any more.
  NotifyObservers(MakeFileEvent(path));
}

void LFileSystem::CreateFileWithSize(const fs::path& path, std::uint64_t size) {
  // A size beyond the signed range cannot exist; the write at its end fails.
  const std::uint64_t largest =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  NFileSystem::SCreateFileWithSize(path, static_cast<std::int64_t>(std::min(size, largest)));
  GetUpdateForScan()->AddOrUpdatePath(path, quorvan::vesk_library::MetadataUpdate());
}

fs::path LFileSystem::MovePath(const fs::path& source, const fs::path& destination) {
  // The same file by another path (a hard link, "a/./b") stays as it is:
  // renaming it onto itself would change nothing, and the side-file step
  // would remove the source's own side file.
  if (source.compare(destination) == 0 || IsSameFile(source, destination))
    return destination;
  const TFileEvent event = MakeFileEvent(source);
  const std::uint32_t fileId = GetFileIdForPath(source);
  std::optional<TFileUpdateScope> scope;
  if (TFileDatabase* database = GetDatabase())
    scope.emplace(*database, source);
  const fs::path result = MoveOnDisk(source, fileId, destination);
  if (scope)
    scope->FinishMove(result);
  NotifyObservers(event);
  NotifyFileAdded(GetFileIdForPath(result));
  return result;
}

fs::path LFileSystem::MoveOnDisk(const fs::path& source, std::uint32_t fileId,
                                 const fs::path& destination) {
  std::error_code error;
  const fs::file_status status = fs::status(source, error);
  if (fs::is_directory(status))
    MoveFolderOnDisk(source, destination);
  else if (!fs::exists(status))
    throw TException(
        NFileSystem::sErrorCantMoveFile, PathText(source),
        ReasonText(error ? error : std::make_error_code(std::errc::no_such_file_or_directory)));
  else
    MoveFileOnDisk(source, fileId, destination);
  return destination;
}

void LFileSystem::MoveFileOnDisk(const fs::path& source, std::uint32_t fileId,
                                 const fs::path& destination) {
  std::error_code error;
  const bool sameVolume = fs::same_volume(source, destination, error);
  // Undecided (a missing destination folder): the rename reports it.
  if (!sameVolume && !error) {
    CopyFileWithSoundData(source, destination);
    DeleteFileOnDisk(source, false, false);
    return;
  }
  fs::rename(source, destination, error);
  if (error)
    throw TException(NFileSystem::sErrorCantMoveFile, PathText(source), ReasonText(error));
  if (IAsyncFileRegister* fileRegister = GetAsyncFileRegister())
    fileRegister->FileGoneFromPath(source, fileId);

  const fs::path destinationSide =
      NFileSystem::SEnsureFileTypeExtension(destination, kSoundAnalysisFileType);
  bool staleSideStays = false;
  if (IsRegularFile(destinationSide))
    staleSideStays = !fs::remove(destinationSide, error) || error;
  const fs::path sourceSide = SoundDataSideFile(source);
  if (sourceSide.empty())
    return;
  // Never pair the moved file with a stale side file.
  if (staleSideStays)
    fs::remove(sourceSide, error);
  else
    fs::rename(sourceSide, destinationSide, error);
}

void LFileSystem::MoveFolderOnDisk(const fs::path& source, const fs::path& destination) {
  std::error_code error;
  const fs::file_status status = fs::status(destination, error);
  bool sameVolume = false;
  if (fs::is_directory(status) || !fs::exists(status)) {
    sameVolume = fs::same_volume(source, destination, error);
    // Undecided: the rename reports what is wrong.
    sameVolume = sameVolume || static_cast<bool>(error);
  }
  if (sameVolume) {
    fs::rename(source, destination, error);
    if (error)
      throw TException(NFileSystem::sErrorCantMoveDirectory, PathText(source),
                       PathText(destination));
    return;
  }
  CopyFolder(source, destination, fs::copy_options::recursive);
  NFileSystem::SDelete(source);
}

fs::path LFileSystem::CopyPath(const fs::path& source, const fs::path& destination, bool recursive,
                               bool withSoundData) {
  if (IsSameFile(source, destination))
    return destination;
  std::optional<TFileUpdateScope> scope;
  if (TFileDatabase* database = GetDatabase())
    scope.emplace(*database, source);
  const fs::path result = CopyOnDisk(source, destination, recursive, withSoundData);
  if (scope) {
    std::error_code error;
    scope->FinishCopy(result, recursive && fs::is_directory(source, error));
  }
  NotifyFileAdded(GetFileIdForPath(result));
  return result;
}

fs::path LFileSystem::CopyOnDisk(const fs::path& source, const fs::path& destination,
                                 bool recursive, bool withSoundData) {
  std::error_code error;
  if (fs::is_directory(source, error)) {
    const fs::file_status status = fs::status(destination, error);
    if (fs::exists(status) && !fs::is_directory(status))
      throw TException(NFileSystem::sErrorCantCopyFile, PathText(source),
                       EntryReasonText(fs::escape_path(destination),
                                       std::make_error_code(std::errc::not_a_directory)));
    CopyFolder(source, destination,
               recursive ? fs::copy_options::recursive : fs::copy_options::none);
  } else if (withSoundData) {
    CopyFileWithSoundData(source, destination);
  } else {
    NFileSystem::SCopy(source, destination);
  }
  return destination;
}

void LFileSystem::CopyFileWithSoundData(const fs::path& source, const fs::path& destination) {
  NFileSystem::SCopy(source, destination);
  const fs::path destinationSide =
      NFileSystem::SEnsureFileTypeExtension(destination, kSoundAnalysisFileType);
  std::error_code error;
  if (IsRegularFile(destinationSide) && (!fs::remove(destinationSide, error) || error))
    return;
  const fs::path sourceSide = SoundDataSideFile(source);
  if (!sourceSide.empty())
    fs::copy(sourceSide, destinationSide, fs::copy_options::none, AcceptEveryEntry, error);
}

void LFileSystem::DeletePath(const fs::path& path, bool toTrash, bool clearReadOnly) {
  const TFileEvent event = MakeFileEvent(path);
  if (TFileDatabase* database = GetDatabase()) {
    const std::uint32_t fileId = path.empty() ? 0 : database->FindFileIdForPath(path);
    DeleteOnDisk(path, toTrash, clearReadOnly);
    if (fileId >= 1)
      database->RemoveFile(fileId);
  } else {
    DeleteOnDisk(path, toTrash, clearReadOnly);
  }
  NotifyObservers(event);
}

void LFileSystem::DeleteOnDisk(const fs::path& path, bool toTrash, bool clearReadOnly) {
  std::error_code error;
  if (!fs::is_directory(path, error)) {
    DeleteFileOnDisk(path, toTrash, clearReadOnly);
    return;
  }
  if (toTrash)
    NFileSystem::SMoveToTrash(path);
  else
    NFileSystem::SDelete(path);
}

void LFileSystem::DeleteFileOnDisk(const fs::path& path, bool toTrash, bool clearReadOnly) {
  const fs::path side = SoundDataSideFile(path);
  DeleteOne(path, toTrash, clearReadOnly);
  if (IAsyncFileRegister* fileRegister = GetAsyncFileRegister())
    fileRegister->FileGoneFromPath(path, 0);
  if (side.empty())
    return;
  try {
    DeleteOne(side, toTrash, clearReadOnly);
  } catch (const TException&) {
    // The main file is gone; a side file left behind does no harm.
  }
}
