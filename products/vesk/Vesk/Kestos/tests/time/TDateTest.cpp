/*
 * Tests for TDate, six integer fields plus a UTC flag. The tests cover text forms, Unix second
 * counts and their inverse, comparison, validity, day arithmetic, leap years, month tables and
 * weekdays, and daylight-saving transition dates. They also cover UTC offsets under explicit zone
 * rules and under the system zone data, clock readings, ctime and relative texts, registered
 * texts, and SYSTEMTIME and FILETIME conversion. Show prints the fields directly, so expectations
 * do not depend on ToString. Zone-dependent tests set TZ through ScopedTimeZone; those that read
 * the clock retry when a second or day boundary falls in between.
 */
#include "Kestos/time/TDate.h"

#include "quorvan/testing/ScopedTimeZone.h"
#include "time/TDateInternal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <ctime>
#include <string>

namespace {

using quorvan::system::FileTime;
using quorvan::system::SystemTime;
using quorvan::system::TimeZoneInformation;

std::string Text(const TString& text) {
  return text.ToUtf8String();
}

// "yyyy-mm-dd hh:mm:ss" and "Z" for UTC.
std::string Show(const TDate& d) {
  // 96 bytes hold six ints of any width with their separators.
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d%s", d.GetYear(), d.GetMonth(),
                d.GetDay(), d.GetHour(), d.GetMinute(), d.GetSecond(), d.IsUtc() ? "Z" : "");
  return text;
}

// Builds a transition rule in SYSTEMTIME form: weekday 0 is Sunday, day is the week number with 5
// meaning the last, and year 0 marks a rule that repeats every year.
SystemTime Rule(int month, int dayOfWeek, int day, int hour, int year = 0) {
  SystemTime rule;
  rule.year = static_cast<std::uint16_t>(year);
  rule.month = static_cast<std::uint16_t>(month);
  rule.dayOfWeek = static_cast<std::uint16_t>(dayOfWeek);
  rule.day = static_cast<std::uint16_t>(day);
  rule.hour = static_cast<std::uint16_t>(hour);
  return rule;
}

// Every field -1; used as the invalid date throughout.
const TDate kInvalid(-1, -1, -1, -1, -1, -1, true);

//===----------------------------------------------------------------------===//
// Fields, texts and second counts
//===----------------------------------------------------------------------===//

TEST(TDateTest, DefaultIsTheUnixEpochInUtc) {
  TDate epoch;
  EXPECT_EQ("1970-01-01 00:00:00Z", Show(epoch));
  EXPECT_EQ(0, epoch.ToUnixSeconds());
  EXPECT_TRUE(epoch.IsValid());
}

TEST(TDateTest, ToStringForms) {
  // Same fields, different flag: in the ISO forms only the Z suffix differs.
  const TDate utc(2024, 2, 29, 9, 5, 3, true);
  const TDate local(2024, 2, 29, 9, 5, 3, false);
  struct Case {
    const TDate& date;
    int format;
    const char* expected;
  } cases[] = {
      {utc, 0, "09:05:03"},
      {utc, 2, "2024-02-29"},
      {utc, 3, "090503"},
      {utc, 4, "2024-02-29T09:05:03Z"},
      {utc, 5, "20240229T090503Z"},
      {local, 4, "2024-02-29T09:05:03"},
      {local, 5, "20240229T090503"},
      {utc, 7, ""},
      {utc, -1, ""},
      {TDate(), 4, "1970-01-01T00:00:00Z"},
      {TDate(), 5, "19700101T000000Z"},
      {TDate(7, 1, 2, 0, 0, 0, true), 2, "0007-01-02"},
      {kInvalid, 4, "-001--1--1T-1:-1:-1Z"},
  };
  // Format 0 is the time, 2 the date, 3 the compact time, 4 ISO and 5 compact ISO; formats 7 and
  // -1 give empty text, and negative fields print as signed numbers.
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, Text(c.date.ToString(c.format))) << Show(c.date) << " " << c.format;
  EXPECT_EQ("2024_02_29__09_05_03", Text(utc.ToFileNameText()));
  // Years below 1000 are zero-padded to four digits.
  EXPECT_EQ("0999_12_31__23_59_59", Text(TDate(999, 12, 31, 23, 59, 59, false).ToFileNameText()));
}

