// Runs a program as a child process for the benchmarks of the halvex
// program: HOME and the XDG folders point into a temporary folder of this
// process (removed at exit), so the user's own preferences, logs and options
// are neither read nor touched; standard output and error go to /dev/null.
//
// Thread-safety: the benchmark's thread only.
#pragma once

#include "quorvan/testing/TempFolder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace halvex_bench {

// A temporary folder removed when the program ends.
class TTempHome {
public:
  const std::filesystem::path& Path() const { return mPath; }

private:
  quorvan::testing::TempFolder mFolder{"halvex-bench"};
  std::filesystem::path mPath{mFolder.Root()};
};

inline const TTempHome& SBenchHome() {
  static const TTempHome home;
  return home;
}

// The environment of this process without the variables that would reach
// the user's files or change the program's options and logging.
inline std::vector<std::string> SChildEnvironment(const std::filesystem::path& home) {
  static const char* const kReplaced[] = {"HOME=",
                                          "XDG_CONFIG_HOME=",
                                          "XDG_DATA_HOME=",
                                          "XDG_CACHE_HOME=",
                                          "XDG_STATE_HOME=",
                                          "VESKDEBUGOPTIONS=",
                                          "ADDITIONALVESKDEBUGOPTIONS=",
                                          "QVN_LOG_LEVEL=",
                                          "QVN_LOG_CATEGORIES=",
                                          "PYTHONSTARTUP=",
                                          "ASAN_OPTIONS="};
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    bool replaced = false;
    for (const char* prefix : kReplaced)
      replaced = replaced || text.rfind(prefix, 0) == 0;
    if (!replaced)
      environment.push_back(text);
  }
  environment.push_back("HOME=" + (home / "home").string());
  environment.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
  environment.push_back("XDG_DATA_HOME=" + (home / "data").string());
  environment.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
  environment.push_back("XDG_STATE_HOME=" + (home / "state").string());
  // CPython and Boost.Python keep objects past finalisation: in a sanitizer
  // build the leak check would fail every interpreter process.
  const char* asan = std::getenv("ASAN_OPTIONS");
  environment.push_back(std::string("ASAN_OPTIONS=") +
                        (asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
  return environment;
}

// What the child used: processor time (user and system), which moves less
// with the machine's load than the elapsed time, and its page faults.
struct TChildUsage {
  double cpuSeconds = 0;
  long pageFaults = 0;
};

// Spawns the program (argv[0] is its path) and waits for it; the exit code,
// or -1 when it could not be started or did not exit normally.
inline int SRunChild(const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment,
                     TChildUsage* childUsage = nullptr) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : environment)
    envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = -1;
  const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
    return -1;
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0)
    if (errno != EINTR)
      return -1;
  if (childUsage) {
    childUsage->cpuSeconds =
        static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    childUsage->pageFaults = usage.ru_minflt + usage.ru_majflt;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace halvex_bench
