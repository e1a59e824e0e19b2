/*
 * Represents a calendar date and time as year-to-second fields plus a UTC flag. Comparison and
 * arithmetic go through a 32-bit Unix second count, so adding seconds or stepping back a day is a
 * round trip through ToUnixSeconds and SFromUnixSeconds. Local time applies an offset taken from
 * the system's time-zone rules for the year; NDateDetail::SLocalUtcOffsetSeconds decides whether
 * daylight time is in force. The rest writes the fields as text in fixed layouts and converts to
 * and from the platform's system-time and file-time forms.
 */
#include "Kestos/time/TDate.h"

#include "time/TDateInternal.h"

#include "quorvan/system/SystemTime.h"
#include "quorvan/system/TimeZone.h"

#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

const TLocalizedText TDate::sOsToday("TDate", "sOsToday", u"Today");
const TLocalizedText TDate::sOsYesterday("TDate", "sOsYesterday", u"Yesterday");
const TLocalizedText TDate::sErrorInvalidDateFormat("TDate", "sErrorInvalidDateFormat",
                                                    u"Invalid date format: $1");

namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::int32_t kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// The 1-based day of the year on which each month starts in a common year; for example, March
// starts on day 31 + 28 + 1 = 60.
constexpr std::int32_t kMonthStartDay[12] = {1, 32, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};

// Rounds the quotient toward negative infinity, whereas C++ division truncates toward zero. For
// example, FloorDiv(-1, 86400) gives -1, while -1 / 86400 gives 0.
std::int32_t FloorDiv(std::int32_t a, std::int32_t b) noexcept {
  std::int32_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The result takes the sign of b, so FloorMod(-1, 7) is -1 - (-1 * 7) = 6.
std::int32_t FloorMod(std::int32_t a, std::int32_t b) noexcept {
  return a - FloorDiv(a, b) * b;
}

// Enough for seven 32-bit numbers and the separators of every format.
using TFormatBuffer = char[128];

// The fields are copied as they stand, with no shift between frames; utc only sets the flag.
TDate FromSystemTimeFields(const quorvan::system::SystemTime& t, bool utc) noexcept {
  return TDate(t.year, t.month, t.day, t.hour, t.minute, t.second, utc);
}

// System-time fields are unsigned 16-bit values, so any negative field fails here, including the
// -1 fields of a failed file-time conversion.
bool FitsSixteenBits(std::int32_t value) noexcept {
  return value >= 0 && value <= 0xFFFF;
}

} // namespace

TDate::TDate(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour,
             std::int32_t minute, std::int32_t second, bool utc) noexcept
    : mYear(year), mMonth(month), mDay(day), mHour(hour), mMinute(minute), mSecond(second),
      mUtc(utc) {}

// A date counts as valid when no field is negative. Values that are out of range but not negative,
// such as month 13, are not checked.
bool TDate::IsValid() const noexcept {
  return mYear >= 0 && mMonth >= 0 && mDay >= 0 && mHour >= 0 && mMinute >= 0 && mSecond >= 0;
}

//===----------------------------------------------------------------------===//
// Current time
//===----------------------------------------------------------------------===//

TDate TDate::SNow(bool utc) {
  // The system clock is read as UTC, and a local date is produced by applying the zone offset
  // afterwards.
  TDate now = FromSystemTimeFields(quorvan::system::CurrentSystemTime(), true);
  if (utc)
    return now;
  return now.ToLocal();
}

TDate TDate::SToday(bool utc) {
  // GetDate clears the time of day, so the result is midnight of the current day in the chosen
  // frame.
  return SNow(utc).GetDate();
}

void TDate::SetToNowUtc() noexcept {
  // The fields come from the system's current time; only the mUtc flag is kept from this object.
  TDate now = FromSystemTimeFields(quorvan::system::CurrentSystemTime(), mUtc);
  *this = now;
}

std::int64_t TDate::SCurrentTime64() noexcept {
  return static_cast<std::int64_t>(std::time(nullptr));
}

//===----------------------------------------------------------------------===//
// Second count and arithmetic
//===----------------------------------------------------------------------===//

std::int32_t TDate::ToUnixSeconds() const noexcept {
  // DaysFromCivil counts days from 1970-01-01, so 1970-01-02 12:00:00 gives 86400 + 43200 =
  // 129600. The fields are counted the same way whatever mUtc says.
  std::int64_t days = quorvan::system::DaysFromCivil(mYear, mMonth, mDay);
  std::int64_t seconds = days * kSecondsPerDay + static_cast<std::int64_t>(mHour) * 3600 +
                         static_cast<std::int64_t>(mMinute) * 60 + mSecond;
  // Cut to 32 bits: outside 1970 to 2038 the count wraps.
  return static_cast<std::int32_t>(seconds);
}

