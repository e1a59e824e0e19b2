/*
 * Checks how assert modes map to flag words, which names the mode table holds, and how the
 * SetAssertMode option and start-up debug options set the process-wide flag word. Tests that read
 * options follow one flow. They clear the option store, store a known flag word and load an
 * options file. Then they read or apply the options and compare the word and any captured log
 * lines. Death tests run in a fresh child process, so the starting flag word and crashes show up
 * without touching the parent.
 */
#include "Kestos/diagnostics/AssertMode.h"

#include "Kestos/trace/TraceOutput.h"
#include "diagnostics/OptionsTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using logtest::CapturedLines;

// Modes outside 0 to 4, here 5 and -1, get 0x101, the same word as mode 2.
TEST(AssertModeTest, ModesMapToTheirFlagWords) {
  const struct {
    std::int32_t mode;
    std::uint32_t flags;
  } cases[] = {
      {0, 0x0}, {1, 0x1}, {2, 0x101}, {3, 0x10001}, {4, 0x1000001}, {5, 0x101}, {-1, 0x101},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SAssertModeToFlags(static_cast<TAssertMode>(c.mode)), c.flags) << c.mode;
}

// The table ends in an entry with an empty name and mode 0, after the five named modes.
TEST(AssertModeTest, TableHoldsTheFiveNamesAndTheEmptyText) {
  std::vector<std::string> names;
  for (const TAssertModeName& entry : SAssertModeNames())
    names.push_back(std::string(entry.mName) + "=" + std::to_string(static_cast<int>(entry.mMode)));
  EXPECT_EQ(names, (std::vector<std::string>{"None=0", "LogOnly=1", "LogAndBox=2", "LogAndAbort=3",
                                             "LogAndBreak=4", "=0"}));
}

TEST(AssertModeDeathTest, FlagWordStartsAsLogAndBox) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style runs the test binary anew, so the child reads the flag word before any
  // test has changed it; the result travels out as the exit code.
  EXPECT_EXIT(_exit(SGetAssertFlags().load() == 0x101 ? 0 : 2), testing::ExitedWithCode(0), "");
}

class AssertOptionsTest : public optstest::OptionsTest {
protected:
  // Tests store into the process-wide word, so it is put back to 0x101 for the tests that follow.
  ~AssertOptionsTest() override { SGetAssertFlags().store(0x101); }

  // Loads \p text as the options file.
  void Load(const std::string& text) {
    mMainFile.Set(Write("Options.txt", text).c_str());
    LOptionsHelper::LoadOptions();
  }
};

// Names match without regard to case and the last occurrence wins. An invalid value logs one info
// line and leaves 0, as a bare, empty or absent option does without a line.
TEST_F(AssertOptionsTest, OptionTextSelectsTheMode) {
  const struct {
    const char* file;
    std::uint32_t flags;
    std::vector<std::string> lines;
  } cases[] = {
      {"-SetAssertMode=logandbreak", 0x1000001, {}},
      {"-SetAssertMode=LogOnly -SetAssertMode=LOGANDABORT", 0x10001, {}},
      {"-SetAssertMode=Abort",
       0,
       {"info: Options: Invalid parameter for option SetAssertMode: Abort"}},
      // The raw text counts, not its first value.
      {"-SetAssertMode=LogOnly,x",
       0,
       {"info: Options: Invalid parameter for option SetAssertMode: LogOnly,x"}},
      {"-SetAssertMode", 0, {}},
      {"-SetAssertMode=", 0, {}},
      {"-Other", 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Reset();
    // Starting each case from 0x101 shows that a result of 0 was written by the read, not left
    // over.
    SGetAssertFlags().store(0x101);
    Load(c.file);
    // Made after Load, so it holds only what the read logs.
    CapturedLines captured;
    SReadAssertOptions();
    EXPECT_EQ(SGetAssertFlags().load(), c.flags);
    EXPECT_EQ(captured.Lines(), c.lines);
  }
}

TEST_F(AssertOptionsTest, UnloadedOptionsGiveTheDefault) {
  EXPECT_EQ(LOptionsHelper::GetAssertMode(SAssertModeNames(), TAssertMode::LogOnly),
            TAssertMode::LogOnly);
  Load("-SetAssertMode=LogAndBox");
  EXPECT_EQ(LOptionsHelper::GetAssertMode(SAssertModeNames(), TAssertMode::LogOnly),
            TAssertMode::LogAndBox);
}

TEST_F(AssertOptionsTest, StartUpAppliesTheForcedModeTheSwitchAndTheTraceName) {
  Load("-SetAssertMode=None -AcceptanceTestsIgnoreAssertions -TraceLog=trace.txt");
  // The forced entry replaces the file's None, so start-up applies LogAndAbort, 0x10001.
  LOptionsHelper::SetOption(LOptionsHelper::TOption("SetAssertMode", "LogAndAbort"));
  SApplyStartupDebugOptions();
  EXPECT_EQ(SGetAssertFlags().load(), 0x10001u);
  EXPECT_TRUE(SAcceptanceTestsIgnoreAssertions().IsLoaded());
  EXPECT_TRUE(SAcceptanceTestsIgnoreAssertions().IsPresent());
  EXPECT_EQ(STraceFileName(), "trace.txt");

  Reset();
  Load("");
  // With no options, start-up leaves the word at 0 rather than the 0x101 start value.
  SApplyStartupDebugOptions();
  EXPECT_EQ(SGetAssertFlags().load(), 0u);
  EXPECT_FALSE(SAcceptanceTestsIgnoreAssertions().IsPresent());
}

using AssertOptionsDeathTest = AssertOptionsTest;

// Crash handling may take the crash as SIGSEGV; without it the process aborts.
bool Crashed(int status) {
  return WIFSIGNALED(status) && (WTERMSIG(status) == SIGABRT || WTERMSIG(status) == SIGSEGV);
}

// The switch acts by presence: the value "no" still crashes, and reaching _exit(0) would fail the
// check.
TEST_F(AssertOptionsDeathTest, ForceCrashWithAccessViolationEndsStartUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Load("-ForceCrashWithAccessViolation=no");
        SApplyStartupDebugOptions();
        _exit(0);
      },
      Crashed, "");
}

} // namespace
