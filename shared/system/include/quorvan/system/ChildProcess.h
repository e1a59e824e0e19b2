// Child processes as the framework starts and watches them: a program run
// with an argument vector (never through a shell), polled for its end,
// killed, and given a scheduling priority. A child stays unreaped until its
// end has been seen, so its id cannot be reused while the caller holds it.
//
// Thread-safety: no state of its own; any thread. A child must be polled and
// reaped by one owner only.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace quorvan::system {

// Starts \p program with \p arguments as its argv (argv[0] included) and this
// process's environment. A program without a '/' is looked up along PATH.
// Returns 0 and sets \p child, or returns the errno of the failure (ENOENT
// for a missing program; a failed exec is reported here, not later).
int SpawnProcess(const std::string& program, const std::vector<std::string>& arguments,
                 pid_t& child);

struct ChildStatus {
  bool running = false;
  // Once ended: its exit status, or 128 + the signal that killed it.
  int exitCode = 0;
};

// Looks at the child without waiting; an ended child is reaped. Returns 0 and
// fills \p status, or returns the errno of the failure (ECHILD when it is
// not, or no longer, our child to reap).
int PollChild(pid_t child, ChildStatus& status);

// Kills the child at once (SIGKILL) and reaps it. 0, or the errno.
int KillChild(pid_t child);

// Reaps the child whenever it ends, on a thread of its own, so that a child
// nobody waits for does not stay a zombie.
void ReapChildWhenEnded(pid_t child);

// Sets the nice value of every thread of the process. 0, or the errno of the
// first failure (EACCES or EPERM when lowering the value is not allowed).
int SetProcessNiceValue(pid_t process, int niceValue);

} // namespace quorvan::system