TDate TDate::SFromUnixSeconds(std::int32_t seconds, bool utc) noexcept {
  // Floor division keeps the time of day within 0..86399 for counts before 1970. For example, -1
  // gives day -1 and 86399 seconds, which is 23:59:59 on the day before the epoch.
  std::int64_t days = FloorDiv(seconds, static_cast<std::int32_t>(kSecondsPerDay));
  auto ofDay = static_cast<std::int32_t>(seconds - days * kSecondsPerDay);
  quorvan::system::CivilDate date = quorvan::system::CivilFromDays(days);
  return TDate(static_cast<std::int32_t>(date.year), date.month, date.day, ofDay / 3600,
               ofDay / 60 % 60, ofDay % 60, utc);
}

TDate TDate::SFromUnixSecondsUtc(std::int32_t seconds) noexcept {
  return SFromUnixSeconds(seconds, true);
}

TDate TDate::AddSeconds(std::int32_t seconds) const noexcept {
  // The sum is formed in 64 bits and then cut to 32 bits, so it wraps the same way ToUnixSeconds
  // does.
  std::int64_t sum = static_cast<std::int64_t>(ToUnixSeconds()) + seconds;
  return SFromUnixSeconds(static_cast<std::int32_t>(sum), mUtc);
}

TDate TDate::Yesterday() const noexcept {
  // Steps back exactly 86400 seconds and keeps the time of day; a daylight change between the two
  // days plays no part.
  return AddSeconds(-static_cast<std::int32_t>(kSecondsPerDay));
}

TDate TDate::GetDate() const noexcept {
  TDate date = *this;
  date.ClearTime();
  return date;
}

void TDate::ClearTime() noexcept {
  mHour = 0;
  mMinute = 0;
  mSecond = 0;
}

// Two valid dates compare by second count. An invalid date equals only another invalid date,
// whatever their fields hold.
bool TDate::operator==(const TDate& other) const noexcept {
  if (IsValid() && other.IsValid())
    return ToUnixSeconds() == other.ToUnixSeconds();
  return !IsValid() && !other.IsValid();
}

// Orders by second count alone; the UTC flag does not take part.
bool TDate::operator<(const TDate& other) const noexcept {
  return ToUnixSeconds() < other.ToUnixSeconds();
}

bool TDate::operator>=(const TDate& other) const noexcept {
  return ToUnixSeconds() >= other.ToUnixSeconds();
}

//===----------------------------------------------------------------------===//
// Time zone
//===----------------------------------------------------------------------===//

namespace {

// A UTC date as a local standard time (a date in the zone's own year).
TDate LocalStandardTime(const TDate& utc, std::int32_t bias) noexcept {
  // bias is in minutes, with local = UTC - bias. For example, a bias of -60 moves 12:00 UTC to
  // 13:00 standard time.
  std::int64_t local = static_cast<std::int64_t>(utc.ToUnixSeconds()) - std::int64_t{bias} * 60;
  return TDate::SFromUnixSeconds(static_cast<std::int32_t>(local), false);
}

} // namespace

std::int32_t
NDateDetail::SLocalUtcOffsetSeconds(const TDate& date,
                                    const quorvan::system::TimeZoneInformation& zone) noexcept {
  // The zone's bias is converted to seconds here; the sign is flipped at the end to give an offset
  // that is added to UTC.
  const std::int64_t bias = static_cast<std::int64_t>(zone.bias) * 60;
  // When either transition has month 0, the zone is treated as having no daylight time, and only
  // the base bias applies.
  if (zone.standardDate.month == 0 || zone.daylightDate.month == 0)
    return static_cast<std::int32_t>(-bias);
  // A UTC date is a moment: it is judged in local standard time, and so are
  // both transitions, each given in the local time shown before it.
  const TDate x = date.IsUtc() ? LocalStandardTime(date, zone.bias) : date;
  // Each transition rule is resolved to a concrete date in x's year and then turned into the same
  // second count as x.
  std::int64_t standardStart = TDate::STransitionDate(x, zone.standardDate).ToUnixSeconds();
  std::int64_t daylightStart = TDate::STransitionDate(x, zone.daylightDate).ToUnixSeconds();
  // x is UTC minus only the base bias, so a transition stated on a clock that carries an extra
  // bias falls later on x's scale by that extra bias. Daylight time starts on the standard clock,
  // and standard time starts on the daylight clock.
  if (date.IsUtc()) {
    daylightStart += static_cast<std::int64_t>(zone.standardBias) * 60;
    standardStart += static_cast<std::int64_t>(zone.daylightBias) * 60;
  }
  const std::int64_t at = x.ToUnixSeconds();
  // If daylight starts before standard in the year, daylight time lies between the two
  // transitions; otherwise it wraps across the new year. For example, with daylight starting in
  // March and standard in October, July is daylight; with daylight starting in October and
  // standard in April, July is standard.
  bool daylight = daylightStart < standardStart ? daylightStart <= at && at < standardStart
                                                : at >= daylightStart || at < standardStart;
  std::int64_t extra = daylight ? zone.daylightBias : zone.standardBias;
  // For example, a bias of -60 and a daylightBias of -60 during daylight time give -(-3600 - 3600)
  // = 7200 seconds.
  return static_cast<std::int32_t>(-(bias + extra * 60));
}

