// The local time zone in the shape of Windows' TIME_ZONE_INFORMATION, read
// from the C library's zone data (TZ, else /etc/localtime).
//
// The rules describe one calendar year, as GetTimeZoneInformationForYear
// does: each transition is a fixed date of that year (year set), at the
// local time shown just before it (daylight start in standard time, daylight
// end in daylight time).
//
// Thread-safety: no state of its own; any thread. Changing TZ while another
// thread asks is the caller's race.
#pragma once

#include "quorvan/system/SystemTime.h"

#include <cstdint>

namespace quorvan::system {

struct TimeZoneInformation {
  // Minutes; UTC = local + bias (+ standardBias or daylightBias).
  std::int32_t bias = 0;
  std::int32_t standardBias = 0;
  std::int32_t daylightBias = 0;
  // Month 0 in both: no daylight saving in the year.
  SystemTime standardDate;
  SystemTime daylightDate;
};

// The zone's rules in the year. The first start and the first end of
// daylight saving inside the year are taken; a year in which daylight saving
// only starts or only ends gets the other transition at 1 January 00:00.
// Offsets that are not whole minutes are cut to minutes. False when the C
// library cannot convert times of that year (or it is outside 1601-30827).
bool TimeZoneInformationForYear(int year, TimeZoneInformation& result);

} // namespace quorvan::system
