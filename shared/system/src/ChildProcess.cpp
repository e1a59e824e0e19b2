#include "quorvan/system/ChildProcess.h"

#include "FileText.h"

#include <cerrno>
#include <csignal>
#include <string>
#include <system_error>
#include <thread>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorvan::system {

namespace {

// The spawn settings shared by every child: no descriptor of ours beyond the
// standard three, an empty signal mask and default signal dispositions (the
// interpreter ignores SIGPIPE, which a child would otherwise inherit).
class SpawnSettings {
public:
  SpawnSettings() {
    posix_spawn_file_actions_init(&mActions);
    posix_spawnattr_init(&mAttributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&mAttributes, &none);
    posix_spawnattr_setsigdefault(&mAttributes, &all);
    posix_spawnattr_setflags(&mAttributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    mError = posix_spawn_file_actions_addclosefrom_np(&mActions, STDERR_FILENO + 1);
  }
  ~SpawnSettings() {
    posix_spawnattr_destroy(&mAttributes);
    posix_spawn_file_actions_destroy(&mActions);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  int Error() const { return mError; }
  const posix_spawn_file_actions_t* Actions() const { return &mActions; }
  const posix_spawnattr_t* Attributes() const { return &mAttributes; }

private:
  posix_spawn_file_actions_t mActions;
  posix_spawnattr_t mAttributes;
  int mError = 0;
};

int ExitCodeOf(int waitStatus) {
  if (WIFEXITED(waitStatus))
    return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus))
    return 128 + WTERMSIG(waitStatus);
  return 0;
}

// waitpid without giving up on interruptions; the errno of a failure, or 0.
int Wait(pid_t child, int options, pid_t& reaped, int& waitStatus) {
  do {
    reaped = ::waitpid(child, &waitStatus, options);
  } while (reaped < 0 && errno == EINTR);
  return reaped < 0 ? errno : 0;
}

// setpriority for one process or thread; 0, or the errno.
int SetNiceValue(pid_t id, int niceValue) {
  return ::setpriority(PRIO_PROCESS, static_cast<id_t>(id), niceValue) == 0 ? 0 : errno;
}

} // namespace

int SpawnProcess(const std::string& program, const std::vector<std::string>& arguments,
                 pid_t& child) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  const SpawnSettings settings;
  if (settings.Error())
    return settings.Error();
  return ::posix_spawnp(&child, program.c_str(), settings.Actions(), settings.Attributes(),
                        argv.data(), environ);
}

int PollChild(pid_t child, ChildStatus& status) {
  pid_t reaped = 0;
  int waitStatus = 0;
  if (const int error = Wait(child, WNOHANG, reaped, waitStatus))
    return error;
  status.running = reaped == 0;
  status.exitCode = status.running ? 0 : ExitCodeOf(waitStatus);
  return 0;
}

int KillChild(pid_t child) {
  if (::kill(child, SIGKILL) != 0)
    return errno;
  pid_t reaped = 0;
  int waitStatus = 0;
  const int error = Wait(child, 0, reaped, waitStatus);
  // Someone else reaping it (SIGCHLD ignored) still means it is gone.
  return error == ECHILD ? 0 : error;
}

void ReapChildWhenEnded(pid_t child) {
  try {
    std::thread([child] {
      // Signals stay with the threads that handle them.
      sigset_t all;
      sigfillset(&all);
      pthread_sigmask(SIG_BLOCK, &all, nullptr);
      pid_t reaped = 0;
      int waitStatus = 0;
      Wait(child, 0, reaped, waitStatus);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child stays a zombie until we exit.
  }
}

int SetProcessNiceValue(pid_t process, int niceValue) {
  // The process's own id first: its failure is the one that matters.
  int result = SetNiceValue(process, niceValue);
  const auto threads = detail::ListNumberedEntries("/proc/" + std::to_string(process) + "/task");
  if (!threads)
    return result;
  for (std::uint32_t thread : *threads) {
    if (static_cast<pid_t>(thread) == process)
      continue;
    // A thread that ended meanwhile needs no priority.
    const int error = SetNiceValue(static_cast<pid_t>(thread), niceValue);
    if (error != ESRCH && result == 0)
      result = error;
  }
  return result;
}

} // namespace quorvan::system