std::int32_t TDate::LocalUtcOffsetSeconds() const {
  quorvan::system::TimeZoneInformation zone;
  // With no zone information for the year, the offset falls back to 0.
  if (!quorvan::system::TimeZoneInformationForYear(mYear, zone))
    return 0;
  if (mUtc) {
    // The rules of the year the local clock shows, which differs from the
    // UTC year for some hours around the new year.
    std::int32_t localYear = LocalStandardTime(*this, zone.bias).GetYear();
    if (localYear != mYear && !quorvan::system::TimeZoneInformationForYear(localYear, zone))
      return 0;
  }
  return NDateDetail::SLocalUtcOffsetSeconds(*this, zone);
}

TDate TDate::ToLocal() const {
  // The offset is added to the 32-bit second count and the fields are rebuilt, with the result
  // marked local.
  std::int64_t local = static_cast<std::int64_t>(ToUnixSeconds()) + LocalUtcOffsetSeconds();
  return SFromUnixSeconds(static_cast<std::int32_t>(local), false);
}

// Resolves a transition rule to a date in date's year. A rule with year 0 recurs: its day is a
// week number and its dayOfWeek a weekday, Sunday 0. A week that would fall past the month's end
// steps back one week, so 5 gives the last such weekday. Other rules use their month and day as
// given.
TDate TDate::STransitionDate(const TDate& date, const quorvan::system::SystemTime& rule) noexcept {
  const std::int32_t year = date.GetYear();
  const std::int32_t month = rule.month;
  std::int32_t day = rule.day;
  if (rule.year == 0) {
    // SWeekdayOfMonthStart counts Monday as 0, so adding 1 modulo 7 moves to a count with Sunday
    // as 0.
    std::int32_t firstWeekday = (SWeekdayOfMonthStart(year, month) + 1) % 7; // Sunday = 0
    // For example, a month starting on a Tuesday (2) with a rule for Sunday (0) gives first = (0 -
    // 2 + 7) % 7 + 1 = 6. The first Sunday is the 6th, and week 2 is the 13th.
    std::int32_t first = (rule.dayOfWeek - firstWeekday + 7) % 7 + 1;
    day = first + 7 * (rule.day - 1);
    // For example, a first Sunday on the 6th with week 5 gives 34 in a 30-day month; stepping back
    // one week gives the 27th.
    if (day > SDaysInMonth(year, month))
      day -= 7;
  }
  // The time of day comes from the rule and the UTC flag from date.
  return TDate(year, month, day, rule.hour, rule.minute, rule.second, date.IsUtc());
}

//===----------------------------------------------------------------------===//
// Texts
//===----------------------------------------------------------------------===//

TString TDate::ToString(int format) const {
  TFormatBuffer text;
  const char* zone = mUtc ? "Z" : "";
  // The format codes are: 0 time with colons, 1 the platform's ctime text, 2 date, 3 compact time,
  // 4 date and time with separators, 5 compact date and time, 6 day-first or relative text. Any
  // other code gives an empty string. Formats 4 and 5 append Z to a UTC date.
  switch (format) {
  case 0:
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", mHour, mMinute, mSecond);
    return TString(text);
  case 1:
    return SCTimeText(ToUnixSeconds());
  case 2:
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", mYear, mMonth, mDay);
    return TString(text);
  case 3:
    std::snprintf(text, sizeof text, "%02d%02d%02d", mHour, mMinute, mSecond);
    return TString(text);
  case 4:
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%s", mYear, mMonth, mDay, mHour,
                  mMinute, mSecond, zone);
    return TString(text);
  case 5:
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d%s", mYear, mMonth, mDay, mHour,
                  mMinute, mSecond, zone);
    return TString(text);
  case 6: {
    // "Now" in the same frame (UTC or local) as this date.
    TDate today = SToday(mUtc);
    const TLocalizedText* relative = nullptr;
    // The time of day is cleared before comparing, so any time today matches. Invalid dates never
    // get the relative words.
    if (IsValid() && GetDate() == today)
      relative = &sOsToday;
    else if (IsValid() && GetDate() == today.Yesterday())
      relative = &sOsYesterday;
    if (!relative) {
      std::snprintf(text, sizeof text, "%02d.%02d.%04d, %02d:%02d", mDay, mMonth, mYear, mHour,
                    mMinute);
      return TString(text);
    }
    // For example, a date today at 09:05 gives the localised "Today" text followed by ", 09:05".
    std::snprintf(text, sizeof text, ", %02d:%02d", mHour, mMinute);
    TString result = relative->GetText();
    result += text;
    return result;
  }
  default:
    return TString();
  }
}

