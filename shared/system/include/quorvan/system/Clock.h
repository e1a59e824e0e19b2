// The monotonic clocks that stand in for the Windows performance counter and
// the multimedia millisecond tick (timeGetTime).
//
// Thread-safety: no state; any thread.
#pragma once

#include <cstdint>

namespace quorvan::system {

// Counts of the performance counter per second: it counts nanoseconds.
inline constexpr std::int64_t kPerformanceFrequency = 1'000'000'000;

// CLOCK_MONOTONIC in nanoseconds.
std::int64_t PerformanceCounter() noexcept;

// CLOCK_MONOTONIC in milliseconds, cut to 32 bits: it wraps every 49.7 days.
std::uint32_t MillisecondTickCount() noexcept;

} // namespace quorvan::system
