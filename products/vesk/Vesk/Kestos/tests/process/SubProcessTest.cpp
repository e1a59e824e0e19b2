/*
 * Starts real programs through TSubProcess and checks argument quoting, exit codes, termination,
 * priority changes and that no child is left unreaped. Each test builds its own object.
 * CapturedLines records what the calls log, so where a capture begins relative to Start, Terminate
 * and destruction decides which lines a test sees. The polling helpers give a child up to ten
 * seconds, checked every five milliseconds, to end or vanish.
 */
#include "Kestos/process/SubProcess.h"

#include "quorvan/testing/LogTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

using namespace std::chrono_literals;

// Turns literals into the TString vector that SetArguments takes.
std::vector<TString> Texts(std::initializer_list<const char16_t*> texts) {
  return {texts.begin(), texts.end()};
}

// Polls until the process has ended; false when it still runs after 10 s.
bool WaitForEnd(TSubProcess& process) {
  for (auto deadline = std::chrono::steady_clock::now() + 10s;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(5ms))
    if (!process.IsRunning())
      return true;
  return false;
}

// The id names no process any more: ended and reaped.
bool ProcessIsGone(pid_t id) {
  // Signal 0 sends nothing but still succeeds for a zombie, so ESRCH only comes once the process
  // has been reaped.
  for (auto deadline = std::chrono::steady_clock::now() + 10s;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(5ms))
    if (::kill(id, 0) != 0 && errno == ESRCH)
      return true;
  return false;
}

TEST(SubProcessTest, ArgumentText) {
  struct TCase {
    std::vector<TString> arguments;
    const char16_t* text;
  };
  // Each argument is quoted and followed by one space. Trailing backslashes are dropped: "a\\"
  // gives "a", and "x" with three backslashes gives "x". Inner quotes stay unescaped, and an empty
  // argument still gives a quoted pair.
  const TCase cases[] = {
      {Texts({u"a\\", u"b"}), u"\"a\" \"b\" "},
      {{}, u""},
      {Texts({u"x\\\\\\"}), u"\"x\" "},
      {Texts({u"two words", u"say \"hi\""}), u"\"two words\" \"say \"hi\"\" "},
      {Texts({u""}), u"\"\" "},
  };
  for (const TCase& c : cases) {
    TSubProcess process(u"/bin/true");
    process.SetArguments(c.arguments);
    EXPECT_EQ(process.GetArgumentText(), TString(c.text));
  }
}

TEST(SubProcessTest, NothingStartedDoesNothing) {
  logtest::CapturedLines log;
  TSubProcess process(u"/bin/true");
  EXPECT_FALSE(process.IsRunning());
  process.Terminate();
  EXPECT_EQ(process.GetProcessId(), 0u);
  // GetExitCode gives an empty result while nothing has run.
  EXPECT_FALSE(process.GetExitCode());
  EXPECT_TRUE(log.Lines().empty());

  // Never pid 0, which would be this process.
  process.SetPriority(4);
  EXPECT_EQ(log.Lines(), std::vector<std::string>{
                             "error: Vesk: Failed to set process priority 4 for pid 0 (errno: 3)"});
}