// Uses only digits and underscores, in the layout YYYY_MM_DD__hh_mm_ss.
TString TDate::ToFileNameText() const {
  TFormatBuffer text;
  std::snprintf(text, sizeof text, "%04d_%02d_%02d__%02d_%02d_%02d", mYear, mMonth, mDay, mHour,
                mMinute, mSecond);
  return TString(text);
}

TString TDate::SCTimeText(std::int32_t seconds) {
  // A negative count gives an empty text, and so does a failed platform conversion.
  if (seconds < 0)
    return TString();
  std::optional<std::string> text = quorvan::system::CTimeText(seconds);
  return text ? TString(text->c_str()) : TString();
}

//===----------------------------------------------------------------------===//
// Calendar
//===----------------------------------------------------------------------===//

bool TDate::SIsLeapYear(std::int32_t year) noexcept {
  // Before 1582 every fourth year is a leap year; from 1582 on, century years leap only when
  // divisible by 400. So 1500 leaps, 1900 does not, and 2000 does.
  if (year % 4 != 0)
    return false;
  return year < 1582 || year % 100 != 0 || year % 400 == 0;
}

std::int32_t TDate::SDaysInMonth(std::int32_t year, std::int32_t month) noexcept {
  if (month < 1 || month > 12)
    return 0;
  return (month == 2 && SIsLeapYear(year)) ? 29 : kDaysInMonth[month - 1];
}

// Gives the 1-based day of the year on which the month starts, one day later from March onward in
// leap years. A month outside 1..12 gives -1.
std::int32_t TDate::SDayOfYearOfMonthStart(std::int32_t year, std::int32_t month) noexcept {
  if (month < 1 || month > 12)
    return -1;
  return kMonthStartDay[month - 1] + ((month > 2 && SIsLeapYear(year)) ? 1 : 0);
}

std::int32_t TDate::SWeekdayOfJanuaryFirst(std::int32_t year) noexcept {
  // 1970-01-01 was a Thursday (3).
  std::int64_t days = quorvan::system::DaysFromCivil(year, 1, 1);
  // The day count is negative before 1970; the double modulo keeps the result within 0..6, with
  // Monday as 0.
  return static_cast<std::int32_t>(((days + 3) % 7 + 7) % 7);
}

std::int32_t TDate::SWeekdayOfMonthStart(std::int32_t year, std::int32_t month) noexcept {
  // The start day minus 1 is the month's distance from January 1st. For example, in a common year
  // starting on a Monday (0), March gives (0 + 60 - 1) mod 7 = 3, a Thursday.
  return FloorMod(SWeekdayOfJanuaryFirst(year) + SDayOfYearOfMonthStart(year, month) - 1, 7);
}

//===----------------------------------------------------------------------===//
// Windows time forms
//===----------------------------------------------------------------------===//

quorvan::system::SystemTime TDate::ToSystemTime() const noexcept {
  quorvan::system::SystemTime time;
  // Each field is cast straight to 16 bits; ToFileTime checks the ranges before it calls this.
  time.year = static_cast<std::uint16_t>(mYear);
  time.month = static_cast<std::uint16_t>(mMonth);
  time.day = static_cast<std::uint16_t>(mDay);
  time.hour = static_cast<std::uint16_t>(mHour);
  time.minute = static_cast<std::uint16_t>(mMinute);
  time.second = static_cast<std::uint16_t>(mSecond);
  return time;
}

quorvan::system::FileTime TDate::ToFileTime() const noexcept {
  quorvan::system::FileTime time;
  // Any field outside 0..0xFFFF returns the default-constructed time without calling the platform.
  for (std::int32_t field : {mYear, mMonth, mDay, mHour, mMinute, mSecond})
    if (!FitsSixteenBits(field))
      return time;
  // A failed platform conversion also gives a default file time.
  if (!quorvan::system::SystemTimeToFileTime(ToSystemTime(), time))
    return quorvan::system::FileTime();
  return time;
}

TDate TDate::SFromSystemTime(const quorvan::system::SystemTime& time) noexcept {
  // System times are taken to be UTC.
  return FromSystemTimeFields(time, true);
}

TDate TDate::SFromFileTime(const quorvan::system::FileTime& time) noexcept {
  quorvan::system::SystemTime fields;
  // A failed conversion gives a date with every field -1, which IsValid rejects and which equals
  // only other invalid dates.
  if (!quorvan::system::FileTimeToSystemTime(time, fields))
    return TDate(-1, -1, -1, -1, -1, -1, true);
  return FromSystemTimeFields(fields, true);
}
