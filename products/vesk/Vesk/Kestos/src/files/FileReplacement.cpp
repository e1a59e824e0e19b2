// The plain system calls beside NFileSystem: replace, delete and move single
// files, and the known folders. They report failure by their result only
// (SReplaceFile also by one log line).

#include "Kestos/files/FileUtilities.h"

#include "quorvan/filesystem/Copy.h"
#include "quorvan/filesystem/PathConversions.h"
#include "quorvan/logging/LineFactory.h"
#include "quorvan/logging/LogLine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

namespace fs = quorvan::filesystem;

namespace {

std::string SystemPath(const std::u16string& text) {
  return fs::SGenericUtf8Path(fs::path(text));
}

std::string FolderOf(const std::string& file) {
  const std::size_t slash = file.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : file.substr(0, slash);
}

// Flushes a file or folder to the disk; 0 or the error number.
int SyncPath(const std::string& target, int flags) {
  const int fd = ::open(target.c_str(), flags | O_CLOEXEC);
  if (fd < 0)
    return errno;
  const int result = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return result;
}

constexpr mode_t kNoMode = ~mode_t(0);

// The replacement takes the mode bits of the file it replaces (its own go to
// \p ownMode) and reaches the disk before the rename makes it visible. 0 or
// the error number.
int PrepareReplacement(const std::string& replaced, const std::string& replacement,
                       mode_t& ownMode) {
  struct stat target {};
  struct stat source {};
  if (::stat(replaced.c_str(), &target) != 0 || ::stat(replacement.c_str(), &source) != 0)
    return errno;
  if (!S_ISREG(target.st_mode) || !S_ISREG(source.st_mode))
    return EISDIR;
  // A read-only file is not replaced, as it could not be written in place.
  if ((target.st_mode & S_IWUSR) == 0)
    return EACCES;
  ownMode = source.st_mode & 07777;
  if (::chmod(replacement.c_str(), target.st_mode & 07777) != 0)
    return errno;
  return SyncPath(replacement, O_RDONLY);
}

// Moves the old file to the backup (when asked) and the new one in. 0 or the
// error number; on failure the new file keeps its place and mode.
int ReplaceSteps(const std::string& replaced, const std::string& replacement,
                 const std::string& backup, const std::u16string& wideReplaced,
                 const std::u16string& wideBackup) {
  mode_t ownMode = kNoMode;
  if (const int error = PrepareReplacement(replaced, replacement, ownMode)) {
    if (ownMode != kNoMode)
      ::chmod(replacement.c_str(), ownMode);
    return error;
  }
  int error = 0;
  if (!backup.empty() && ::rename(replaced.c_str(), backup.c_str()) != 0) {
    error = errno;
  } else if (::rename(replacement.c_str(), replaced.c_str()) != 0) {
    error = errno;
    // The old file already went to the backup: bring it back.
    if (!backup.empty())
      SMoveFile(wideBackup, wideReplaced);
  }
  if (error != 0) {
    ::chmod(replacement.c_str(), ownMode);
    return error;
  }
  SyncPath(FolderOf(replaced), O_RDONLY | O_DIRECTORY);
  return 0;
}

bool CopyAcrossFileSystems(const std::string& from, const std::string& to,
                           const std::u16string& wideFrom, const std::u16string& wideTo) {
  struct stat source {};
  if (::lstat(from.c_str(), &source) != 0 || !S_ISREG(source.st_mode))
    return false;
  std::error_code ec;
  if (!fs::copy_file(fs::path(wideFrom), fs::path(wideTo), fs::copy_options::none, ec) || ec)
    return false;
  if (SyncPath(to, O_RDONLY) != 0 || ::unlink(from.c_str()) != 0) {
    ::unlink(to.c_str());
    return false;
  }
  return true;
}

} // namespace

bool SReplaceFile(const std::u16string& replaced, const std::u16string& replacement,
                  const std::u16string& backup) {
  const int error =
      ReplaceSteps(SystemPath(replaced), SystemPath(replacement),
                   backup.empty() ? std::string() : SystemPath(backup), replaced, backup);
  if (error == 0)
    return true;
  quorvan::logging::openUnconditionalInfoLine()
      << "SReplaceFile: SReplaceFile failed with error code " << error;
  return false;
}

bool SDeleteFile(const std::u16string& file) {
  return ::unlink(SystemPath(file).c_str()) == 0;
}

bool SMoveFile(const std::u16string& from, const std::u16string& to) {
  const std::string source = SystemPath(from);
  const std::string target = SystemPath(to);
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    SyncPath(FolderOf(target), O_RDONLY | O_DIRECTORY);
    return true;
  }
  if (errno == EXDEV)
    return CopyAcrossFileSystems(source, target, from, to);
  // A file system without the no-replace rename: test, then rename.
  struct stat existing {};
  if (errno == EINVAL && ::lstat(target.c_str(), &existing) != 0 && errno == ENOENT &&
      ::rename(source.c_str(), target.c_str()) == 0)
    return true;
  return false;
}

std::u16string SGetKnownFolderPath(quorvan::filesystem::known_folder_id id) {
  std::error_code ec;
  const fs::path folder = fs::create_known_folder(id, ec);
  return ec ? std::u16string() : folder.native();
}
