/*
 * Checks that the assertion reporter is registered exactly once and turns a failed check into one
 * error line on the dev channel, and that a failed QUORVAN_ASSERT logs that line before aborting.
 */
#include "quorvan/logging/AssertionReporter.h"

#include "errors/ExceptionTestSupport.h"
#include "quorvan/Assert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

namespace {

using Handler = void (*)(const char*, const char*, int);

TEST(AssertionReporterTest, RegisteredOnceAtStartUp) {
  // Matches handlers whose stored target is a plain function pointer equal to logFailedAssertion.
  const auto isReporter = [](const quorvan::AssertionHandler& handler) {
    const Handler* target = handler.target<Handler>();
    return target && *target == &quorvan::logFailedAssertion;
  };
  const bool& marker = quorvan::logging::registerAssertionReporter();
  // Both calls return the same object, and a single matching handler shows the second call added
  // none.
  EXPECT_EQ(&marker, &quorvan::logging::registerAssertionReporter());
  EXPECT_EQ(std::count_if(quorvan::assertionHandlers().begin(), quorvan::assertionHandlers().end(),
                          isReporter),
            1);
}

TEST(AssertionReporterTest, FailureBecomesAnErrorLineOnDev) {
  exctest::ChannelLines lines;
  quorvan::logFailedAssertion("a < b", "dir/file.cpp", 42);
  // Null texts are printed as (null).
  quorvan::logFailedAssertion(nullptr, nullptr, 0);
  EXPECT_EQ(lines.Take(),
            (std::vector<std::string>{
                "dev: error: ASSERT 'a < b': expression failed in file 'dir/file.cpp:42'",
                "dev: error: ASSERT '(null)': expression failed in file '(null):0'"}));
}

// The pattern anchors the whole standard error, so the line must be the only output before
// SIGABRT.
TEST(AssertionReporterDeathTest, FailedCheckIsLoggedThenAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  int value = 1;
  EXPECT_EXIT(
      {
        exctest::ChannelsToStandardError();
        QUORVAN_ASSERT(value == 2);
      },
      testing::KilledBySignal(SIGABRT),
      "^dev: error: ASSERT 'value == 2': expression failed in file "
      "'.*AssertionReporterTest.cpp:[0-9]+'\n$");
}

} // namespace
