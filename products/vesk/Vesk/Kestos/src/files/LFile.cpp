/*
 * A file device built on a C stdio stream, whose Open chooses one of three ways by mode. Reading
 * opens the path directly. Writing creates a fresh "QuorvanTmp-" sibling exclusively, and Close
 * moves it over the target through Commit. Read-write opens the path in place and creates it if it
 * is absent. CloseStream runs the fixed sequence of flush, fsync, fclose, then commit or discard.
 * mReading records the direction of the last transfer, so that stdio's required flush or seek
 * between reading and writing happens in SwitchToReading and SwitchToWriting. Failures throw
 * TException with the escaped path.
 */
#include "Kestos/files/LFile.h"

#include "Kestos/diagnostics/LogLineOpeners.h"
#include "Kestos/errors/TException.h"
#include "Kestos/files/FileUtilities.h"
#include "Kestos/files/TStringPathConversions.h"

#include "quorvan/filesystem/FileAttributes.h"
#include "quorvan/filesystem/PathConversions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

using quorvan::filesystem::path;

// Every POSIX call below takes the path in this UTF-8 form.
std::string DiskPath(const path& p) {
  return quorvan::filesystem::SGenericUtf8Path(p);
}

bool NameIsTaken(const path& p) {
  struct stat info;
  // lstat does not follow links, so a dangling symbolic link still makes its name taken.
  return ::lstat(DiskPath(p).c_str(), &info) == 0;
}

std::u16string TemporaryName(int index) {
  return (TString("QuorvanTmp-") + TString::FromIntFourDigits(index)).ToWString();
}

// The first "QuorvanTmp-" name in the folder that is neither taken nor the
// file's own name. There is no upper bound: the folder runs out first.
std::u16string ChooseTemporaryName(const path& folder, const std::u16string& ownLeafName,
                                   int& index) {
  // index is passed by reference, so a caller that retries carries on after the names already
  // tried instead of starting again at zero.
  for (;; ++index) {
    std::u16string name = TemporaryName(index);
    if (name != ownLeafName && !NameIsTaken(folder / path(name)))
      return name;
  }
}

// Renames without replacing an existing file, like a move that must not
// overwrite.
bool MoveWithoutReplacing(const path& from, const path& to) {
  const std::string source = DiskPath(from);
  const std::string target = DiskPath(to);
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  // EINVAL or ENOSYS means the kernel or file system does not support RENAME_NOREPLACE. Any other
  // error, such as EEXIST for an existing target, is a real refusal.
  if (errno != EINVAL && errno != ENOSYS)
    return false;
  // The file system cannot rename exclusively; a hard link refuses an
  // existing name as well.
  if (::link(source.c_str(), target.c_str()) != 0)
    return false;
  ::unlink(source.c_str());
  return true;
}

