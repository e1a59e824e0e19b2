// TDate: a calendar date and time of day in whole seconds, either UTC or
// local time, with the current time, second arithmetic, local offsets from
// the time-zone rules, calendar functions and fixed-format texts.
//
// Arithmetic and comparison go through the second count since 1970 (the
// fields read as UTC, whatever the flag) in 32 bits, so they are meant for
// 1970-01-01 00:00:00 to 2038-01-19 03:14:07; outside it the count wraps.
//
// Thread-safety: a plain value. The registered texts are built during static
// initialisation; the time-zone functions read the process's TZ.
#pragma once

#include "Kestos/text/LocalizedText.h"
#include "Kestos/text/TString.h"

#include "quorvan/system/SystemTime.h"

#include <cstdint>

class TDate {
public:
  static const TLocalizedText sOsToday;
  static const TLocalizedText sOsYesterday;
  static const TLocalizedText sErrorInvalidDateFormat;

  // 1970-01-01 00:00:00 UTC.
  TDate() noexcept = default;
  TDate(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour,
        std::int32_t minute, std::int32_t second, bool utc) noexcept;

  std::int32_t GetYear() const noexcept { return mYear; }
  std::int32_t GetMonth() const noexcept { return mMonth; }
  std::int32_t GetDay() const noexcept { return mDay; }
  std::int32_t GetHour() const noexcept { return mHour; }
  std::int32_t GetMinute() const noexcept { return mMinute; }
  std::int32_t GetSecond() const noexcept { return mSecond; }
  bool IsUtc() const noexcept { return mUtc; }

  // No field is negative; nothing else is checked.
  bool IsValid() const noexcept;

  static TDate SNow(bool utc);
  // SNow with the time of day cleared.
  static TDate SToday(bool utc);
  // Sets the six fields to the current UTC time; the flag stays.
  void SetToNowUtc() noexcept;
  // time(): seconds since 1970.
  static std::int64_t SCurrentTime64() noexcept;

  // Seconds from 1970-01-01 00:00:00 to the fields read as UTC.
  std::int32_t ToUnixSeconds() const noexcept;
  static TDate SFromUnixSeconds(std::int32_t seconds, bool utc) noexcept;
  static TDate SFromUnixSecondsUtc(std::int32_t seconds) noexcept;

  // Seconds to add to UTC for local time at this date, by the zone's rules
  // for the year on the local clock: a UTC date is judged at its moment, a
  // local one by its wall-clock time (an hour shown twice counts as daylight
  // time). 0 when the zone cannot be read.
  std::int32_t LocalUtcOffsetSeconds() const;
  // For UTC dates: the same moment in local time, marked local.
  TDate ToLocal() const;

  // Same flag.
  TDate AddSeconds(std::int32_t seconds) const noexcept;
  // 86,400 seconds earlier.
  TDate Yesterday() const noexcept;
  // A copy at 00:00:00.
  TDate GetDate() const noexcept;
  void ClearTime() noexcept;

  // Two valid dates by their second counts (the flag is not compared); two
  // invalid dates are equal; a valid and an invalid one are not.
  bool operator==(const TDate& other) const noexcept;
  // By the second counts, valid or not.
  bool operator<(const TDate& other) const noexcept;
  bool operator>=(const TDate& other) const noexcept;

  // 0 "hh:mm:ss", 1 ctime text (local time zone), 2 "yyyy-mm-dd",
  // 3 "hhmmss", 4 "yyyy-mm-ddThh:mm:ss" and "Z" when UTC, 5 the same without
  // separators, 6 the relative text ("Today, hh:mm", "Yesterday, hh:mm" or
  // "dd.mm.yyyy, hh:mm"); any other code gives the empty text.
  TString ToString(int format) const;
  // "yyyy_mm_dd__hh_mm_ss".
  TString ToFileNameText() const;
  // ctime of the seconds in the local time zone without the newline; the
  // empty text for seconds before 1970.
  static TString SCTimeText(std::int32_t seconds);

  // Every fourth year; from 1582 on a century year only when divisible by
  // 400.
  static bool SIsLeapYear(std::int32_t year) noexcept;
  // 0 for a month outside 1-12.
  static std::int32_t SDaysInMonth(std::int32_t year, std::int32_t month) noexcept;
  // 1-based day of the year of the month's first day; -1 outside 1-12.
  static std::int32_t SDayOfYearOfMonthStart(std::int32_t year, std::int32_t month) noexcept;
  // Proleptic Gregorian, Monday = 0 to Sunday = 6.
  static std::int32_t SWeekdayOfJanuaryFirst(std::int32_t year) noexcept;
  // From SWeekdayOfJanuaryFirst and SDayOfYearOfMonthStart, Monday = 0.
  static std::int32_t SWeekdayOfMonthStart(std::int32_t year, std::int32_t month) noexcept;
  // The moment of a time-zone transition rule in the date's year, with the
  // date's flag. A rule without a year is recurring: the n-th (5 = last)
  // given weekday (Sunday = 0) of its month; a rule with a year names its
  // day, and its year is not used.
  static TDate STransitionDate(const TDate& date, const quorvan::system::SystemTime& rule) noexcept;

  // The fields with day of week and milliseconds 0; each field cut to 16
  // bits.
  quorvan::system::SystemTime ToSystemTime() const noexcept;
  // 1601-01-01 (0) when the fields are not a real moment from 1601 on.
  quorvan::system::FileTime ToFileTime() const noexcept;
  // Marked UTC; milliseconds are dropped.
  static TDate SFromSystemTime(const quorvan::system::SystemTime& time) noexcept;
  // Marked UTC; the invalid date (every field -1) for 2^63 intervals and more.
  static TDate SFromFileTime(const quorvan::system::FileTime& time) noexcept;

private:
  std::int32_t mYear = 1970;
  std::int32_t mMonth = 1;
  std::int32_t mDay = 1;
  std::int32_t mHour = 0;
  std::int32_t mMinute = 0;
  std::int32_t mSecond = 0;
  bool mUtc = true;
};
