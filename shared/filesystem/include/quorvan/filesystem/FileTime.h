//===- FileTime.h - Modification times of the layer -------------*- C++ -*-===//
//
// A file time counts 100-nanosecond ticks since 1970-01-01 00:00 UTC in a
// signed 64-bit number. The disk keeps whole seconds.
//
// Thread-safety: plain values.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_FILE_TIME_H
#define QUORVAN_FILESYSTEM_FILE_TIME_H

#include <chrono>
#include <cstdint>
#include <ratio>

namespace quorvan::filesystem {

using file_time_duration = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
using file_time = std::chrono::time_point<std::chrono::system_clock, file_time_duration>;

inline constexpr std::int64_t kFileTimeTicksPerSecond = 10'000'000;

} // namespace quorvan::filesystem

#endif // QUORVAN_FILESYSTEM_FILE_TIME_H
