//===- quorvan/logging/LogNumbers.h - Numbers with a base or style -*- C++ -*-//
//
// Number values that a log line prints in a chosen form: an integer in base
// 8, 10 or 16, and a floating-point value with a precision and a style. Both
// are written with C formatting into a caller's buffer.
//
// Thread-safety: plain values and reentrant functions.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_LOGGING_LOGNUMBERS_H
#define QUORVAN_LOGGING_LOGNUMBERS_H

#include "quorvan/estd/Variant.h"

#include <cstddef>

namespace quorvan::logging {

struct RadixNumber {
  estd::variant<int, unsigned int, long long, unsigned long long> value;
  int base = 10; ///< 8, 10 or 16.
};

struct FloatNumber {
  enum Style : int { fixed = 0, scientific = 1, general = 2 };

  double value = 0;
  int precision = -1; ///< Negative: the default precision.
  int style = fixed;
};

/// Writes \p number with "%llo", "%lld" or "%llx" after widening it to 64
/// bits; a base other than 8, 10 or 16 writes nothing. Throws
/// estd::bad_variant_access when the value holds no alternative.
void formatRadixNumber(const RadixNumber& number, char* buffer, std::size_t size);

/// Writes \p number with "%f", "%e" or "%g" by style, with the precision
/// (limited to 32) when it is not negative; another style writes nothing.
void formatFloatNumber(const FloatNumber& number, char* buffer, std::size_t size);

} // namespace quorvan::logging

#endif // QUORVAN_LOGGING_LOGNUMBERS_H
