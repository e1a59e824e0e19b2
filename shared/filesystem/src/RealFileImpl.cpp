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

} // namespace

RealFileImpl::~RealFileImpl() {
  if (mIsOpen) {
    std::error_code ignored;
    close(ignored);
  }
}

std::iostream& RealFileImpl::open(const path& p, std::ios_base::openmode mode,
                                  std::error_code& ec) {
  if (mIsOpen) {
    reportFailedAssertion("!isOpen()", "shared\\filesystem\\src\\File", 41);
    std::abort();
  }
  if (mStream.rdbuf()->open(SGenericUtf8Path(p), mode))
    mStream.clear();
  else
    mStream.setstate(std::ios_base::failbit);
  if (mStream.fail()) {
    ec = generic_error(EIO);
  } else {
    mIsOpen = true;
    ec.clear();
  }
  return mStream;
}

void RealFileImpl::close(std::error_code& ec) {
  if (!mIsOpen) {
    ec = generic_error(EBADF);
    return;
  }
  mStream.clear();
  if (!mStream.rdbuf()->close())
    mStream.setstate(std::ios_base::failbit);
  mIsOpen = false;
  if (mStream.fail())
    ec = generic_error(EIO);
  else
    ec.clear();
}

} // namespace quorvan::filesystem