TEST(SubProcessTest, ExitCodes) {
  struct TCase {
    const char16_t* executable;
    std::vector<TString> arguments;
    int exitCode;
  };
  // A shell that kills itself with SIGTERM is reported as 128 plus the signal number. In the last
  // case $0 is "sh", and the script passes only if $1 keeps its blank, quotes and trailing
  // backslash, $2 stays unexpanded and exactly two arguments arrive. The real argument keeps that
  // backslash, though GetArgumentText would drop it.
  const TCase cases[] = {
      {u"/bin/true", {}, 0},
      {u"true", {}, 0}, // looked up along PATH
      {u"/bin/false", {}, 1},
      {u"/bin/sh", Texts({u"-c", u"exit 3"}), 3},
      {u"/bin/sh", Texts({u"-c", u"kill -TERM $$"}), 128 + SIGTERM},
      // Arguments arrive whole: blanks, quotes and a trailing backslash.
      {u"/bin/sh",
       Texts({u"-c", u"[ \"$1\" = 'a \"b\"\\' ] && [ \"$2\" = '$HOME' ] && [ $# = 2 ]", u"sh",
              u"a \"b\"\\", u"$HOME"}),
       0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(TString(c.executable).ToUtf8String());
    TSubProcess process(c.executable);
    process.SetArguments(c.arguments);
    process.Start(true);
    ASSERT_NE(process.GetProcessId(), 0u);
    ASSERT_TRUE(WaitForEnd(process));
    EXPECT_EQ(process.GetExitCode(), c.exitCode);
    EXPECT_FALSE(process.IsRunning());
    // A second read after IsRunning gives the same value, so the code is kept once the end has
    // been seen.
    EXPECT_EQ(process.GetExitCode(), c.exitCode);
  }
}

TEST(SubProcessTest, TerminateEndsAndReaps) {
  logtest::CapturedLines log;
  TSubProcess process(u"/bin/sleep");
  process.SetArguments(Texts({u"30"}));
  process.Start(false);
  // The id is taken now because GetProcessId gives 0 once Terminate has run.
  const pid_t id = static_cast<pid_t>(process.GetProcessId());
  ASSERT_NE(id, 0);
  EXPECT_TRUE(process.IsRunning());

  process.Terminate();
  EXPECT_EQ(process.GetProcessId(), 0u);
  EXPECT_FALSE(process.IsRunning());
  EXPECT_TRUE(ProcessIsGone(id));
  // A second Terminate has nothing left to end and logs nothing.
  process.Terminate();
  EXPECT_TRUE(log.Lines().empty());
}

TEST(SubProcessTest, TerminateAfterTheEndDropsTheProcess) {
  TSubProcess process(u"/bin/true");
  process.Start(true);
  ASSERT_TRUE(WaitForEnd(process));
  // The capture begins after the wait, so only what Terminate logs is checked.
  logtest::CapturedLines log;
  process.Terminate();
  EXPECT_EQ(process.GetProcessId(), 0u);
  // The ended process is dropped, and its exit code with it.
  EXPECT_FALSE(process.GetExitCode());
  EXPECT_TRUE(log.Lines().empty());
}

TEST(SubProcessTest, MissingProgramIsLogged) {
  logtest::CapturedLines log;
  TSubProcess process(u"/nonexistent/halvex-test-program");
  process.Start(true);
  EXPECT_EQ(process.GetProcessId(), 0u);
  EXPECT_FALSE(process.IsRunning());
  // The failure is a warning carrying the same code-and-description text that SGetWindowsErrorText
  // builds.
  EXPECT_EQ(log.Lines(), std::vector<std::string>{
                             "warning: SubProcess: Start of executable "
                             "'/nonexistent/halvex-test-program' failed: error 2 (0x00000002): "
                             "No such file or directory"});
}

TEST(SubProcessTest, PriorityLevels) {
  logtest::CapturedLines log;
  TSubProcess process(u"/bin/sleep");
  process.SetArguments(Texts({u"30"}));
  process.Start(true);
  const pid_t id = static_cast<pid_t>(process.GetProcessId());
  ASSERT_NE(id, 0);

  // Level 1 maps to nice value 10 and level 4 to 19. Levels 5 and -1 are refused, logged as errors
  // and leave the value at 19.
  process.SetPriority(1);
  EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(id)), 10);
  process.SetPriority(4);
  EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(id)), 19);
  process.SetPriority(5);
  process.SetPriority(-1);
  EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(id)), 19);
  process.Terminate();

  const std::string pid = std::to_string(id);
  // Terminate adds no line, so exactly the four priority lines are expected.
  EXPECT_EQ(log.Lines(),
            (std::vector<std::string>{
                "info: Vesk: Set process priority 1 for pid " + pid,
                "info: Vesk: Set process priority 4 for pid " + pid,
                "error: Vesk: Failed to set process priority 5 for pid " + pid + " (errno: 22)",
                "error: Vesk: Failed to set process priority -1 for pid " + pid + " (errno: 22)"}));
}

// A process nobody waits for any more is reaped when it ends, not left a
// zombie; the same holds when the object starts another one.
TEST(SubProcessTest, ProcessesLetGoAreReaped) {
  pid_t first = 0, second = 0;
  {
    TSubProcess process(u"/bin/sleep");
    process.SetArguments(Texts({u"0.2"}));
    process.Start(true);
    first = static_cast<pid_t>(process.GetProcessId());
    // The second Start comes while the first sleep still runs, and the object is destroyed while
    // the second one runs. Both must still be reaped, well within the helper's ten seconds against
    // a 0.2 s sleep.
    process.Start(true);
    second = static_cast<pid_t>(process.GetProcessId());
    EXPECT_TRUE(process.IsRunning());
  }
  ASSERT_NE(first, 0);
  ASSERT_NE(second, 0);
  EXPECT_NE(first, second);
  EXPECT_TRUE(ProcessIsGone(first));
  EXPECT_TRUE(ProcessIsGone(second));
}

} // namespace
