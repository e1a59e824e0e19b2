//===- LogNumbers.cpp - Numbers with a base or style ----------------------===//

#include "quorvan/logging/LogNumbers.h"

#include <algorithm>
#include <cstdio>
#include <type_traits>

namespace quorvan::logging {

namespace {

// Picks a printf conversion for the base. Any base other than 8, 10 or 16 yields null, which makes
// formatRadixNumber leave the buffer untouched. Octal and hex are always unsigned conversions, so
// a widened negative int prints as its 64-bit pattern.
const char* radixFormat(int base, bool unsignedWide) {
  switch (base) {
  case 8:
    return "%llo";
  case 10:
    // Unsigned 64-bit values above the signed range would print negative.
    return unsignedWide ? "%llu" : "%lld";
  case 16:
    return "%llx";
  default:
    return nullptr;
  }
}

} // namespace

void formatRadixNumber(const RadixNumber& number, char* buffer, std::size_t size) {
  // Widen to 64 bits: int sign-extended, unsigned int zero-extended.
  const unsigned long long bits = estd::visit(
      [](auto value) -> unsigned long long {
        // Signed values pass through long long first so sign extension happens before the unsigned
        // reinterpretation. For example, -5 becomes 0xfffffffffffffffb, not 0x00000000fffffffb.
        if constexpr (std::is_signed_v<decltype(value)>)
          return static_cast<unsigned long long>(static_cast<long long>(value));
        else
          return static_cast<unsigned long long>(value);
      },
      number.value);
  // Only the unsigned long long alternative needs %llu. A zero-extended unsigned int never exceeds
  // the signed 64-bit range, so %lld prints it correctly.
  const bool unsignedWide = estd::holds_alternative<unsigned long long>(number.value);
  const char* format = radixFormat(number.base, unsignedWide);
  if (!format)
    return;
  std::snprintf(buffer, size, format, bits);
}

void formatFloatNumber(const FloatNumber& number, char* buffer, std::size_t size) {
  // Both tables are indexed by style, so styles 0, 1 and 2 select the %f, %e and %g forms. The
  // range check below keeps the index inside them.
  static constexpr const char* kPlain[] = {"%f", "%e", "%g"};
  static constexpr const char* kWithPrecision[] = {"%.*f", "%.*e", "%.*g"};
  // Caps the requested precision, so a request for 40 digits prints 32.
  static constexpr int kLargestPrecision = 32;
  if (number.style < 0 || number.style > 2)
    return;
  // A negative precision means none was requested, so printf's own default of six digits applies.
  if (number.precision < 0)
    std::snprintf(buffer, size, kPlain[number.style], number.value);
  else
    std::snprintf(buffer, size, kWithPrecision[number.style],
                  std::min(number.precision, kLargestPrecision), number.value);
}

} // namespace quorvan::logging
