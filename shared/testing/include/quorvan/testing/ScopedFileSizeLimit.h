// A full disk for tests: a lowered soft limit on the size of the files the
// process writes (RLIMIT_FSIZE), with SIGXFSZ ignored, so that a write past
// the limit fails with EFBIG instead of ending the process. The limit holds
// for every thread of the process: use it in a forked child or in a test
// that runs no other thread.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <csignal>

namespace quorvan::testing {

// From now on no file of this process grows past \p bytes; for a forked
// child that keeps the limit until it exits.
inline bool limitFileSize(rlim_t bytes) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR)
    return false;
  limit.rlim_cur = bytes;
  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// The limit for one scope; the disk has room again, and SIGXFSZ its old
// handler, when it ends.
class ScopedFileSizeLimit {
public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &mSaved);
    mOldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = mSaved;
    small.rlim_cur = bytes;
    mActive = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~ScopedFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &mSaved);
    std::signal(SIGXFSZ, mOldHandler);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

  // False when the limit could not be set: the test cannot fill the disk.
  bool IsActive() const { return mActive; }

private:
  rlimit mSaved{};
  void (*mOldHandler)(int) = SIG_DFL;
  bool mActive = false;
};

} // namespace quorvan::testing