TEST(TDateTest, SecondCountsAndTheirInverse) {
  struct Case {
    TDate date;
    std::int32_t seconds;
  } cases[] = {
      {TDate(1970, 1, 1, 0, 0, 0, true), 0},
      {TDate(2000, 1, 1, 0, 0, 0, true), 946'684'800},
      {TDate(2024, 2, 29, 23, 59, 59, true), 1'709'251'199},
      {TDate(2038, 1, 19, 3, 14, 7, true), INT32_MAX},
      {TDate(1969, 12, 31, 23, 59, 59, true), -1},
      {TDate(1901, 12, 13, 20, 45, 52, true), INT32_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.seconds, c.date.ToUnixSeconds()) << Show(c.date);
    // Each count also converts back to the same fields, marked UTC.
    EXPECT_EQ(Show(c.date), Show(TDate::SFromUnixSecondsUtc(c.seconds))) << c.seconds;
  }
  // The flag takes no part in the count and comes from the argument.
  EXPECT_EQ(946'684'800, TDate(2000, 1, 1, 0, 0, 0, false).ToUnixSeconds());
  EXPECT_EQ("2000-01-01 00:00:00", Show(TDate::SFromUnixSeconds(946'684'800, false)));
  // Past 2038 the count wraps instead of failing.
  EXPECT_EQ(INT32_MIN, TDate(2038, 1, 19, 3, 14, 8, true).ToUnixSeconds());
}

TEST(TDateTest, ComparisonsGoThroughSecondCounts) {
  const TDate utc(2024, 5, 1, 12, 0, 0, true);
  const TDate local(2024, 5, 1, 12, 0, 0, false);
  const TDate later(2024, 5, 1, 12, 0, 1, true);
  // Equal because only the second counts are compared, so the flag does not matter.
  EXPECT_TRUE(utc == local);
  // Invalid dates compare equal to each other but never to a valid one, in either order.
  EXPECT_TRUE(kInvalid == TDate(2024, -1, 1, 0, 0, 0, true));
  EXPECT_FALSE(utc == kInvalid);
  EXPECT_FALSE(kInvalid == utc);
  EXPECT_FALSE(utc == later);
  EXPECT_TRUE(utc < later);
  EXPECT_FALSE(later < utc);
  EXPECT_TRUE(later >= utc);
  // Ordering uses the counts too, so a local date and a UTC date with the same fields are neither
  // less nor greater.
  EXPECT_TRUE(utc >= local);
  EXPECT_FALSE(utc < local);

  TDate copy;
  copy = local;
  EXPECT_EQ(Show(local), Show(copy));
}

TEST(TDateTest, ValidityIsOnlyTheSignOfEachField) {
  // Out-of-range positive fields such as month 13 still count as valid; only a negative field
  // makes a date invalid.
  EXPECT_TRUE(TDate(2024, 13, 40, 25, 61, 61, true).IsValid());
  EXPECT_TRUE(TDate(0, 0, 0, 0, 0, 0, false).IsValid());
  const TDate negatives[] = {
      TDate(-1, 1, 1, 0, 0, 0, true),    TDate(2024, -1, 1, 0, 0, 0, true),
      TDate(2024, 1, -1, 0, 0, 0, true), TDate(2024, 1, 1, -1, 0, 0, true),
      TDate(2024, 1, 1, 0, -1, 0, true), TDate(2024, 1, 1, 0, 0, -1, true),
  };
  for (const TDate& d : negatives)
    EXPECT_FALSE(d.IsValid()) << Show(d);
}

TEST(TDateTest, ArithmeticKeepsTheFlag) {
  // Yesterday steps back one day and keeps the time: 2024 has 29 February, while 2023 ends
  // February on the 28th.
  EXPECT_EQ("2024-02-29 00:30:00", Show(TDate(2024, 3, 1, 0, 30, 0, false).Yesterday()));
  EXPECT_EQ("2023-02-28 00:30:00Z", Show(TDate(2023, 3, 1, 0, 30, 0, true).Yesterday()));
  // AddSeconds rolls over day, month and year and keeps the flag.
  EXPECT_EQ("2024-01-01 00:30:00Z", Show(TDate(2023, 12, 31, 23, 30, 0, true).AddSeconds(3600)));
  EXPECT_EQ("2023-12-31 23:30:00", Show(TDate(2024, 1, 1, 0, 30, 0, false).AddSeconds(-3600)));
  // Fields beyond their range count on in the second count.
  EXPECT_EQ("2024-03-01 00:00:00Z", Show(TDate(2024, 2, 30, 0, 0, 0, true).AddSeconds(0)));

  TDate date(2024, 7, 8, 13, 14, 15, false);
  // GetDate returns a copy set to midnight and leaves the date itself alone; ClearTime changes it
  // in place.
  EXPECT_EQ("2024-07-08 00:00:00", Show(date.GetDate()));
  EXPECT_EQ("2024-07-08 13:14:15", Show(date));
  date.ClearTime();
  EXPECT_EQ("2024-07-08 00:00:00", Show(date));
}

//===----------------------------------------------------------------------===//
// Calendar
//===----------------------------------------------------------------------===//

TEST(TDateTest, LeapYearsFollowJulianThenGregorianRules) {
  struct Case {
    int year;
    bool leap;
  } cases[] = {{1500, true}, {1580, true},  {1600, true}, {1700, false}, {1900, false},
               {2000, true}, {2023, false}, {2024, true}, {2100, false}, {2400, true}};
  for (const Case& c : cases)
    EXPECT_EQ(c.leap, TDate::SIsLeapYear(c.year)) << c.year;
}

TEST(TDateTest, MonthLengthsAndStarts) {
  const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Day of the year on which each month starts in a common year, with 1 January as day 1; a leap
  // year adds one from March on.
  const int starts[] = {1, 32, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};
  for (int month = 1; month <= 12; ++month) {
    int leapDay = month > 2 ? 1 : 0;
    EXPECT_EQ(lengths[month - 1], TDate::SDaysInMonth(2023, month)) << month;
    EXPECT_EQ(lengths[month - 1] + (month == 2 ? 1 : 0), TDate::SDaysInMonth(2024, month)) << month;
    EXPECT_EQ(starts[month - 1], TDate::SDayOfYearOfMonthStart(1900, month)) << month;
    EXPECT_EQ(starts[month - 1] + leapDay, TDate::SDayOfYearOfMonthStart(2000, month)) << month;
    EXPECT_EQ(starts[month - 1] + leapDay, TDate::SDayOfYearOfMonthStart(1500, month)) << month;
  }
  EXPECT_EQ(28, TDate::SDaysInMonth(1900, 2));
  EXPECT_EQ(29, TDate::SDaysInMonth(2000, 2));
  // Out-of-range months give 0 days and a start of -1.
  for (int month : {0, 13, -1}) {
    EXPECT_EQ(0, TDate::SDaysInMonth(2024, month)) << month;
    EXPECT_EQ(-1, TDate::SDayOfYearOfMonthStart(2024, month)) << month;
  }
}

TEST(TDateTest, WeekdaysMondayFirst) {
  // Weekdays count Monday as 0, so Saturday 2000-01-01 gives 5.
  EXPECT_EQ(5, TDate::SWeekdayOfJanuaryFirst(2000));
  EXPECT_EQ(0, TDate::SWeekdayOfJanuaryFirst(1900));
  EXPECT_EQ(0, TDate::SWeekdayOfJanuaryFirst(2024));
  EXPECT_EQ(4, TDate::SWeekdayOfMonthStart(2024, 3));
  EXPECT_EQ(3, TDate::SWeekdayOfMonthStart(1970, 1));

  // Against the standard proleptic Gregorian calendar.
  using namespace std::chrono;
  for (int y = -400; y <= 3000; ++y) {
    // iso_encoding runs from Monday 1 to Sunday 7; subtracting one gives TDate's Monday-0 count.
    unsigned expected = weekday{sys_days{year{y} / January / 1}}.iso_encoding() - 1;
    ASSERT_EQ(static_cast<int>(expected), TDate::SWeekdayOfJanuaryFirst(y)) << y;
    // Month starts are compared only from 1582, because earlier leap years follow a different
    // rule; 1 January matches for every year in the range.
    if (y < 1582)
      continue;
    for (unsigned m = 1; m <= 12; ++m) {
      unsigned start = weekday{sys_days{year{y} / month{m} / 1}}.iso_encoding() - 1;
      ASSERT_EQ(static_cast<int>(start), TDate::SWeekdayOfMonthStart(y, static_cast<int>(m)))
          << y << "-" << m;
    }
  }
  // 1500 is a leap year here, so March starts a day later than in the
  // Gregorian reckoning of its 1 January.
  unsigned gregorianMarch = weekday{sys_days{year{1500} / March / 1}}.iso_encoding() - 1;
  EXPECT_EQ(static_cast<int>((gregorianMarch + 1) % 7), TDate::SWeekdayOfMonthStart(1500, 3));
}

TEST(TDateTest, TransitionDatesOfRules) {
  const TDate in2024(2024, 6, 1, 12, 0, 0, false);
  const TDate in2023(2023, 6, 1, 12, 0, 0, true);
  struct Case {
    const TDate& date;
    SystemTime rule;
    const char* expected;
  } cases[] = {
      // The last Sunday of March at 02:00.
      {in2024, Rule(3, 0, 5, 2), "2024-03-31 02:00:00"},
      {in2023, Rule(3, 0, 5, 2), "2023-03-26 02:00:00Z"},
      // The second Sunday of March, the first Sunday of November.
      {in2024, Rule(3, 0, 2, 2), "2024-03-10 02:00:00"},
      {in2024, Rule(11, 0, 1, 2), "2024-11-03 02:00:00"},
      // The first Friday of a month that starts on a Friday.
      {in2024, Rule(3, 5, 1, 0), "2024-03-01 00:00:00"},
      // The last Thursday of February: the 29th in 2024, the 23rd in 2023.
      {in2024, Rule(2, 4, 5, 1), "2024-02-29 01:00:00"},
      {in2023, Rule(2, 4, 5, 1), "2023-02-23 01:00:00Z"},
      // A rule with a year names its day; the year itself is not used.
      {in2024, Rule(4, 3, 17, 4, 1999), "2024-04-17 04:00:00"},
  };
  // The result takes its year and UTC flag from the given date.
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, Show(TDate::STransitionDate(c.date, c.rule))) << c.expected;
}

