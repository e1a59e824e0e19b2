// Tests that need a second process: a body run in a forked child whose exit
// code the test reads (ScopedFileSizeLimit.h gives such a child a full disk).
//
// Thread-safety: fork from a test thread while no other thread runs.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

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

} // namespace quorvan::testing
