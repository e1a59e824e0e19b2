/*
 * Checks how logging is set up at start. It covers early lines kept in memory and replayed after
 * the banner, and the level and categories chosen from command line, environment and debug
 * options. It also covers the dev and failure channels, echoing to standard output, and where the
 * log file goes. Each case runs in a child process created by a death-test assertion, which
 * re-runs the test binary. Parent and child find the same temporary folder through an environment
 * variable; the child writes the log file and its redirected standard output there, and the parent
 * reads both back with time stamps replaced by <stamp>.
 */
#include "Kestos/diagnostics/LogSetup.h"

#include "Kestos/diagnostics/MemoryLog.h"
#include "Kestos/diagnostics/OptionsHelper.h"
#include "Kestos/diagnostics/ProgramOptions.h"
#include "Kestos/environment/AppPaths.h"
#include "Kestos/values/TAppInfo.h"
#include "diagnostics/OptionsState.h"
#include "quorvan/logging/LineFactory.h"
#include "quorvan/logging/LogCategories.h"
#include "quorvan/testing/LogTestSupport.h"
#include "quorvan/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace quorvan::logging;
using logtest::ScopedVariable;

// Rule line printed above and below the start banner.
const std::string kRule = "#######################################";

// Splits at line feeds, dropping them; a last line without one is still kept.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// A temporary folder that the test's child process, which runs the test
// binary anew, finds through the environment.
class SharedTempDir {
public:
  // In the child the variable is already set, so the parent's folder is reused; only the parent
  // creates the folder and exports its path.
  SharedTempDir() {
    if (const char* inherited = std::getenv(kVariable)) {
      mPath = inherited;
      return;
    }
    mOwned.emplace("logsetup");
    mPath = mOwned->Root();
    ::setenv(kVariable, mPath.c_str(), 1);
  }
  // Only the owner clears the variable, so a child leaves the parent's setting alone.
  ~SharedTempDir() {
    if (mOwned)
      ::unsetenv(kVariable);
  }
  // Copies are barred, so one object owns the variable and the folder.
  SharedTempDir(const SharedTempDir&) = delete;
  SharedTempDir& operator=(const SharedTempDir&) = delete;

  std::string file(const std::string& name) const { return mPath + "/" + name; }

private:
  static constexpr const char* kVariable = "HALVEX_LOGSETUP_TEST_DIR";
  std::string mPath;
  // Empty in the child, so the child never owns the folder.
  std::optional<quorvan::testing::TempFolder> mOwned;
};

// Each test sets logging up in a process of its own: the set-up changes the
// process-wide loggers for good.
class LogSetupTest : public testing::Test {
protected:
  // Threadsafe death tests run the binary anew, so each child starts with untouched loggers.
  LogSetupTest() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

  // Loads \p options as the debug options.
  void LoadOptions(const std::string& options) {
    const std::string file = mDir.file("Options.txt");
    // Written in binary mode so the text reaches the file byte for byte.
    std::ofstream(file, std::ios::binary) << options;
    mOptionsFile.Set(file.c_str());
    // The store loads only once, so it is reset before each load.
    NOptionsState::SResetForTesting();
    LOptionsHelper::LoadOptions();
  }

