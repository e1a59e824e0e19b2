// Calendar time as Windows hands it out: SYSTEMTIME fields, FILETIME
// intervals and the system clock in UTC, with the proleptic Gregorian
// arithmetic under their conversions, and the C library's ctime text.
//
// Thread-safety: no state; any thread. CTimeText reads the process's time
// zone (TZ).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvan::system {

// SYSTEMTIME: day of week Sunday = 0.
struct SystemTime {
  std::uint16_t year = 0;
  std::uint16_t month = 0;
  std::uint16_t dayOfWeek = 0;
  std::uint16_t day = 0;
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  std::uint16_t milliseconds = 0;

  bool operator==(const SystemTime&) const = default;
};

// FILETIME: 100-nanosecond intervals since 1601-01-01 00:00:00 UTC.
struct FileTime {
  std::uint64_t intervals = 0;

  bool operator==(const FileTime&) const = default;
};

// FILETIME intervals per second, and the intervals from 1601 to 1970.
inline constexpr std::uint64_t kFileTimeIntervalsPerSecond = 10'000'000;
inline constexpr std::uint64_t kFileTimeUnixEpoch = 116'444'736'000'000'000;

// The current UTC time from the real-time clock (GetSystemTime).
SystemTime CurrentSystemTime() noexcept;

// The UTC moment of the seconds since 1970, with its day of week and no
// milliseconds. Years past 65535 do not fit the field.
SystemTime SystemTimeFromUnixSeconds(std::int64_t seconds) noexcept;

// False (and the result untouched) unless the fields are a real moment
// between 1601 and 30827: month 1-12, day within the month, hour < 24,
// minute and second < 60, milliseconds < 1000. The day of week is ignored.
bool SystemTimeToFileTime(const SystemTime& time, FileTime& result) noexcept;
// False (and the result untouched) for 2^63 intervals and more.
bool FileTimeToSystemTime(FileTime time, SystemTime& result) noexcept;

// Days from 1970-01-01 to the date in the proleptic Gregorian calendar.
// Months outside 1-12 carry into the year and days outside the month into
// the neighbouring months, so every input has an answer.
std::int64_t DaysFromCivil(std::int32_t year, std::int32_t month, std::int32_t day) noexcept;

struct CivilDate {
  std::int64_t year = 1970;
  int month = 1;
  int day = 1;
  // Sunday = 0.
  int dayOfWeek = 4;
};

// The inverse of DaysFromCivil.
CivilDate CivilFromDays(std::int64_t days) noexcept;

// ctime_r of the seconds since 1970 in the local time zone, without its
// final newline ("Thu Jan  1 01:00:00 1970"); nothing when the C library
// cannot show the moment.
std::optional<std::string> CTimeText(std::int64_t seconds);

} // namespace quorvan::system
