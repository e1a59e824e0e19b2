/*
 * Checks that PerformanceCounter reads CLOCK_MONOTONIC in nanoseconds without going backwards.
 * MillisecondTickCount must be that same clock in milliseconds, cut to 32 bits.
 */
#include "quorvan/system/Clock.h"

#include <gtest/gtest.h>

#include <time.h>

namespace quorvan::system {
namespace {

TEST(ClockTest, PerformanceCounterIsMonotonicNanoseconds) {
  timespec before{};
  ::clock_gettime(CLOCK_MONOTONIC, &before);
  const std::int64_t first = PerformanceCounter();
  const std::int64_t second = PerformanceCounter();
  // A counter read after `before` cannot be below that earlier reading converted to nanoseconds.
  EXPECT_GE(first, before.tv_sec * kPerformanceFrequency + before.tv_nsec);
  EXPECT_GE(second, first);
}

TEST(ClockTest, MillisecondTickIsTheMonotonicClockCutTo32Bits) {
  // Dividing by 1'000'000 turns the nanosecond counter into milliseconds.
  const std::int64_t before = PerformanceCounter() / 1'000'000;
  const std::uint32_t tick = MillisecondTickCount();
  const std::int64_t after = PerformanceCounter() / 1'000'000;
  // Compared modulo 2^32, so a wrap between the readings cannot fail it.
  EXPECT_LE(static_cast<std::uint32_t>(tick - static_cast<std::uint32_t>(before)),
            static_cast<std::uint32_t>(after - before));
}

} // namespace
} // namespace quorvan::system