//===----------------------------------------------------------------------===//
// Local offsets
//===----------------------------------------------------------------------===//

// Bias -60, daylight saving from the last Sunday of March 02:00 to the last
// Sunday of October 03:00.
TimeZoneInformation CentralEurope() {
  TimeZoneInformation zone;
  // Bias is in minutes with UTC = local + bias, so -60 is one hour ahead of UTC; in daylight time
  // daylightBias is added, giving 7200 seconds.
  zone.bias = -60;
  zone.standardBias = 0;
  zone.daylightBias = -60;
  zone.daylightDate = Rule(3, 0, 5, 2);
  zone.standardDate = Rule(10, 0, 5, 3);
  return zone;
}

std::int32_t OffsetIn(const TimeZoneInformation& zone, const TDate& date) {
  // Uses the zone passed in, not the process zone.
  return NDateDetail::SLocalUtcOffsetSeconds(date, zone);
}

TEST(TDateTest, OffsetsUnderZoneRules) {
  const TimeZoneInformation zone = CentralEurope();
  struct Case {
    TDate date;
    std::int32_t offset;
  } cases[] = {
      {TDate(2024, 7, 1, 12, 0, 0, true), 7200},
      {TDate(2024, 1, 15, 12, 0, 0, true), 3600},
      // Daylight saving starts at 01:00 UTC.
      {TDate(2024, 3, 31, 0, 30, 0, true), 3600},
      {TDate(2024, 3, 31, 1, 30, 0, true), 7200},
      // ... and ends at 01:00 UTC.
      {TDate(2024, 10, 27, 0, 30, 0, true), 7200},
      {TDate(2024, 10, 27, 1, 30, 0, true), 3600},
      // Local dates are judged by their wall-clock time; the hour that is
      // shown twice in October counts as daylight time.
      {TDate(2024, 3, 31, 1, 59, 59, false), 3600},
      {TDate(2024, 3, 31, 2, 0, 0, false), 7200},
      {TDate(2024, 10, 27, 2, 30, 0, false), 7200},
      {TDate(2024, 10, 27, 3, 0, 0, false), 3600},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.offset, OffsetIn(zone, c.date)) << Show(c.date);
}

