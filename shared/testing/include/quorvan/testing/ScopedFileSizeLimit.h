// A full disk for one scope: lowers the process's soft limit on the size of
// the files it writes (RLIMIT_FSIZE) and ignores SIGXFSZ, so that a write
// past the limit fails with EFBIG instead of ending the process. Both are
// put back at the end. The limit holds for every thread of the process.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <csignal>

namespace quorvan::testing {

class ScopedFileSizeLimit {
public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &mSaved);
    mOldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = mSaved;
    small.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  ~ScopedFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &mSaved);
    std::signal(SIGXFSZ, mOldHandler);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
  rlimit mSaved{};
  void (*mOldHandler)(int) = SIG_DFL;
};

} // namespace quorvan::testing