// Makes a finished rename durable.
void SyncFolder(const path& folder) {
  // An empty parent path means the current directory, so "." is synced.
  const std::string text = folder.empty() ? std::string(".") : DiskPath(folder);
  const int fd = ::open(text.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened is skipped silently, because the rename has already taken
  // place.
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

} // namespace

TRefPtr<LFile> LFile::Create() {
  return TRefPtr<LFile>(new LFile);
}

// The destructor closes without committing, so a write device dropped without Close discards its
// temporary and leaves the target untouched. A destructor must not throw, so the exception is
// swallowed.
LFile::~LFile() {
  try {
    CloseStream(/*commit=*/false);
  } catch (...) {
  }
}

void LFile::Fail(const TLocalizedText& text) const {
  throw TException(text, quorvan::filesystem::SEscapedPathText(mPath));
}

std::int64_t LFile::GetPosition() {
  if (!mStream)
    return -1;
  return ::ftello(mStream);
}

void LFile::SetPosition(std::int64_t position) {
  if (!mStream || ::fseeko(mStream, static_cast<off_t>(position), SEEK_SET) != 0)
    Fail(sErrorSeek);
}

std::int64_t LFile::GetSize() {
  if (!mStream)
    return -1;
  // Buffered bytes are not yet on disk. For example, after writing 10 bytes into a 4096-byte
  // buffer, fstat could still report 0 without this flush.
  if (CanWrite())
    std::fflush(mStream);
  struct stat info;
  if (::fstat(::fileno(mStream), &info) != 0)
    return -1;
  return info.st_size;
}

void LFile::Open(std::int32_t mode) {
  // Reopening an open device closes it first rather than leaking its stream.
  Close();
  switch (mode) {
  case kModeRead:
    OpenForReading();
    break;
  case kModeWrite:
    OpenThroughTemporary();
    break;
  case kModeReadWrite:
    OpenInPlace();
    break;
  // An unknown mode leaves mStream null, so it ends in the sErrorCantOpen failure below.
  default:
    break;
  }
  // Each Open* helper sets mState even when fopen failed, so the state is reset here. A failed
  // exclusive fopen created nothing, so no temporary name is kept.
  if (!mStream) {
    mState = EState::kClosed;
    mTemporaryName.clear();
    Fail(sErrorCantOpen);
  }
  // setvbuf is only valid before the first operation on a stream, so this must come before any
  // read or write.
  SetStreamBuffering();
}

void LFile::OpenForReading() {
  // The "e" flag opens with close-on-exec, and "b" has no effect on POSIX.
  mStream = std::fopen(DiskPath(mPath).c_str(), "rbe");
  mState = EState::kRead;
  mReading = true;
}

void LFile::OpenThroughTemporary() {
  std::error_code ec;
  const bool readOnly =
      quorvan::filesystem::has_attribute(mPath, quorvan::filesystem::file_attribute::readonly, ec);
  // A target that does not exist yet is fine, because the write creates it. Any other error
  // reading the attribute is treated like a read-only file.
  if ((ec && ec != std::errc::no_such_file_or_directory) || readOnly)
    Fail(sErrorFileIsReadOnly);
  const path folder = mPath.parent_path();
  const std::u16string ownName = mPath.filename().native();
  // Exclusive creation: another writer may pick the same name meanwhile.
  for (int index = 0; !mStream; ++index) {
    mTemporaryName = ChooseTemporaryName(folder, ownName, index);
    mStream = std::fopen(DiskPath(TemporaryPath()).c_str(), "wbxe");
    if (!mStream && errno != EEXIST)
      break;
  }
  mState = EState::kWriteTemporary;
  mReading = false;
}

void LFile::OpenInPlace() {
  const std::string disk = DiskPath(mPath);
  // "r+" never truncates or creates. Only when it fails is an exclusive create tried, followed by
  // a reopen with "r+" because the "w" stream could not read.
  mStream = std::fopen(disk.c_str(), "r+be");
  if (!mStream) {
    // Exclusive: a file that exists but could not be opened is never
    // truncated.
    if (std::FILE* created = std::fopen(disk.c_str(), "wbxe")) {
      std::fclose(created);
      mStream = std::fopen(disk.c_str(), "r+be");
    }
  }
  mState = EState::kReadWrite;
  mReading = true;
}

void LFile::SetStreamBuffering() {
  // A buffer size of 0 selects an unbuffered stream. A positive size allocates mStreamBuffer,
  // which must outlive the stream, so it is released only after fclose.
  const int bufferMode = mBufferSize > 0 ? _IOFBF : _IONBF;
  if (mBufferSize > 0)
    mStreamBuffer.reset(new char[static_cast<std::size_t>(mBufferSize)]);
  if (::setvbuf(mStream, mStreamBuffer.get(), bufferMode,
                static_cast<std::size_t>(std::max(mBufferSize, 0))) != 0) {
    // Discard removes the freshly created temporary before the failure is thrown.
    Discard();
    Fail(sErrorCantOpen);
  }
}

quorvan::filesystem::path LFile::TemporaryPath() const {
  return mPath.parent_path() / path(mTemporaryName);
}

// Only a recorded temporary name is unlinked, so discarding a read or in-place device never
// deletes a file.
void LFile::Discard() {
  if (mStream)
    std::fclose(mStream);
  mStream = nullptr;
  mStreamBuffer.reset();
  mState = EState::kClosed;
  if (!mTemporaryName.empty())
    ::unlink(DiskPath(TemporaryPath()).c_str());
  mTemporaryName.clear();
}

void LFile::Close() {
  CloseStream(/*commit=*/true);
}

// For a write through a temporary, the data is flushed and fsynced before the rename so that
// Commit publishes complete contents. A failed fsync is only logged and does not change ok.
void LFile::CloseStream(bool commit) {
  if (!mStream)
    return;
  const bool throughTemporary = WritesThroughTemporary();
  const bool writeFailed = mState == EState::kWriteFailed;
  bool ok = true;
  if (throughTemporary) {
    ok = std::fflush(mStream) == 0;
    if (::fsync(::fileno(mStream)) != 0) {
      const int error = errno;
      SOpenDefaultErrorLine() << "Commit: FlushFileBuffers of \""
                              << quorvan::filesystem::SEscapedPathText(mPath)
                              << "\" failed with error code " << error;
    }
  }
  // fclose comes first in the expression, so it runs even when the flush already failed.
  ok = std::fclose(mStream) == 0 && ok;
  mStream = nullptr;
  mStreamBuffer.reset();
  mState = EState::kClosed;
  if (throughTemporary) {
    // A write that failed must not replace the target with a partial file.
    ok = ok && !writeFailed;
    // With commit false (from the destructor), the temporary is always discarded and ok keeps only
    // the flush and close results.
    const bool committed = ok && commit && Commit();
    if (!committed)
      Discard();
    if (commit)
      ok = committed;
  }
  // Discard has already used the name when it ran, and on a successful commit the name no longer
  // points at a file.
  mTemporaryName.clear();
  if (!ok)
    Fail(sErrorClose);
}

bool LFile::Commit() {
  const path& target = mPath;
  const path folder = target.parent_path();
  const path temporary = TemporaryPath();
  // For a new target the move must not replace anything, so a file that appeared meanwhile makes
  // the commit fail and the temporary is discarded.
  if (!Exists()) {
    if (!MoveWithoutReplacing(temporary, target))
      return false;
    SyncFolder(folder);
    return true;
  }
  // The replacement takes over the target's owner where allowed, then its
  // mode bits (a change of owner may clear set-id bits).
  struct stat info;
  // chown runs before chmod, and its result is ignored where ownership cannot be changed. The mask
  // 07777 keeps permission, set-id and sticky bits and drops the file-type bits.
  if (::stat(DiskPath(target).c_str(), &info) == 0) {
    const std::string replacement = DiskPath(temporary);
    [[maybe_unused]] const int ignored = ::chown(replacement.c_str(), info.st_uid, info.st_gid);
    ::chmod(replacement.c_str(), info.st_mode & 07777);
  }
  // rename replaces the existing target in one step, so readers see either the old file or the new
  // one.
  if (::rename(DiskPath(temporary).c_str(), DiskPath(target).c_str()) == 0) {
    SyncFolder(folder);
    return true;
  }
  // errno is saved before the logging calls, which may change it. After a false return,
  // CloseStream discards the temporary.
  const int error = errno;
  int index = 0;
  const path backup = folder / path(ChooseTemporaryName(folder, target.filename().native(), index));
  SOpenUncondInfoLine() << "SReplaceFile: SReplaceFile failed with error code " << error;
  SOpenDefaultErrorLine() << "ReplaceFile: Failed to replace \n"
                          << "  " << target << " with \n"
                          << "  " << temporary << ". A backup may be available at \n"
                          << "  " << backup << ".";
  return false;
}

quorvan::filesystem::path LFile::GetPath() const {
  return mPath;
}

void LFile::Flush() {
  if (mStream)
    std::fflush(mStream);
}

// stdio requires a flush between a write and a following read. A failed flush marks the temporary
// write as failed, so Close refuses to commit it.
void LFile::SwitchToReading() {
  if (mReading)
    return;
  if (std::fflush(mStream) != 0) {
    NoteWriteFailed();
    Fail(sErrorWrite);
  }
  mReading = true;
}

// Only writes through a temporary are marked. An in-place device keeps its state.
void LFile::NoteWriteFailed() {
  if (mState == EState::kWriteTemporary)
    mState = EState::kWriteFailed;
}

void LFile::SwitchToWriting() {
  if (!mReading)
    return;
  // A seek to the current position satisfies stdio's rule that a read must be followed by a
  // positioning call before a write.
  if (::fseeko(mStream, 0, SEEK_CUR) != 0)
    Fail(sErrorSeek);
  mReading = false;
}

// With countRead, a short read is allowed and only a stream error returns false. Without it,
// exactly count bytes are required.
bool LFile::Read(void* buffer, std::uint32_t count, std::uint32_t* countRead) {
  if (!mStream)
    Fail(sErrorRead);
  SwitchToReading();
  const std::size_t got = std::fread(buffer, 1, count, mStream);
  if (countRead) {
    *countRead = static_cast<std::uint32_t>(got);
    return std::ferror(mStream) == 0;
  }
  if (got < count) {
    if (std::feof(mStream) && !std::ferror(mStream)) {
      // The end of a file is an expected answer, never a reported error.
      const TException endOfFile = [this] {
        TExceptionReportSuppressor suppressor;
        return TException(sErrorEOF, quorvan::filesystem::SEscapedPathText(mPath));
      }();
      throw endOfFile;
    }
    Fail(sErrorRead);
  }
  return true;
}

void LFile::Write(const void* bytes, std::uint32_t count) {
  if (!mStream)
    Fail(sErrorWrite);
  SwitchToWriting();
  // A short write marks the failure before throwing, so a later Close will not commit a partial
  // file.
  if (std::fwrite(bytes, 1, count, mStream) < count) {
    NoteWriteFailed();
    Fail(sErrorWrite);
  }
}

void LFile::SetPath(const quorvan::filesystem::path& p) {
  mPath = quorvan::filesystem::normalize(p);
}

void LFile::SetFileType(std::uint32_t fileType) {
  mFileType = fileType;
  // The extension is added to the current path, so SetPath must come before SetFileType. A later
  // SetPath replaces the extended path.
  mPath = NFileSystem::SEnsureFileTypeExtension(mPath, fileType);
}

bool LFile::Exists() const {
  struct stat info;
  // A directory does not count as existing, so Commit takes the no-replace move path for it.
  return ::stat(DiskPath(mPath).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::int64_t LFile::GetModificationTime(bool noThrow, bool flushFirst) {
  const int fd = ::open(DiskPath(mPath).c_str(),
                        (flushFirst ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  struct stat info;
  const bool ok = fd >= 0 && (!flushFirst || ::fsync(fd) == 0) && ::fstat(fd, &info) == 0;
  if (fd >= 0)
    ::close(fd);
  if (ok)
    return info.st_mtim.tv_sec;
  if (noThrow)
    return 0;
  // Fail always throws, so no value is returned on this path.
  Fail(sErrorCantOpen);
}

void LFile::SetModificationTime(std::uint32_t secondsSince1970) {
  const int fd = ::open(DiskPath(mPath).c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0)
    return;
  // UTIME_OMIT keeps the access time. The modification time is set to whole seconds with zero
  // nanoseconds. A file that cannot be opened is left unchanged without an error.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(secondsSince1970), 0}};
  ::futimens(fd, times);
  ::close(fd);
}

std::int64_t LFile::GetFileSize() {
  struct stat info;
  if (::stat(DiskPath(mPath).c_str(), &info) != 0)
    Fail(sErrorCantOpen);
  return info.st_size;
}

void LFile::Truncate() {
  // ftruncate acts on the descriptor, so buffered bytes must reach it first, or they would land
  // past the new end.
  if (!mStream || std::fflush(mStream) != 0)
    Fail(sErrorWrite);
  const off_t position = ::ftello(mStream);
  if (position < 0 || ::ftruncate(::fileno(mStream), position) != 0)
    Fail(sErrorWrite);
}

std::int32_t LFile::SetBufferSize(std::int32_t size) {
  // A negative size is clamped to 0, which means unbuffered. The value is used at the next Open.
  mBufferSize = std::max(size, 0);
  return mBufferSize;
}

namespace {

// Locks of the open file description: another open device conflicts even
// inside this process, as byte locks on Windows handles do. A device opened
// for reading only can hold a shared lock only.
bool LockByte(std::FILE* stream, bool canWrite, short type) {
  if (!stream)
    return false;
  const off_t position = ::ftello(stream);
  if (position < 0)
    return false;
  struct flock lock {};
  // Any type other than F_UNLCK becomes a write lock on a writable device and a read lock
  // otherwise.
  lock.l_type = type == F_UNLCK ? F_UNLCK : (canWrite ? F_WRLCK : F_RDLCK);
  lock.l_whence = SEEK_SET;
  lock.l_start = position;
  lock.l_len = 1;
  // F_OFD_SETLK does not wait, so a byte already held elsewhere returns false at once.
  return ::fcntl(::fileno(stream), F_OFD_SETLK, &lock) == 0;
}

} // namespace

bool LFile::TryLock() {
  try {
    return LockByte(mStream, CanWrite(), F_WRLCK);
  } catch (...) {
    return false;
  }
}

void LFile::Unlock() {
  try {
    // The byte is taken at the current position, so the position must be back where it was at
    // TryLock for the same byte to be released.
    LockByte(mStream, CanWrite(), F_UNLCK);
  } catch (...) {
  }
}

bool LFile::CanOpenForAppend() {
  // Mode "a" creates a missing file, so a successful probe leaves at least an empty file behind.
  std::FILE* stream = std::fopen(DiskPath(mPath).c_str(), "abe");
  return stream && std::fclose(stream) == 0;
}

int LFile::FileDescriptor() {
  // Returns -1 when no stream is open. The gzip device duplicates this descriptor rather than
  // taking it over.
  return mStream ? ::fileno(mStream) : -1;
}
