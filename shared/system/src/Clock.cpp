/*
 * Monotonic clock readings: a counter built from CLOCK_MONOTONIC and a millisecond tick that wraps
 * as a 32-bit value.
 */
#include "quorvan/system/Clock.h"

#include <time.h>

namespace quorvan::system {

namespace {

constexpr std::int64_t kNanosecondsPerMillisecond = 1'000'000;

std::int64_t MonotonicNanoseconds() noexcept {
  timespec now{};
  // Cannot fail for CLOCK_MONOTONIC with a valid pointer.
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * kPerformanceFrequency + now.tv_nsec;
}

} // namespace

std::int64_t PerformanceCounter() noexcept {
  return MonotonicNanoseconds();
}

std::uint32_t MillisecondTickCount() noexcept {
  // Truncating to 32 bits makes the tick wrap every 2^32 milliseconds, about 49.7 days.
  return static_cast<std::uint32_t>(MonotonicNanoseconds() / kNanosecondsPerMillisecond);
}

} // namespace quorvan::system
