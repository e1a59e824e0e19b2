// Helpers of the interpreter tests: a temporary folder, files, and running a
// program (the probe or halvex) with its output and exit code collected.
#pragma once

#include "quorvan/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// A fresh folder, removed with everything in it.
class TTempDir {
public:
  const std::filesystem::path& Path() const { return mPath; }
  std::string operator/(const std::string& name) const { return mFolder.At(name); }

private:
  quorvan::testing::TempFolder mFolder{"halvex-py"};
  std::filesystem::path mPath{mFolder.Root()};
};

inline void WriteTextFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadTextFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

struct TRunResult {
  int exitCode = -1; // 128 + signal when killed
  std::string out;
  std::string err;
};

// The environment of this process with the changes: a value sets, nullopt
// removes.
using TEnvChanges = std::map<std::string, std::optional<std::string>>;

inline std::vector<std::string> ChangedEnvironment(const TEnvChanges& changes) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    if (!changes.count(name) && name != "ASAN_OPTIONS")
      result.push_back(text);
  }
  for (const auto& [name, value] : changes)
    if (value)
      result.push_back(name + "=" + *value);
  return result;
}

// Runs the program with the arguments (argv[0] included), in the working
// directory when one is given, and waits for it, at most the limit; then it
// is killed and the test fails.
inline TRunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                             const TEnvChanges& changes = {},
                             std::chrono::seconds limit = std::chrono::seconds(60),
                             const std::string& workingDirectory = std::string()) {
  TTempDir outputs;
  const std::string outPath = outputs / "out", errPath = outputs / "err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  if (!workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
  std::vector<char*> argv;
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment = ChangedEnvironment(changes);
  // CPython and Boost.Python keep static types and function objects past
  // finalisation; leak checks of interpreter processes report only those.
  // The channel code is leak-checked by the in-process tests.
  const char* asan = std::getenv("ASAN_OPTIONS");
  environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                        (asan && *asan ? ":" : "") + "detect_leaks=0");
  std::vector<char*> envp;
  for (std::string& entry : environment)
    envp.push_back(entry.data());
  envp.push_back(nullptr);

  TRunResult result;
  pid_t child = -1;
  const int error =
      posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(error, 0) << program << ": " << std::strerror(error);
  if (error != 0)
    return result;

  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << program << " did not end in time";
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadTextFile(outPath);
  result.err = ReadTextFile(errPath);
  return result;
}

inline const std::string& ProbePath() {
  static const std::string path = HALVEX_PYTHON_PROBE;
  return path;
}

// The probe with its own options, then the interpreter's arguments after
// the program path.
inline TRunResult RunProbe(const std::vector<std::string>& probeOptions,
                           const std::vector<std::string>& pythonArguments,
                           const TEnvChanges& changes = {},
                           std::chrono::seconds limit = std::chrono::seconds(60)) {
  std::vector<std::string> arguments{ProbePath()};
  arguments.insert(arguments.end(), probeOptions.begin(), probeOptions.end());
  arguments.push_back("--");
  arguments.push_back(ProbePath());
  arguments.insert(arguments.end(), pythonArguments.begin(), pythonArguments.end());
  return RunProgram(ProbePath(), arguments, changes, limit);
}

// The text without the log lines ("<date>T<time>: <level>: ...") that the
// default logging writes to standard output.
inline std::string WithoutLogLines(const std::string& text) {
  std::istringstream lines(text);
  std::string result, line;
  while (std::getline(lines, line)) {
    const bool isLogLine = line.size() > 11 && line[4] == '-' && line[7] == '-' &&
                           line[10] == 'T' && line.find(": ") != std::string::npos;
    if (!isLogLine)
      result += line + "\n";
  }
  return result;
}

// Shown when a run's expectation fails.
inline std::string Describe(const TRunResult& result) {
  return "exit " + std::to_string(result.exitCode) + "\n--- stdout\n" + result.out +
         "--- stderr\n" + result.err;
}
