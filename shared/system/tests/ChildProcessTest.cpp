/*
 * Tests spawning, polling, killing and renicing child processes. RunToEnd spawns a program, polls
 * it every 5 ms for up to 10 s, and kills it on timeout. It gives the exit code, or -1 for any
 * failure. A child must start with only the standard descriptors and default signal handling.
 * KillChild reaps the child, so later calls on its id fail. A nice value applies to every thread
 * of the target.
 */
#include "quorvan/system/ChildProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace quorvan::system {
namespace {

using namespace std::chrono_literals;

// Runs the program to its end; its exit code, or -1 on failure.
int RunToEnd(const std::vector<std::string>& argv) {
  pid_t child = 0;
  if (SpawnProcess(argv.front(), argv, child) != 0)
    return -1;
  ChildStatus status;
  for (auto deadline = std::chrono::steady_clock::now() + 10s;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(5ms)) {
    if (PollChild(child, status) != 0)
      return -1;
    if (!status.running)
      return status.exitCode;
  }
  // On timeout the child is killed, so it does not outlive the test.
  KillChild(child);
  return -1;
}

TEST(ChildProcessTest, MissingProgram) {
  pid_t child = 0;
  EXPECT_EQ(SpawnProcess("/nonexistent/program", {"program"}, child), ENOENT);
  // A bare name with no slash that matches no program also gives ENOENT.
  EXPECT_EQ(SpawnProcess("halvex-no-such-program", {"x"}, child), ENOENT);
}

// The child gets only the standard descriptors and default signal handling,
// whatever this process has open or ignores.
TEST(ChildProcessTest, ChildStartsClean) {
  // Opened without O_CLOEXEC, so a plain fork and exec would pass it on.
  const int descriptor = ::open("/dev/null", O_RDONLY); // inheritable
  ASSERT_GE(descriptor, 3);
  // With SIGPIPE at its default the shell dies of its own signal.
  const std::string check =
      "[ ! -e /proc/self/fd/" + std::to_string(descriptor) + " ] && kill -PIPE $$; exit 1";
  // The old SIGPIPE disposition is saved and put back right after the run, so this process keeps
  // its own handling.
  struct sigaction ignore = {}, saved = {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &saved);
  const int exitCode = RunToEnd({"/bin/sh", "-c", check});
  ::sigaction(SIGPIPE, &saved, nullptr);
  ::close(descriptor);
  // A death by signal is reported as 128 plus the signal number. An exit code of 1 means the
  // descriptor leaked or SIGPIPE stayed ignored.
  EXPECT_EQ(exitCode, 128 + SIGPIPE);
}

TEST(ChildProcessTest, KillReapsAndPollAfterwardsFails) {
  pid_t child = 0;
  ASSERT_EQ(SpawnProcess("sleep", {"sleep", "30"}, child), 0);
  ChildStatus status;
  ASSERT_EQ(PollChild(child, status), 0);
  EXPECT_TRUE(status.running);
  EXPECT_EQ(KillChild(child), 0);
  // ECHILD, because KillChild has already reaped the child.
  EXPECT_EQ(PollChild(child, status), ECHILD);
}

TEST(ChildProcessTest, NiceValueReachesEveryThread) {
  const char* const python = "/usr/bin/python3";
  if (::access(python, X_OK) != 0)
    GTEST_SKIP() << "needs " << python;
  pid_t child = 0;
  ASSERT_EQ(SpawnProcess(python,
                         {python, "-c",
                          "import threading, time\n"
                          "for _ in range(3):\n"
                          "  threading.Thread(target=time.sleep, args=(30,), daemon=True).start()\n"
                          "time.sleep(30)\n"},
                         child),
            0);
  // Each entry under /proc/<pid>/task is one thread of the child.
  const std::filesystem::path tasks = "/proc/" + std::to_string(child) + "/task";
  std::vector<id_t> threads;
  // Waits for four threads: the main thread plus the three started by the script.
  for (auto deadline = std::chrono::steady_clock::now() + 10s;
       threads.size() < 4 && std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(10ms)) {
    // Each round lists the threads afresh, so a partial earlier listing is not counted twice.
    threads.clear();
    for (const auto& entry : std::filesystem::directory_iterator(tasks))
      threads.push_back(static_cast<id_t>(std::stoul(entry.path().filename().string())));
  }
  ASSERT_EQ(threads.size(), 4u);

  EXPECT_EQ(SetProcessNiceValue(child, 7), 0);
  for (id_t thread : threads)
    EXPECT_EQ(::getpriority(PRIO_PROCESS, thread), 7) << thread;
  EXPECT_EQ(KillChild(child), 0);
  // Once the child is killed its id is gone, so renicing gives ESRCH.
  EXPECT_EQ(SetProcessNiceValue(child, 7), ESRCH);
}

} // namespace
} // namespace quorvan::system
