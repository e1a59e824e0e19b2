// Helpers for tests that need a second process: a body run in a forked child
// whose exit code the test reads, and a full disk for that child made by the
// file size limit.
//
// Thread-safety: fork from a test thread while no other thread runs.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <functional>

namespace quorvan::testing {

// Runs \p body in a forked child and answers its exit code: the body's
// result, 125 when it threw. -1 when the fork failed or the child did not
// exit on its own (a signal). The child never returns into the test.
inline int exitCodeOfChild(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == -1)
    return -1;
  if (child == 0) {
    int code = 125;
    try {
      code = body();
    } catch (...) {
    }
    ::_exit(code);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

// From now on no file of this process grows past \p bytes: a write that would
// fails with EFBIG, as on a full disk, since SIGXFSZ is ignored. For a child
// only: the limit holds for every file the process writes.
inline bool limitFileSize(std::uint64_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{static_cast<rlim_t>(bytes), RLIM_INFINITY};
  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// Lifts the limit of limitFileSize: the disk has room again.
inline bool unlimitFileSize() {
  const rlimit limit{RLIM_INFINITY, RLIM_INFINITY};
  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

} // namespace quorvan::testing
