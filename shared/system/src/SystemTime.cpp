/*
 * Converts between Unix seconds, broken-down SystemTime values in the proleptic Gregorian
 * calendar, and FileTime counts of intervals since 1601-01-01. DaysFromCivil and CivilFromDays are
 * the day-number core, counting days from 1970-01-01 with floor division so that earlier dates
 * work. FromSeconds splits seconds into a day and a time of day on top of them. The FileTime
 * conversions shift by the 1601 epoch, and SystemTimeToFileTime first rejects fields outside their
 * ranges. CTimeText formats seconds through the C library in the local zone.
 */
#include "quorvan/system/SystemTime.h"

#include <time.h>
#include <algorithm>

namespace quorvan::system {

namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::int64_t kDaysPer400Years = 146'097;
constexpr std::int64_t kDaysPer100Years = 36'524;
constexpr std::int64_t kDaysPer4Years = 1'461;
// Days from 0001-01-01 to 1970-01-01.
constexpr std::int64_t kDaysBefore1970 = 719'162;
constexpr std::uint64_t kIntervalsPerMillisecond = 10'000;
// 1601-01-01, in days from 1970.
constexpr std::int64_t kFirstFileTimeDay = -134'774;

constexpr int kMonthStart[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// Rounds toward negative infinity: FloorDiv(-1, 4) is -1, where plain division gives 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

bool IsGregorianLeap(std::int64_t year) noexcept {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// month is 1 to 12. December is handled apart because kMonthStart has no thirteenth entry.
// February is 59 - 31 = 28 days, plus one in leap years.
int DaysInMonth(std::int64_t year, int month) noexcept {
  if (month == 12)
    return 31;
  int days = kMonthStart[month] - kMonthStart[month - 1];
  return (month == 2 && IsGregorianLeap(year)) ? days + 1 : days;
}

// Days from 0001-01-01 to 1 January of the year.
std::int64_t DaysBeforeYear(std::int64_t year) noexcept {
  // Counts y full years plus their leap days. For year 2001: 365 * 2000 + 500 - 20 + 5 = 730485,
  // and subtracting kDaysBefore1970 gives 11323, the day number of 2001-01-01.
  std::int64_t y = year - 1;
  return 365 * y + FloorDiv(y, 4) - FloorDiv(y, 100) + FloorDiv(y, 400);
}

bool IsRealMoment(const SystemTime& t) noexcept {
  // Years 1601 to 30827 only, and second 60 is rejected.
  return t.year >= 1601 && t.year <= 30827 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
         t.day <= DaysInMonth(t.year, t.month) && t.hour < 24 && t.minute < 60 && t.second < 60 &&
         t.milliseconds < 1000;
}

SystemTime FromSeconds(std::int64_t seconds, int milliseconds) noexcept {
  // ofDay stays in 0..86399 for negative seconds too: -1 gives day -1 and ofDay 86399, which is
  // 1969-12-31 23:59:59.
  std::int64_t days = FloorDiv(seconds, kSecondsPerDay);
  std::int64_t ofDay = seconds - days * kSecondsPerDay;
  CivilDate date = CivilFromDays(days);
  SystemTime t;
  t.year = static_cast<std::uint16_t>(date.year);
  t.month = static_cast<std::uint16_t>(date.month);
  t.dayOfWeek = static_cast<std::uint16_t>(date.dayOfWeek);
  t.day = static_cast<std::uint16_t>(date.day);
  t.hour = static_cast<std::uint16_t>(ofDay / 3600);
  t.minute = static_cast<std::uint16_t>(ofDay / 60 % 60);
  t.second = static_cast<std::uint16_t>(ofDay % 60);
  t.milliseconds = static_cast<std::uint16_t>(milliseconds);
  return t;
}

} // namespace

std::int64_t DaysFromCivil(std::int32_t year, std::int32_t month, std::int32_t day) noexcept {
  std::int64_t monthIndex = static_cast<std::int64_t>(month) - 1;
  // Out-of-range months carry into the year: month 13 of 2023 gives carry 1 and January 2024, and
  // month 0 gives December of the year before.
  std::int64_t carry = FloorDiv(monthIndex, 12);
  std::int64_t y = year + carry;
  auto m = static_cast<int>(monthIndex - carry * 12);
  // m is zero-based here, so the leap day is added from March onward.
  std::int64_t leapDay = (m >= 2 && IsGregorianLeap(y)) ? 1 : 0;
  return DaysBeforeYear(y) - kDaysBefore1970 + kMonthStart[m] + leapDay + day - 1;
}

CivilDate CivilFromDays(std::int64_t days) noexcept {
  // n is days since 0001-01-01. Worked through for days = 0: n = 719162, 4 cycles leave 134774 and
  // year 1601; 3 centuries leave 25202; 17 groups leave 365; 1 year leaves 0. The year is 1601 +
  // 300 + 68 + 1 = 1970, and n = 0 is January 1.
  std::int64_t n = days + kDaysBefore1970;
  std::int64_t cycles = FloorDiv(n, kDaysPer400Years);
  n -= cycles * kDaysPer400Years;
  std::int64_t year = 1 + 400 * cycles;
  // The last century of a cycle and the last year of a four-year group are a
  // day longer, so their final day would count as the next one.
  std::int64_t centuries = std::min<std::int64_t>(n / kDaysPer100Years, 3);
  n -= centuries * kDaysPer100Years;
  std::int64_t groups = n / kDaysPer4Years;
  n -= groups * kDaysPer4Years;
  std::int64_t years = std::min<std::int64_t>(n / 365, 3);
  n -= years * 365;
  year += 100 * centuries + 4 * groups + years;

  CivilDate date;
  date.year = year;
  int month = 12;
  auto monthStart = [&](int m) {
    return kMonthStart[m - 1] + ((m > 2 && IsGregorianLeap(year)) ? 1 : 0);
  };
  // Searches down from December for the first month starting at or before n, with the leap day
  // counted from March.
  while (n < monthStart(month))
    --month;
  date.month = month;
  date.day = static_cast<int>(n - monthStart(month)) + 1;
  // 1970-01-01 was a Thursday.
  date.dayOfWeek = static_cast<int>(days - FloorDiv(days + 4, 7) * 7 + 4);
  return date;
}

SystemTime CurrentSystemTime() noexcept {
  timespec now{};
  // Cannot fail for CLOCK_REALTIME with a valid pointer.
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Nanoseconds are truncated to whole milliseconds.
  return FromSeconds(now.tv_sec, static_cast<int>(now.tv_nsec / 1'000'000));
}

SystemTime SystemTimeFromUnixSeconds(std::int64_t seconds) noexcept {
  return FromSeconds(seconds, 0);
}

bool SystemTimeToFileTime(const SystemTime& time, FileTime& result) noexcept {
  if (!IsRealMoment(time))
    return false;
  std::int64_t days = DaysFromCivil(time.year, time.month, time.day);
  std::int64_t seconds = days * kSecondsPerDay + time.hour * 3600 + time.minute * 60 + time.second;
  // Seconds since 1601-01-01. This is never negative, since IsRealMoment demands year 1601 or
  // later.
  auto sinceFirstDay = static_cast<std::uint64_t>(seconds - kFirstFileTimeDay * kSecondsPerDay);
  result.intervals =
      sinceFirstDay * kFileTimeIntervalsPerSecond + time.milliseconds * kIntervalsPerMillisecond;
  return true;
}

bool FileTimeToSystemTime(FileTime time, SystemTime& result) noexcept {
  // Counts with the top bit set are rejected, so the count fits a signed 64-bit value.
  if (time.intervals >> 63)
    return false;
  auto seconds = static_cast<std::int64_t>(time.intervals / kFileTimeIntervalsPerSecond);
  auto milliseconds =
      static_cast<int>(time.intervals % kFileTimeIntervalsPerSecond / kIntervalsPerMillisecond);
  result = FromSeconds(seconds + kFirstFileTimeDay * kSecondsPerDay, milliseconds);
  return true;
}

std::optional<std::string> CTimeText(std::int64_t seconds) {
  auto moment = static_cast<time_t>(seconds);
  // Large enough for any year the C library prints.
  char text[64];
  // ctime_r itself does not look at TZ again once the zone is loaded.
  ::tzset();
  if (!::ctime_r(&moment, text))
    return std::nullopt;
  // ctime_r ends its text with a newline, which is stripped here.
  std::string result(text);
  if (!result.empty() && result.back() == '\n')
    result.pop_back();
  return result;
}

} // namespace quorvan::system
