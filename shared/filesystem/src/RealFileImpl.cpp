//===- RealFileImpl.cpp - A file on disk ----------------------------------===//

#include "quorvan/filesystem/RealFileImpl.h"

#include "quorvan/Assert.h"
#include "quorvan/filesystem/PathConversions.h"

#include <cerrno>
#include <cstdlib>

namespace quorvan::filesystem {

namespace {

std::error_code generic_error(int value) {
  return std::error_code(value, std::generic_category());
}

// The system's reason for a failed open or close when it left one (a
// permission is no I/O error), else EIO.
std::error_code system_or_io_error(int value) {
  // A zero errno means the failed call set no reason; EIO stands in for it.
  return generic_error(value != 0 ? value : EIO);
}

} // namespace

// Closes a file still open, dropping any close error.
RealFileImpl::~RealFileImpl() {
  if (mIsOpen) {
    std::error_code ignored;
    close(ignored);
  }
}

std::iostream& RealFileImpl::open(const path& p, std::ios_base::openmode mode,
                                  std::error_code& ec) {
  // Opening twice aborts; close must come between two opens.
  if (mIsOpen) {
    reportFailedAssertion("!isOpen()", "shared\\filesystem\\src\\File", 41);
    std::abort();
  }
  // Reset so a failure that sets no errno reads as EIO, not a stale value.
  errno = 0;
  if (mStream.rdbuf()->open(SGenericUtf8Path(p), mode))
    mStream.clear();
  else
    mStream.setstate(std::ios_base::failbit);
  if (mStream.fail()) {
    ec = system_or_io_error(errno);
  } else {
    mIsOpen = true;
    ec.clear();
  }
  // The stream comes back even on failure; only ec says whether it opened.
  return mStream;
}

void RealFileImpl::close(std::error_code& ec) {
  if (!mIsOpen) {
    ec = generic_error(EBADF);
    return;
  }
  // Cleared first so fail() below reflects only this close.
  mStream.clear();
  errno = 0;
  if (!mStream.rdbuf()->close())
    mStream.setstate(std::ios_base::failbit);
  const int closeError = errno;
  // Cleared even when close fails, so the destructor never closes again.
  mIsOpen = false;
  if (mStream.fail())
    ec = system_or_io_error(closeError);
  else
    ec.clear();
}

} // namespace quorvan::filesystem
