/*
 * Tests the logging command-line options. SParseProgramOptions reads an argument vector against
 * programOptions(), and levelFromProgramOptions and categoriesFromProgramOptions pick the results
 * out of what it returns. The first argument is taken as the program name. Known "--log.*" options
 * are read, while unknown options, positional words and interpreter switches pass untouched.
 * SStoreProgramOptions throws a boost::program_options::error on a value it cannot take.
 * SParseProgramOptions instead prints the error and the option list and ends the process with code
 * 1, which the death tests check.
 */
#include "Kestos/diagnostics/ProgramOptions.h"

#include "quorvan/logging/LogCategories.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quorvan::logging::categoriesFromProgramOptions;
using quorvan::logging::levelFromProgramOptions;
using quorvan::logging::programOptions;

struct ParseCase {
  std::vector<std::string> arguments;
  std::string level;
  std::string categories;
};

// An empty string means the option was not given. Both "--log.level=x" and "--log.level x" are
// accepted. An option in the program-name slot or after "--" is not read, and a prefix of a known
// name is not matched to it.
TEST(ProgramOptionsTest, TakesLoggingOptionsAndToleratesEverythingElse) {
  const std::vector<ParseCase> cases{
      {{}, "", ""},
      {{"halvex"}, "", ""},
      {{"halvex", "--log.level=debug"}, "debug", ""},
      {{"halvex", "--log.level", "warn", "--log.categories", "dev=debug"}, "warn", "dev=debug"},
      {{"halvex", "script.py", "--log.categories=a,b", "arg"}, "", "a,b"},
      // Interpreter options and their values stay someone else's.
      {{"halvex", "-c", "print(1)", "-u", "-Wd", "-X", "utf8", "--version"}, "", ""},
      {{"halvex", "-m", "qvn.halvex", "--unknown=1", "--log.level=error"}, "error", ""},
      // Abbreviations are not guessed: "--lo" and "--log.lev" are unknown.
      {{"halvex", "--lo"}, "", ""},
      {{"halvex", "--log.lev=debug", "--log"}, "", ""},
      // The program name is never an option.
      {{"--log.level=debug"}, "", ""},
      {{"halvex", "--", "--log.level=debug"}, "", ""},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const auto values = SParseProgramOptions(c.arguments, programOptions(), "");
    EXPECT_EQ(levelFromProgramOptions(values), c.level);
    EXPECT_EQ(categoriesFromProgramOptions(values), c.categories);
  }
}

// "--log.level" without its value is the case that throws here.
TEST(ProgramOptionsTest, StoreStepThrowsOnAValueItCannotTake) {
  boost::program_options::variables_map values;
  EXPECT_THROW(SStoreProgramOptions({"halvex", "--log.level"}, programOptions(), values),
               boost::program_options::error);
}

// SDropFirstArgument answers everything after the first argument, and nothing for an empty list.
TEST(ProgramOptionsTest, DropFirstArgument) {
  EXPECT_EQ(SDropFirstArgument({}), std::vector<std::string>{});
  EXPECT_EQ(SDropFirstArgument({"a"}), std::vector<std::string>{});
  EXPECT_EQ(SDropFirstArgument({"a", "b", "c"}), (std::vector<std::string>{"b", "c"}));
}

// The "threadsafe" death-test style starts the child as a fresh run of the test program instead of
// only forking the current one.
class ProgramOptionsExitTest : public testing::Test {
protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The expected standard-error text begins with the error, then the option list headed by its group
// caption. Giving the same option twice is rejected the same way.
TEST_F(ProgramOptionsExitTest, RejectedArgumentsPrintTheOptionsAndExitWithOne) {
  EXPECT_EXIT(SParseProgramOptions({"halvex", "--log.level"}, programOptions(), ""),
              testing::ExitedWithCode(1),
              "^Error: the required argument for option '--log.level' is missing\n"
              "Available options:\n"
              "Logging options:\n"
              "  --log.level arg +Sets the log-level.  Possible values are: debug, info, ");
  EXPECT_EXIT(
      SParseProgramOptions({"halvex", "--log.level=a", "--log.level=b"}, programOptions(), ""),
      testing::ExitedWithCode(1), "^Error: .*log.level.*\nAvailable options:\n");
}

} // namespace
