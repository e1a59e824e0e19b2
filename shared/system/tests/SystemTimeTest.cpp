/*
 * Tests the conversions between day counts from 1970, calendar fields, file-time intervals counted
 * from 1601 and Unix seconds, against std::chrono and hand-worked values. Fields fills a
 * SystemTime but sets no weekday, so tests that compare whole structs set dayOfWeek themselves.
 * Fields that name no real moment must be refused with the output left as it was. Text and clock
 * results are checked against the C time library, with TZ set for one scope.
 */
#include "quorvan/system/SystemTime.h"

#include "quorvan/testing/ScopedTimeZone.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

namespace quorvan::system {
namespace {

SystemTime Fields(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                  int milliseconds = 0) {
  SystemTime t;
  t.year = static_cast<std::uint16_t>(year);
  t.month = static_cast<std::uint16_t>(month);
  t.day = static_cast<std::uint16_t>(day);
  t.hour = static_cast<std::uint16_t>(hour);
  t.minute = static_cast<std::uint16_t>(minute);
  t.second = static_cast<std::uint16_t>(second);
  t.milliseconds = static_cast<std::uint16_t>(milliseconds);
  return t;
}

TEST(SystemTimeTest, CivilDaysAgreeWithTheStandardCalendar) {
  using namespace std::chrono;
  // Every 37th day over some 4,400 years on both sides of 1970.
  for (std::int64_t days = -800'000; days <= 800'000; days += 37) {
    year_month_day expected{sys_days{std::chrono::days{days}}};
    CivilDate date = CivilFromDays(days);
    ASSERT_EQ(static_cast<int>(expected.year()), date.year) << days;
    ASSERT_EQ(static_cast<unsigned>(expected.month()), static_cast<unsigned>(date.month)) << days;
    ASSERT_EQ(static_cast<unsigned>(expected.day()), static_cast<unsigned>(date.day)) << days;
    ASSERT_EQ(weekday{sys_days{std::chrono::days{days}}}.c_encoding(),
              static_cast<unsigned>(date.dayOfWeek))
        << days;
    ASSERT_EQ(days, DaysFromCivil(static_cast<std::int32_t>(date.year), date.month, date.day));
  }
}

TEST(SystemTimeTest, DaysFromCivilCarriesMonthsAndDays) {
  struct Case {
    int year, month, day;
    std::int64_t expected;
  } cases[] = {
      {1970, 1, 1, 0},        {1969, 12, 31, -1},     {2000, 3, 1, 11'017},
      {2038, 1, 19, 24'855},  {1601, 1, 1, -134'774}, {2024, 13, 1, 20'089}, // 2025-01-01
      {2024, 0, 1, 19'692},                                                  // 2023-12-01
      {2024, 3, 0, 19'782},                                                  // 2024-02-29
      {2024, -11, 1, 19'358},                                                // 2023-01-01
  };
  // Months outside 1..12 shift whole years and day 0 steps back into the previous month; month −11
  // of 2024 is twelve months before its January.
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, DaysFromCivil(c.year, c.month, c.day))
        << c.year << "-" << c.month << "-" << c.day;
}

TEST(SystemTimeTest, FileTimesOfRealMoments) {
  FileTime time;
  ASSERT_TRUE(SystemTimeToFileTime(Fields(1601, 1, 1), time));
  EXPECT_EQ(0u, time.intervals);
  ASSERT_TRUE(SystemTimeToFileTime(Fields(1970, 1, 1), time));
  EXPECT_EQ(kFileTimeUnixEpoch, time.intervals);
  ASSERT_TRUE(SystemTimeToFileTime(Fields(1970, 1, 1, 0, 0, 1, 250), time));
  // 1.25 seconds is 12,500,000 intervals, so one second holds ten million.
  EXPECT_EQ(kFileTimeUnixEpoch + 12'500'000, time.intervals);

  SystemTime back;
  ASSERT_TRUE(SystemTimeToFileTime(Fields(2024, 2, 29, 23, 59, 58, 999), time));
  ASSERT_TRUE(FileTimeToSystemTime(time, back));
  SystemTime expected = Fields(2024, 2, 29, 23, 59, 58, 999);
  expected.dayOfWeek = 4; // a Thursday
  EXPECT_EQ(expected, back);

  ASSERT_TRUE(SystemTimeToFileTime(Fields(30827, 12, 31, 23, 59, 59, 999), time));
  ASSERT_TRUE(FileTimeToSystemTime(time, back));
  EXPECT_EQ(30827, back.year);
}

TEST(SystemTimeTest, UnixSecondsGiveTheUtcMomentWithItsWeekday) {
  SystemTime expected = Fields(1969, 12, 31, 23, 59, 59);
  expected.dayOfWeek = 3; // a Wednesday
  EXPECT_EQ(expected, SystemTimeFromUnixSeconds(-1));
  expected = Fields(2024, 3, 31, 1, 0, 0);
  expected.dayOfWeek = 0;
  // 1,711,846,800 seconds is 19,813 days and 3,600 seconds: 01:00 on a Sunday, weekday 0.
  EXPECT_EQ(expected, SystemTimeFromUnixSeconds(1'711'846'800));
}

TEST(SystemTimeTest, RefusesFieldsThatAreNoMoment) {
  // 1600 and 30828 lie outside the accepted years, 1900 is a century year not divisible by 400 and
  // so not a leap year, and each other case puts one field one past its range.
  const SystemTime refused[] = {
      Fields(1600, 12, 31),      Fields(30828, 1, 1),          Fields(2023, 2, 29),
      Fields(1900, 2, 29),       Fields(2024, 0, 1),           Fields(2024, 13, 1),
      Fields(2024, 4, 31),       Fields(2024, 1, 0),           Fields(2024, 1, 1, 24),
      Fields(2024, 1, 1, 0, 60), Fields(2024, 1, 1, 0, 0, 60), Fields(2024, 1, 1, 0, 0, 0, 1000),
  };
  for (const SystemTime& t : refused) {
    FileTime time{42};
    EXPECT_FALSE(SystemTimeToFileTime(t, time))
        << t.year << "-" << t.month << "-" << t.day << " " << t.hour << ":" << t.minute;
    EXPECT_EQ(42u, time.intervals);
  }
  FileTime leap;
  // 2000 is divisible by 400, so its February 29 exists.
  EXPECT_TRUE(SystemTimeToFileTime(Fields(2000, 2, 29), leap));

  SystemTime untouched = Fields(1999, 9, 9);
  // 2^63 intervals is about 29,227 years after 1601, past the last accepted moment.
  EXPECT_FALSE(FileTimeToSystemTime(FileTime{std::uint64_t{1} << 63}, untouched));
  EXPECT_EQ(Fields(1999, 9, 9), untouched);
}

TEST(SystemTimeTest, CurrentSystemTimeIsTheRealTimeClockInUtc) {
  std::time_t before = std::time(nullptr);
  SystemTime now = CurrentSystemTime();
  std::time_t after = std::time(nullptr);
  FileTime time;
  ASSERT_TRUE(SystemTimeToFileTime(now, time));
  // Integer division drops the fraction of a second, so the result falls between the two std::time
  // readings around the call.
  auto seconds = static_cast<std::int64_t>((time.intervals - kFileTimeUnixEpoch) /
                                           kFileTimeIntervalsPerSecond);
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
  EXPECT_EQ(
      static_cast<unsigned>(CivilFromDays(DaysFromCivil(now.year, now.month, now.day)).dayOfWeek),
      now.dayOfWeek);
}

TEST(SystemTimeTest, CTimeTextFollowsTzWithoutNewline) {
  {
    ScopedTimeZone zone("UTC");
    // The day is padded to two places with a space, and the text ends without the newline that
    // std::ctime adds.
    EXPECT_EQ("Thu Jan  1 00:00:00 1970", CTimeText(0));
    EXPECT_EQ("Tue Jan 19 03:14:07 2038", CTimeText(2'147'483'647));
  }
  ScopedTimeZone zone("Europe/Berlin");
  EXPECT_EQ("Thu Jan  1 01:00:00 1970", CTimeText(0));
  // 1,719,835,200 is 2024-07-01 12:00 UTC; Berlin is two hours ahead in summer, against one hour
  // in January 1970.
  EXPECT_EQ("Mon Jul  1 14:00:00 2024", CTimeText(1'719'835'200));
}

} // namespace
} // namespace quorvan::system