TEST(TDateTest, OffsetsUnderZoneRulesAcrossTheNewYear) {
  // Bias -600, daylight saving from the first Sunday of October 02:00 to the
  // first Sunday of April 03:00.
  TimeZoneInformation zone;
  zone.bias = -600;
  zone.daylightBias = -60;
  zone.daylightDate = Rule(10, 0, 1, 2);
  zone.standardDate = Rule(4, 0, 1, 3);
  // The daylight period wraps over the new year, so January and December are 11 hours ahead and
  // July only 10.
  EXPECT_EQ(39'600, OffsetIn(zone, TDate(2024, 1, 10, 0, 0, 0, true)));
  EXPECT_EQ(36'000, OffsetIn(zone, TDate(2024, 7, 10, 0, 0, 0, true)));
  EXPECT_EQ(39'600, OffsetIn(zone, TDate(2024, 12, 10, 0, 0, 0, true)));
  // 2024-04-07 03:00 daylight time is 16:00 UTC the day before.
  EXPECT_EQ(39'600, OffsetIn(zone, TDate(2024, 4, 6, 15, 59, 59, true)));
  EXPECT_EQ(36'000, OffsetIn(zone, TDate(2024, 4, 6, 16, 0, 0, true)));

  // No daylight saving when either rule has no month.
  zone.standardDate.month = 0;
  EXPECT_EQ(36'000, OffsetIn(zone, TDate(2024, 1, 10, 0, 0, 0, true)));
}

// The offset the C library gives for the moment.
long SystemOffset(std::int32_t seconds) {
  std::time_t moment = seconds;
  std::tm local{};
  // localtime_r follows TZ as set by ScopedTimeZone; tm_gmtoff is the offset in seconds east of
  // UTC.
  localtime_r(&moment, &local);
  return local.tm_gmtoff;
}

TEST(TDateTest, UtcOffsetsMatchTheZoneData) {
  struct Case {
    const char* zone;
    int year;
  } cases[] = {
      {"Europe/Berlin", 2024},
      {"America/New_York", 2024},
      {"America/New_York", 2006},
      {"Australia/Sydney", 2024},
      {"Europe/Dublin", 2024},
      {"America/Argentina/Buenos_Aires", 2007},
      {"UTC", 2024},
      {"Asia/Kolkata", 2024},
  };
  for (const Case& c : cases) {
    ScopedTimeZone zone(c.zone);
    // The samples run from the last day of the year before to midday after it, so transitions near
    // either year end are covered.
    const std::int32_t start = TDate(c.year - 1, 12, 31, 0, 0, 0, true).ToUnixSeconds();
    const std::int32_t end = TDate(c.year + 1, 1, 1, 12, 0, 0, true).ToUnixSeconds();
    // Every 90 minutes: each transition has a sample in its first hour.
    for (std::int32_t t = start; t < end; t += 5400) {
      TDate utc = TDate::SFromUnixSecondsUtc(t);
      // The offset of each UTC sample must equal the C library's offset for that moment.
      ASSERT_EQ(SystemOffset(t), utc.LocalUtcOffsetSeconds()) << c.zone << " " << Show(utc);
      // Local wall-clock times away from the transitions, where they name
      // one moment.
      long offset = SystemOffset(t);
      // Local times within four hours of a change are skipped, since wall-clock times there can
      // name two moments or none.
      if (SystemOffset(t - 4 * 3600) != offset || SystemOffset(t + 4 * 3600) != offset)
        continue;
      // Makes the local wall-clock fields for t by adding the offset to the count.
      TDate local = TDate::SFromUnixSeconds(t + static_cast<std::int32_t>(offset), false);
      ASSERT_EQ(offset, local.LocalUtcOffsetSeconds()) << c.zone << " " << Show(local);
    }
  }
}

TEST(TDateTest, ToLocalAndNowFollowTz) {
  ScopedTimeZone zone("America/New_York");
  // New York is 4 hours behind UTC in July and 5 in January.
  EXPECT_EQ("2024-07-01 08:00:00", Show(TDate(2024, 7, 1, 12, 0, 0, true).ToLocal()));
  EXPECT_EQ("2024-01-01 07:00:00", Show(TDate(2024, 1, 1, 12, 0, 0, true).ToLocal()));
  EXPECT_EQ("2024-11-03 01:30:00", Show(TDate(2024, 11, 3, 5, 30, 0, true).ToLocal()));
  // 05:30 and 06:30 UTC on the fall-back day both show as 01:30, once in daylight time and once in
  // standard time.
  EXPECT_EQ("2024-11-03 01:30:00", Show(TDate(2024, 11, 3, 6, 30, 0, true).ToLocal()));
  // A local date's offset: its wall-clock time read in the zone.
  EXPECT_EQ(-14'400, TDate(2024, 7, 1, 12, 0, 0, false).LocalUtcOffsetSeconds());

  for (int attempt = 0; attempt < 3; ++attempt) {
    TDate utc = TDate::SNow(true);
    TDate local = TDate::SNow(false);
    // UTC is read before and after the local reading; equal readings mean all three fall in the
    // same second.
    TDate utcAgain = TDate::SNow(true);
    if (!(utc == utcAgain))
      continue; // the second changed in between
    EXPECT_TRUE(utc.IsUtc());
    EXPECT_FALSE(local.IsUtc());
    // The local reading's count minus the UTC reading's count equals the system offset at that
    // moment.
    EXPECT_EQ(SystemOffset(utc.ToUnixSeconds()), local.ToUnixSeconds() - utc.ToUnixSeconds());
    TDate today = TDate::SToday(false);
    // SToday(false) is the date of the local reading at midnight.
    EXPECT_EQ(Show(local.GetDate()), Show(today));
    return;
  }
  FAIL() << "the clock never held still for a second";
}

TEST(TDateTest, ZoneThatCannotBeReadGivesOffsetZero) {
  ScopedTimeZone zone("Europe/Berlin");
  EXPECT_EQ(0, kInvalid.LocalUtcOffsetSeconds());
  // Both the invalid date and a date in 1600 give an offset of 0.
  EXPECT_EQ(0, TDate(1600, 7, 1, 0, 0, 0, true).LocalUtcOffsetSeconds());
}

//===----------------------------------------------------------------------===//
// Current time, ctime and relative texts
//===----------------------------------------------------------------------===//

TEST(TDateTest, CurrentTimeReadings) {
  std::int64_t before = std::time(nullptr);
  TDate date(1999, 1, 1, 0, 0, 0, false);
  date.SetToNowUtc();
  std::int64_t now64 = TDate::SCurrentTime64();
  std::int64_t after = std::time(nullptr);
  // time() reads a coarse clock that can lag the fine one the date is read
  // from by a tick; bound the date by the fine clock.
  std::int64_t afterFine = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  EXPECT_FALSE(date.IsUtc());
  EXPECT_GE(date.ToUnixSeconds(), before);
  EXPECT_LE(date.ToUnixSeconds(), afterFine);
  EXPECT_GE(now64, before);
  EXPECT_LE(now64, after);
  // SToday(true) is the current UTC date at midnight.
  EXPECT_EQ(0, TDate::SToday(true).GetHour());
}

TEST(TDateTest, CTimeTextsInTheLocalZone) {
  {
    ScopedTimeZone zone("UTC");
    EXPECT_EQ("Thu Jan  1 00:00:00 1970", Text(TDate().ToString(1)));
    // Format 1 gives the C ctime text without its newline.
    EXPECT_EQ("Thu Feb 29 09:05:03 2024", Text(TDate(2024, 2, 29, 9, 5, 3, true).ToString(1)));
  }
  ScopedTimeZone zone("Europe/Berlin");
  // Count 0 reads as 01:00 in Berlin, which is one hour ahead of UTC in winter.
  EXPECT_EQ("Thu Jan  1 01:00:00 1970", Text(TDate::SCTimeText(0)));
  // The count of a local date is still read as UTC.
  EXPECT_EQ("Thu Jan  1 01:00:00 1970", Text(TDate(1970, 1, 1, 0, 0, 0, false).ToString(1)));
  // A negative count and the invalid date both give empty text.
  EXPECT_EQ("", Text(TDate::SCTimeText(-1)));
  EXPECT_EQ("", Text(kInvalid.ToString(1)));
}

TEST(TDateTest, RelativeTexts) {
  ScopedTimeZone zone("Australia/Sydney");
  for (int attempt = 0; attempt < 3; ++attempt) {
    for (bool utc : {false, true}) {
      TDate today = TDate::SToday(utc);
      // 00:05 today, 23:59 yesterday and 14:05 two days back; dates older than yesterday print as
      // dd.mm.yyyy.
      TDate earlierToday = today.AddSeconds(5 * 60);
      TDate yesterday = today.Yesterday().AddSeconds(23 * 3600 + 59 * 60);
      TDate twoDaysBack = today.Yesterday().Yesterday().AddSeconds(14 * 3600 + 5 * 60);
      std::string todayText = Text(earlierToday.ToString(6));
      std::string yesterdayText = Text(yesterday.ToString(6));
      std::string olderText = Text(twoDaysBack.ToString(6));
      // The texts are checked only if the day did not change while they were made; the outer loop
      // tries up to three times.
      if (!(TDate::SToday(utc) == today))
        break; // midnight passed; try again
      EXPECT_EQ("Today, 00:05", todayText);
      EXPECT_EQ("Yesterday, 23:59", yesterdayText);
      char expected[64];
      std::snprintf(expected, sizeof expected, "%02d.%02d.%04d, 14:05", twoDaysBack.GetDay(),
                    twoDaysBack.GetMonth(), twoDaysBack.GetYear());
      EXPECT_EQ(expected, olderText);
      // Returns once both the local and the UTC round have passed.
      if (utc)
        return;
    }
  }
  FAIL() << "the day kept changing";
}

TEST(TDateTest, RelativeTextOfInvalidDatesIsNumeric) {
  EXPECT_EQ("-1.-1.-001, -1:-1", Text(kInvalid.ToString(6)));
  // A negative time of day on today's date is still not "Today".
  TDate today = TDate::SToday(true);
  TDate broken(today.GetYear(), today.GetMonth(), today.GetDay(), -1, 0, 0, true);
  char expected[64];
  std::snprintf(expected, sizeof expected, "%02d.%02d.%04d, -1:00", today.GetDay(),
                today.GetMonth(), today.GetYear());
  EXPECT_EQ(expected, Text(broken.ToString(6)));
}

TEST(TDateTest, TextsAreRegisteredUnderTheClass) {
  struct Case {
    const char* key;
    const char* text;
  } cases[] = {
      {"TDate::sOsToday", "Today"},
      {"TDate::sOsYesterday", "Yesterday"},
      {"TDate::sErrorInvalidDateFormat", "Invalid date format: $1"},
  };
  for (const Case& c : cases) {
    // Looks up each text by its class-qualified key and checks its wording.
    const TLocalizedText* text = SFindRegisteredText(TString(c.key));
    ASSERT_NE(nullptr, text) << c.key;
    EXPECT_EQ(c.text, Text(text->GetText())) << c.key;
  }
}

//===----------------------------------------------------------------------===//
// Windows time forms
//===----------------------------------------------------------------------===//

TEST(TDateTest, SystemAndFileTimes) {
  const TDate date(2024, 2, 29, 9, 5, 3, false);
  SystemTime fields = date.ToSystemTime();
  EXPECT_EQ(2024, fields.year);
  EXPECT_EQ(29, fields.day);
  // dayOfWeek and milliseconds come out 0; SFromSystemTime reads the same fields back as a UTC
  // date.
  EXPECT_EQ(0, fields.dayOfWeek);
  EXPECT_EQ(0, fields.milliseconds);
  EXPECT_EQ("2024-02-29 09:05:03Z", Show(TDate::SFromSystemTime(fields)));

  EXPECT_EQ(quorvan::system::kFileTimeUnixEpoch, TDate().ToFileTime().intervals);
  FileTime time = date.ToFileTime();
  // The local date's fields are taken as UTC: 1'709'197'503 is 2024-02-29 09:05:03 UTC, scaled to
  // intervals and shifted by the 1601 epoch constant.
  EXPECT_EQ(quorvan::system::kFileTimeUnixEpoch +
                std::uint64_t{1'709'197'503} * quorvan::system::kFileTimeIntervalsPerSecond,
            time.intervals);
  EXPECT_EQ("2024-02-29 09:05:03Z", Show(TDate::SFromFileTime(time)));

  // Fields that are no moment give 1601-01-01; a FILETIME beyond 2^63 the
  // invalid date.
  EXPECT_EQ(0u, TDate(2023, 2, 29, 0, 0, 0, true).ToFileTime().intervals);
  EXPECT_EQ(0u, kInvalid.ToFileTime().intervals);
  // A year far beyond the range FILETIME fields can hold also gives 0.
  EXPECT_EQ(0u, TDate(1970 + 65536, 1, 1, 0, 0, 0, true).ToFileTime().intervals);
  TDate beyond = TDate::SFromFileTime(FileTime{std::uint64_t{1} << 63});
  EXPECT_FALSE(beyond.IsValid());
  EXPECT_TRUE(beyond == kInvalid);
}

} // namespace
