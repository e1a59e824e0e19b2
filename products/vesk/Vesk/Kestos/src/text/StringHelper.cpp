/*
 * Formats a byte count as a short readable size in decimal units, steps of 1000 rather than 1024.
 * SFormatByteSize picks the largest unit the count reaches. OneDecimal divides with at most one
 * decimal place, and WithUnit appends a space and an ASCII unit name.
 */
#include "Kestos/text/StringHelper.h"

#include <cmath>
#include <cstdint>

const TLocalizedText AStringHelper::sOsSizeBytes("AStringHelper", "sOsSizeBytes");
const TLocalizedText AStringHelper::sOsSizeKiloBytes("AStringHelper", "sOsSizeKiloBytes");
const TLocalizedText AStringHelper::sOsSizeMegaBytes("AStringHelper", "sOsSizeMegaBytes");
const TLocalizedText AStringHelper::sOsSizeGigaBytes("AStringHelper", "sOsSizeGigaBytes");
const TLocalizedText AStringHelper::sOsSizeTeraBytes("AStringHelper", "sOsSizeTeraBytes");

namespace {

constexpr std::uint64_t kKilo = 1000;
constexpr std::uint64_t kMega = 1000 * kKilo;
constexpr std::uint64_t kGiga = 1000 * kMega;
constexpr std::uint64_t kTera = 1000 * kGiga;

// Widens each byte of the unit name to one UTF-16 unit, so it only suits plain ASCII names such as
// "KB".
TString WithUnit(TString number, const char* unit) {
  std::u16string text(number.View());
  text.push_back(u' ');
  for (; *unit; ++unit)
    text.push_back(static_cast<char16_t>(*unit));
  return TString(std::u16string_view(text));
}

// n / divisor with at most one decimal; a fraction that rounds to ten
// tenths carries into the whole part.
TString OneDecimal(std::uint64_t n, std::uint64_t divisor) {
  auto whole = static_cast<std::int32_t>(n / divisor);
  auto tenth = static_cast<int>(
      std::round(static_cast<double>(n % divisor) * 10.0 / static_cast<double>(divisor)));
  // Example: n 1,960,000 with divisor 1,000,000 gives whole 1 and 9.6 tenths. That rounds to 10
  // and carries, so the text is "2" with no decimal.
  if (tenth > 9) {
    ++whole;
    tenth = 0;
  }
  std::u16string text(TString::FromInt(whole).View());
  if (tenth != 0) {
    text.push_back(u'.');
    text.push_back(static_cast<char16_t>(u'0' + tenth));
  }
  return TString(std::u16string_view(text));
}

} // namespace

TString SFormatByteSize(std::uint64_t n) {
  // A count of exactly kTera fails this strict test and takes the gigabyte branch, giving "1000
  // GB".
  if (n > kTera)
    return WithUnit(OneDecimal(n, kTera), "TB");
  if (n >= kGiga)
    return WithUnit(OneDecimal(n, kGiga), "GB");
  if (n >= kMega)
    return WithUnit(OneDecimal(n, kMega), "MB");
  // From 1000 up to the megabyte boundary the count is rounded to whole kilobytes: 1499 gives "1
  // KB" and 999,600 gives "1000 KB".
  if (n >= kKilo)
    return WithUnit(TString::FromInt(static_cast<int>(std::round(static_cast<double>(n) * 0.001))),
                    "KB");
  // Counts from 500 to 999 show tenths of a kilobyte: 550 gives "0.6 KB" and 999 carries to "1
  // KB". Smaller counts are shown in plain bytes.
  if (n >= 500)
    return WithUnit(OneDecimal(n, kKilo), "KB");
  return WithUnit(TString::FromInt(static_cast<int>(n)), "Bytes");
}
