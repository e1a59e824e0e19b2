/*
 * Tests TimeZoneInformationForYear with TZ set for each case. It checks the bias in minutes, the
 * daylight bias, and the local moments that daylight saving starts and ends in a year, printed as
 * text or as "none" where there is no transition. The cases cover zones without daylight saving,
 * the southern order, a zone whose daylight flag marks winter, years with one transition and a
 * bare POSIX rule.
 */
#include "quorvan/system/TimeZone.h"

#include "quorvan/testing/ScopedTimeZone.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvan::system {
namespace {

// "yyyy-mm-dd hh:mm:ss" of a rule, or "none" for month 0.
std::string Text(const SystemTime& t) {
  if (t.month == 0)
    return "none";
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

struct ZoneCase {
  const char* zone;
  int year;
  std::int32_t bias;
  std::int32_t daylightBias;
  const char* daylightDate;
  const char* standardDate;
};

TEST(TimeZoneTest, RulesOfAYearFromTheZoneData) {
  // Bias is UTC minus local time in minutes: Tokyo, nine hours ahead, gives −540. In the POSIX
  // rule, M3.5.0 and M10.5.0/3 mean the last Sunday of March at the default 02:00 and the last
  // Sunday of October at 03:00.
  const ZoneCase cases[] = {
      {"UTC", 2024, 0, 0, "none", "none"},
      {"Asia/Tokyo", 2024, -540, 0, "none", "none"},
      // Daylight start in standard time, daylight end in daylight time.
      {"Europe/Berlin", 2024, -60, -60, "2024-03-31 02:00:00", "2024-10-27 03:00:00"},
      {"Europe/Berlin", 2023, -60, -60, "2023-03-26 02:00:00", "2023-10-29 03:00:00"},
      {"Europe/Berlin", 1975, -60, 0, "none", "none"},
      {"America/New_York", 2024, 300, -60, "2024-03-10 02:00:00", "2024-11-03 02:00:00"},
      {"America/New_York", 2006, 300, -60, "2006-04-02 02:00:00", "2006-10-29 02:00:00"},
      {"Australia/Sydney", 2024, -600, -60, "2024-10-06 02:00:00", "2024-04-07 03:00:00"},
      // Irish winter time is the zone's daylight flag, an hour behind.
      {"Europe/Dublin", 2024, -60, 60, "2024-10-27 02:00:00", "2024-03-31 01:00:00"},
      // Daylight saving only starts in the year.
      {"America/Argentina/Buenos_Aires", 2007, 180, -60, "2007-12-30 00:00:00",
       "2007-01-01 00:00:00"},
      // Daylight saving only ends in the year.
      {"America/Argentina/Buenos_Aires", 2009, 180, -60, "2009-01-01 00:00:00",
       "2009-03-15 00:00:00"},
      // A POSIX rule without zone files.
      {"CET-1CEST,M3.5.0,M10.5.0/3", 2030, -60, -60, "2030-03-31 02:00:00", "2030-10-27 03:00:00"},
  };
  // A year with one transition gives the other as January 1 at 00:00, as the Buenos Aires cases
  // show.
  for (const ZoneCase& c : cases) {
    ScopedTimeZone zone(c.zone);
    TimeZoneInformation info;
    // 12345 is no real bias, so a match proves the call wrote the field.
    info.bias = 12345;
    ASSERT_TRUE(TimeZoneInformationForYear(c.year, info)) << c.zone << " " << c.year;
    EXPECT_EQ(c.bias, info.bias) << c.zone << " " << c.year;
    EXPECT_EQ(0, info.standardBias) << c.zone << " " << c.year;
    EXPECT_EQ(c.daylightBias, info.daylightBias) << c.zone << " " << c.year;
    EXPECT_EQ(c.daylightDate, Text(info.daylightDate)) << c.zone << " " << c.year;
    EXPECT_EQ(c.standardDate, Text(info.standardDate)) << c.zone << " " << c.year;
  }
}

TEST(TimeZoneTest, RuleDatesCarryTheirWeekday) {
  ScopedTimeZone zone("Europe/Berlin");
  TimeZoneInformation info;
  ASSERT_TRUE(TimeZoneInformationForYear(2024, info));
  // Both 2024 transitions in Berlin fall on a Sunday, weekday 0.
  EXPECT_EQ(0, info.daylightDate.dayOfWeek);
  EXPECT_EQ(0, info.standardDate.dayOfWeek);
  EXPECT_EQ(2024, info.daylightDate.year);
}

TEST(TimeZoneTest, YearsOutsideTheWindowsRangeAreRefused) {
  ScopedTimeZone zone("Europe/Berlin");
  TimeZoneInformation info;
  info.bias = 7;
  // Only years 1601 to 30827 are accepted, and a refusal leaves the bias of 7 in place.
  EXPECT_FALSE(TimeZoneInformationForYear(1600, info));
  EXPECT_FALSE(TimeZoneInformationForYear(30828, info));
  EXPECT_FALSE(TimeZoneInformationForYear(-1, info));
  EXPECT_EQ(7, info.bias);
  EXPECT_TRUE(TimeZoneInformationForYear(1601, info));
  EXPECT_TRUE(TimeZoneInformationForYear(30827, info));
}

} // namespace
} // namespace quorvan::system
