/*
 * Checks that a TScopeExit calls its function once when it is destroyed, at a normal scope end or
 * during unwinding. A moved-from guard never calls it, and neither does a guard built from an
 * empty std::function.
 */
#include "Kestos/object/TScopeExit.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <utility>

namespace {

TEST(TScopeExitTest, RunsOnceAtTheEndOfTheScope) {
  int calls = 0;
  {
    TScopeExit guard([&] { ++calls; });
    EXPECT_EQ(calls, 0);
  }
  EXPECT_EQ(calls, 1);
}

TEST(TScopeExitTest, RunsDuringUnwinding) {
  int calls = 0;
  try {
    TScopeExit guard([&] { ++calls; });
    throw std::runtime_error("leaving");
  } catch (const std::runtime_error&) {
    EXPECT_EQ(calls, 1);
  }
  EXPECT_EQ(calls, 1);
}

TEST(TScopeExitTest, MovedFromAndEmptyGuardsDoNothing) {
  int calls = 0;
  {
    std::optional<TScopeExit> source;
    source.emplace([&] { ++calls; });
    TScopeExit moved(std::move(*source));
    // The move left source empty, so resetting it adds no call.
    source.reset();
    EXPECT_EQ(calls, 0);
    TScopeExit empty{std::function<void()>()};
  }
  EXPECT_EQ(calls, 1);
}

} // namespace
