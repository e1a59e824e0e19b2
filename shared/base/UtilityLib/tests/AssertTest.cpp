/*
 * Tests assertion reporting: the standard-error fallback, handler order, an empty handler, and
 * that QUORVAN_ASSERT aborts. The fixture empties the process-wide handler list for each test and
 * restores it afterwards, so each test sees only the handlers it adds.
 */
#include "quorvan/Assert.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quorvan {
namespace {

// Each test starts with no handlers and leaves the list as it found it.
class AssertTest : public ::testing::Test {
protected:
  // std::exchange moves the current list out and leaves it empty.
  void SetUp() override { mSaved = std::exchange(assertionHandlers(), {}); }
  // Restores the handlers that were there before, so handlers registered outside the test survive
  // it.
  void TearDown() override { assertionHandlers() = std::move(mSaved); }

private:
  std::vector<AssertionHandler> mSaved;
};

TEST_F(AssertTest, WithoutHandlersTheFailureGoesToStandardError) {
  testing::internal::CaptureStderr();
  reportFailedAssertion("a < b", "dir/file.cpp", 42);
  // Null texts are printed as "(null)" instead of being passed to the stream.
  reportFailedAssertion(nullptr, nullptr, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ASSERT 'a < b': expression failed in file 'dir/file.cpp:42'\n"
            "ASSERT '(null)': expression failed in file '(null):0'\n");
}

TEST_F(AssertTest, HandlersAreCalledInOrderInsteadOfStandardError) {
  std::vector<std::string> calls;
  for (const char* name : {"first", "second"})
    addAssertionHandler([&calls, name](const char* expression, const char* file, int line) {
      calls.push_back(std::string(name) + " " + expression + " " + file + ":" +
                      std::to_string(line));
    });
  testing::internal::CaptureStderr();
  reportFailedAssertion("x", "f.cpp", 7);
  // A single handler is enough to suppress the standard-error text entirely.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(calls, (std::vector<std::string>{"first x f.cpp:7", "second x f.cpp:7"}));
}

TEST_F(AssertTest, AnEmptyHandlerThrows) {
  // A default-constructed std::function is empty, so calling it throws.
  addAssertionHandler(AssertionHandler());
  EXPECT_THROW(reportFailedAssertion("x", "f.cpp", 1), std::bad_function_call);
}

using AssertDeathTest = AssertTest;

TEST_F(AssertDeathTest, AFalseCheckReportsAndAborts) {
  int value = 1;
  QUORVAN_ASSERT(value == 1);
  // The death test runs in a child process. With no handlers the message goes to standard error,
  // and [0-9]+ stands for the line of the macro.
  EXPECT_DEATH(QUORVAN_ASSERT(value == 2), "ASSERT 'value == 2': expression failed in file '.*"
                                           "AssertTest.cpp:[0-9]+'");
  addAssertionHandler([](const char*, const char*, int) {});
  // A handler that does nothing still ends in abort, so the process dies by SIGABRT and prints
  // nothing.
  EXPECT_EXIT(QUORVAN_ASSERT(value == 2), testing::KilledBySignal(SIGABRT), "");
}

} // namespace
} // namespace quorvan
