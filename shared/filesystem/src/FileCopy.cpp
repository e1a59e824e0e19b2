//===- FileCopy.cpp - Copying the bytes of one file -----------------------===//

#include "FileCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace quorvan::filesystem::detail {

namespace bfs = boost::filesystem;

namespace {

// Closes on scope exit; keeps the first error of the copy.
class Descriptor {
public:
  explicit Descriptor(int fd) : mFd(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (mFd >= 0)
      ::close(mFd);
  }
  int get() const { return mFd; }
  /// 0, or the errno of a failed close.
  int close() {
    // The descriptor is marked closed before the call, so the destructor never closes it again,
    // even when this close fails.
    const int fd = mFd;
    mFd = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

private:
  int mFd;
};

// Loops because write may take only part of the buffer. Each call moves data and size on by what
// was written, and EINTR is retried. Returns 0 or the errno.
int write_all(int fd, const char* data, ssize_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    data += written;
    size -= written;
  }
  return 0;
}

// Reads 64 KiB blocks until read returns 0 at end of file, retrying interrupted reads. Each block
// is written whole before the next read.
int copy_bytes(int in, int out) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got == 0)
      return 0;
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    if (int error = write_all(out, buffer, got))
      return error;
  }
}

// Fills \p out from \p in and closes \p out; 0 or an errno.
int fill(int in, Descriptor& out, mode_t mode, file_sync sync) {
  // The bits are set with fchmod after the copy because a mode given to open is reduced by the
  // umask, and mkostemp's file does not take the source mode at all.
  if (int error = copy_bytes(in, out.get()))
    return error;
  if (::fchmod(out.get(), mode) != 0)
    return errno;
  if (sync == file_sync::data && ::fdatasync(out.get()) != 0)
    return errno;
  if (sync == file_sync::all && ::fsync(out.get()) != 0)
    return errno;
  // The close result counts as an error of the copy, since a failed close can mean the written
  // data did not reach the file.
  return out.close();
}

int copy_to_new(int in, const bfs::path& to, mode_t mode, file_sync sync) {
  // O_EXCL makes the open fail with EEXIST when the target already exists, which is the error for
  // overwrite being false.
  Descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (out.get() < 0)
    return errno;
  const int error = fill(in, out, mode, sync);
  // Only a file this call created is unlinked; the open above failed before anything could exist.
  if (error != 0)
    ::unlink(to.c_str());
  return error;
}

int copy_over(int in, const struct stat& source, const bfs::path& to, mode_t mode, file_sync sync) {
  struct stat target;
  // The same device and inode means source and target are one file. This is refused before a
  // temporary is made.
  if (::stat(to.c_str(), &target) == 0 && target.st_dev == source.st_dev &&
      target.st_ino == source.st_ino)
    return EEXIST;
  // The temporary lies in the target's folder so the rename stays within one file system and swaps
  // the target in one step. A bare target name uses ".".
  const bfs::path folder = to.has_parent_path() ? to.parent_path() : ".";
  std::string temp = (folder / "QuorvanTmp-XXXXXX").native();
  Descriptor out(::mkostemp(temp.data(), O_CLOEXEC));
  if (out.get() < 0)
    return errno;
  int error = fill(in, out, mode, sync);
  // The rename happens only after a complete copy. On any failure the temporary is removed and the
  // old target stays untouched.
  if (error == 0 && ::rename(temp.c_str(), to.c_str()) != 0)
    error = errno;
  if (error != 0)
    ::unlink(temp.c_str());
  return error;
}

} // namespace

void copy_file_on_disk(const bfs::path& from, const bfs::path& to, bool overwrite, file_sync sync,
                       std::error_code& ec) {
  // Not blocking keeps a fifo from stalling the open; files ignore it.
  Descriptor in(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat source;
  int error = 0;
  if (in.get() < 0 || ::fstat(in.get(), &source) != 0)
    error = errno;
  else if (S_ISDIR(source.st_mode))
    error = EISDIR;
  else if (!S_ISREG(source.st_mode))
    error = ENOTSUP;
  else {
    // Only permission bits carry over, not the owner or the times.
    const mode_t mode = source.st_mode & 07777;
    error = overwrite ? copy_over(in.get(), source, to, mode, sync)
                      : copy_to_new(in.get(), to, mode, sync);
  }
  if (error != 0)
    ec.assign(error, std::system_category());
  else
    ec.clear();
}

} // namespace quorvan::filesystem::detail
