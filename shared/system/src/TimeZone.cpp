/*
 * Derives a time zone description for one calendar year from the C library's local zone. It
 * samples localtime_r weekly across the year plus a margin, bisects each change of offset or
 * daylight flag to the exact second, and keeps the transitions whose local wall time before the
 * change falls within the year. From the zone states of that year it picks a standard state and a
 * daylight state to fill bias, daylightBias and the two change dates. If the year lacks one kind
 * of state, it sets only bias. tzset runs first so that the current TZ is used.
 */
#include "quorvan/system/TimeZone.h"

#include <time.h>
#include <algorithm>
#include <optional>
#include <vector>

namespace quorvan::system {

namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;
// No zone changes its clocks twice within a week.
constexpr std::int64_t kScanStep = 7 * kSecondsPerDay;
// Local time lies within two days of UTC.
constexpr std::int64_t kScanMargin = 2 * kSecondsPerDay;

struct ZoneState {
  std::int64_t offset = 0; // seconds east of UTC
  bool daylight = false;

  bool operator==(const ZoneState&) const = default;
};

struct Transition {
  std::int64_t at = 0; // UTC seconds
  ZoneState from;
  ZoneState to;
};

// tm_isdst of zero or below, including the negative "unknown" value, counts as standard time.
std::optional<ZoneState> StateAt(std::int64_t seconds) {
  auto moment = static_cast<time_t>(seconds);
  tm local{};
  if (!::localtime_r(&moment, &local))
    return std::nullopt;
  return ZoneState{local.tm_gmtoff, local.tm_isdst > 0};
}

std::int64_t StartOfYearUtc(int year) {
  return DaysFromCivil(year, 1, 1) * kSecondsPerDay;
}

// The first moment in (low, high] whose state differs from the state at low.
std::optional<std::int64_t> FindChange(std::int64_t low, std::int64_t high, const ZoneState& from) {
  // The loop keeps the state at low equal to from and the state at high different. It stops when
  // they are adjacent seconds, so high is the first changed second.
  while (high - low > 1) {
    std::int64_t middle = low + (high - low) / 2;
    std::optional<ZoneState> state = StateAt(middle);
    if (!state)
      return std::nullopt;
    (*state == from ? low : high) = middle;
  }
  return high;
}

// Every change of offset or daylight flag between the two moments.
std::optional<std::vector<Transition>> Transitions(std::int64_t begin, std::int64_t end) {
  std::vector<Transition> found;
  std::optional<ZoneState> state = StateAt(begin);
  if (!state)
    return std::nullopt;
  for (std::int64_t at = begin; at < end;) {
    // Steps a week at a time. After a change is found, the scan resumes from the change second
    // with the new state, so a later change in the same step is still found.
    std::int64_t next = std::min(at + kScanStep, end);
    std::optional<ZoneState> nextState = StateAt(next);
    if (!nextState)
      return std::nullopt;
    if (*nextState != *state) {
      std::optional<std::int64_t> change = FindChange(at, next, *state);
      std::optional<ZoneState> changed = change ? StateAt(*change) : std::nullopt;
      if (!changed)
        return std::nullopt;
      found.push_back({*change, *state, *changed});
      nextState = changed;
      next = *change;
    }
    at = next;
    state = nextState;
  }
  return found;
}

// The local time shown at the transition, before the clocks change.
SystemTime WallTimeBefore(const Transition& t) {
  return SystemTimeFromUnixSeconds(t.at + t.from.offset);
}

std::int32_t Minutes(std::int64_t seconds) {
  return static_cast<std::int32_t>(seconds / 60);
}

} // namespace

bool TimeZoneInformationForYear(int year, TimeZoneInformation& result) {
  if (year < 1601 || year > 30827)
    return false;
  ::tzset();
  std::optional<std::vector<Transition>> all =
      Transitions(StartOfYearUtc(year) - kScanMargin, StartOfYearUtc(year + 1) + kScanMargin);
  if (!all)
    return false;

  std::vector<Transition> inYear;
  for (const Transition& t : *all)
    if (WallTimeBefore(t).year == year)
      inYear.push_back(t);

  std::vector<ZoneState> states;
  // With no change in the year, the zone is the single state found at its start.
  if (inYear.empty()) {
    std::optional<ZoneState> only = StateAt(StartOfYearUtc(year));
    if (!only)
      return false;
    states.push_back(*only);
  } else {
    states.push_back(inYear.front().from);
    for (const Transition& t : inYear)
      states.push_back(t.to);
  }

  // The latest standard offset of the year is the zone's bias.
  const ZoneState* standard = nullptr;
  const ZoneState* daylight = nullptr;
  // standard ends as the last non-daylight state and daylight as the first daylight state.
  for (const ZoneState& s : states) {
    if (!s.daylight)
      standard = &s;
    else if (!daylight)
      daylight = &s;
  }

  TimeZoneInformation zone;
  if (!standard || !daylight) {
    // Bias is minutes west of UTC: an offset of 3600 seconds east gives -60.
    zone.bias = -Minutes(states.back().offset);
    result = zone;
    return true;
  }
  zone.bias = -Minutes(standard->offset);
  // Relative to bias: standard at +1 h and daylight at +2 h give bias -60 and daylightBias -60.
  zone.daylightBias = -Minutes(daylight->offset) - zone.bias;
  const Transition* start = nullptr;
  const Transition* end = nullptr;
  for (const Transition& t : inYear) {
    if (!start && !t.from.daylight && t.to.daylight)
      start = &t;
    if (!end && t.from.daylight && !t.to.daylight)
      end = &t;
  }
  const SystemTime startOfYear = SystemTimeFromUnixSeconds(StartOfYearUtc(year));
  // A missing change in either direction leaves that date at the start of the year.
  zone.daylightDate = start ? WallTimeBefore(*start) : startOfYear;
  zone.standardDate = end ? WallTimeBefore(*end) : startOfYear;
  result = zone;
  return true;
}

} // namespace quorvan::system