  // Runs \p body in a child process with stdout sent to "stdout.txt".
  void InChild(const std::function<void()>& body) {
    const std::string out = mDir.file("stdout.txt");
    // The app info set in the child feeds the Started banner line. _Exit skips flushing, so stdout
    // is flushed by hand. Exit code 2 marks a failed redirect, and any code but 0, such as one the
    // body passes to _Exit, fails the check.
    EXPECT_EXIT(
        {
          if (!std::freopen(out.c_str(), "w", stdout))
            std::_Exit(2);
          SSetAppInfo(TAppInfo("Halvex", "1.0"));
          body();
          std::fflush(stdout);
          std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
  }

  std::string LogText() const { return logtest::withoutStamps(logtest::readFile(LogFile())); }
  std::string StdoutText() const {
    return logtest::withoutStamps(logtest::readFile(mDir.file("stdout.txt")));
  }
  std::string LogFile() const { return mDir.file("logs/deeper/Halvex.txt"); }

  SharedTempDir mDir;
  // Each variable the set-up reads is held by the fixture and given its value with Set before a
  // child starts, since the child inherits the environment.
  ScopedVariable mOptionsFile{"VESKDEBUGOPTIONS", nullptr};
  ScopedVariable mAdditional{"ADDITIONALVESKDEBUGOPTIONS", nullptr};
  ScopedVariable mLevel{"QVN_LOG_LEVEL", nullptr};
  ScopedVariable mCategories{"QVN_LOG_CATEGORIES", nullptr};
};

// Early lines are kept with line ends and trailing blanks trimmed. The FileSystem category line is
// not kept. Once logging starts they follow the three-line banner in order, and the debug line
// written after start falls below the default info level.
TEST_F(LogSetupTest, EarlyLinesFollowTheBannerOnceWithoutTheirLineEnds) {
  InChild([&] {
    SConfigureEarlyLogging();
    openDefaultLine(Level::info) << "early line\r\n";
    openUnconditionalInfoLine() << "early unconditional";
    openDefaultLine(Level::error) << "early error \t\n";
    // The early capture keeps the standard channels at info.
    openDefaultLine(Level::debug) << "early debug";
    openLineAt(Level::info, "FileSystem") << "early category";
    LoadOptions("-LogFilesDir=" + mDir.file("logs/deeper"));
    // LogFilesDir sends the file to logs/deeper, not the "unused" folder; the memory log must be
    // empty afterward, else exit code 3 fails the test.
    SStartLoggingFromArguments({"halvex", "-c", "pass"},
                               SLogFilePath(mDir.file("unused"), "Halvex.txt"));
    openDefaultLine(Level::info) << "after";
    openDefaultLine(Level::debug) << "below the level";
    // Nothing reaches the memory log once the file is configured.
    std::_Exit(SGetMemoryLog()->TakeLines().empty() ? 0 : 3);
  });
  EXPECT_EQ(Lines(LogText()), (std::vector<std::string>{
                                  "<stamp>: info: " + kRule,
                                  "<stamp>: info: Started: " +
                                      std::string(TAppInfo("Halvex", "1.0").GetFullVersionText()),
                                  "<stamp>: info: " + kRule,
                                  "<stamp>: info: early line",
                                  "<stamp>: info: early unconditional",
                                  "<stamp>: info: early error",
                                  "<stamp>: info: after",
                              }));
  // The standard channels don't echo to standard output here.
  EXPECT_EQ(StdoutText().find("after"), std::string::npos);
}

// The order is command line, then QVN_LOG_LEVEL, then the log.level option. A word that is not a
// level, such as verbose or nonsense, passes to the next source, and info is the default. Case is
// ignored, as Info shows. Error lines appear at every level used here.
TEST_F(LogSetupTest, LevelComesFromTheFirstSourceHoldingALevelWord) {
  struct Case {
    std::vector<std::string> arguments;
    const char* environment;
    std::string options;
    bool debugShown, infoShown, warnShown;
  };
  const std::vector<Case> cases{
      // An invalid word on the command line lets the variable count.
      {{"halvex", "--log.level=verbose"}, "warn", "-log.level=debug", false, false, true},
      {{"halvex", "--log.level=error"}, "debug", "", false, false, false},
      {{"halvex"}, "Info", "-log.level=debug", true, true, true},
      {{"halvex"}, nullptr, "-log.level=nonsense", false, true, true},
      {{"halvex"}, nullptr, "", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments) + " " + (c.environment ? c.environment : "-") +
                 " " + c.options);
    // Removed so a file left by an earlier case cannot pass the checks.
    std::filesystem::remove(LogFile());
    mLevel.Set(c.environment);
    InChild([&] {
      LoadOptions(c.options);
      SStartLogging(SParseProgramOptions(c.arguments, programOptions(), ""), LogFile());
      openDefaultLine(Level::debug) << "D";
      openDefaultLine(Level::info) << "I";
      openDefaultLine(Level::warn) << "W";
      openDefaultLine(Level::error) << "E";
    });
    const std::string text = LogText();
    EXPECT_EQ(text.find(": debug: D\n") != std::string::npos, c.debugShown);
    EXPECT_EQ(text.find(": info: I\n") != std::string::npos, c.infoShown);
    EXPECT_EQ(text.find(": warning: W\n") != std::string::npos, c.warnShown);
    EXPECT_NE(text.find(": error: E\n"), std::string::npos);
  }
}

// The order is command line, then QVN_LOG_CATEGORIES if not empty, then the log.categories option;
// only the chosen source's category gets debug lines. An empty variable passes on to the option,
// but "=broken" is not empty, so it hides the option and enables none.
TEST_F(LogSetupTest, CategoriesComeFromTheFirstNonEmptySource) {
  struct Case {
    std::vector<std::string> arguments;
    const char* environment;
    std::string expected;
  };
  const std::vector<Case> cases{
      {{"halvex", "--log.categories=a=debug"}, "b=debug", "a"},
      {{"halvex"}, "b=debug", "b"},
      {{"halvex"}, "", "c"},
      // A malformed variable still hides the debug option.
      {{"halvex"}, "=broken", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    std::filesystem::remove(LogFile());
    mCategories.Set(c.environment);
    InChild([&] {
      LoadOptions("-log.categories=c=debug");
      SStartLogging(SParseProgramOptions(c.arguments, programOptions(), ""), LogFile());
      for (const char* name : {"a", "b", "c"})
        openLineAt(Level::debug, name) << "category " << name;
    });
    const std::string text = LogText();
    for (const std::string name : {"a", "b", "c"})
      EXPECT_EQ(text.find("debug: category " + name) != std::string::npos, name == c.expected)
          << name;
  }
}

// Debug lines on dev reach the file and standard output only in a development tree. Info on dev is
// always logged, and debug on failure reaches both in any tree.
TEST_F(LogSetupTest, DevAndFailureChannels) {
  // Guards that the development check agrees with finding a root above the executable, since the
  // expectations below depend on it.
  ASSERT_EQ(SIsDevelopmentTree(), !SFindDevelopmentRoot(SExecutablePath()).empty());
  InChild([&] {
    LoadOptions("");
    SStartLogging(SParseProgramOptions({"halvex"}, programOptions(), ""), LogFile());
    openLineAt(Level::debug, "dev") << "dev debug";
    openLineAt(Level::info, "dev") << "dev info";
    openLineAt(Level::debug, "failure") << "failure debug";
    openDefaultLine(Level::info) << "plain";
  });
  const std::string log = LogText();
  const std::string out = StdoutText();
  const bool development = SIsDevelopmentTree();
  EXPECT_EQ(log.find("debug: dev debug\n") != std::string::npos, development);
  EXPECT_EQ(out.find("debug: dev debug\n") != std::string::npos, development);
  EXPECT_NE(log.find("info: dev info\n"), std::string::npos);
  EXPECT_NE(log.find("debug: failure debug\n"), std::string::npos);
  EXPECT_NE(out.find("debug: failure debug\n"), std::string::npos);
  // Without "log.ToStdout" the standard channels write to the file only.
  EXPECT_NE(log.find("info: plain\n"), std::string::npos);
  EXPECT_EQ(out.find("plain"), std::string::npos);
}

// The option's value is ignored: even "false" echoes the banner, plain and dev lines to standard
// output, while the file still gets them.
TEST_F(LogSetupTest, ToStdoutCountsByPresenceAlone) {
  InChild([&] {
    LoadOptions("-log.ToStdout=false");
    SStartLogging(SParseProgramOptions({"halvex"}, programOptions(), ""), LogFile());
    openDefaultLine(Level::info) << "plain";
    openLineAt(Level::info, "dev") << "dev info";
  });
  const std::string out = StdoutText();
  EXPECT_NE(out.find("info: Started: "), std::string::npos);
  EXPECT_NE(out.find("info: plain\n"), std::string::npos);
  EXPECT_NE(out.find("info: dev info\n"), std::string::npos);
  EXPECT_NE(LogText().find("info: plain\n"), std::string::npos);
}

// The default is the preferences folder plus the name, and LogFilesDir replaces the folder. An
// empty LogFilesDir or an empty preferences folder gives an empty path instead of a bare file
// name.
TEST(LogFilePathTest, LogFilesDirReplacesTheDefaultFolder) {
  logtest::ScopedVariable options("VESKDEBUGOPTIONS", nullptr);
  logtest::TempDir dir;
  NOptionsState::SResetForTesting();
  EXPECT_EQ(SLogFilePath("/prefs", "Halvex.txt").string(), "/prefs/Halvex.txt");

  std::ofstream(dir.file("Options.txt")) << "-LogFilesDir=/elsewhere/logs";
  options.Set(dir.file("Options.txt").c_str());
  LOptionsHelper::LoadOptions();
  EXPECT_EQ(SLogFilePath("/prefs", "Halvex.txt").string(), "/elsewhere/logs/Halvex.txt");

  // Never a bare name in the current folder.
  std::ofstream(dir.file("Options.txt")) << "-LogFilesDir=";
  // The variable still names the rewritten file; the reset lets it be loaded again.
  NOptionsState::SResetForTesting();
  LOptionsHelper::LoadOptions();
  EXPECT_TRUE(SLogFilePath("/prefs", "Halvex.txt").empty());
  NOptionsState::SResetForTesting();
  // After the reset no options are loaded, so the empty preferences folder alone gives the empty
  // path.
  EXPECT_TRUE(SLogFilePath("", "Halvex.txt").empty());
}

} // namespace
