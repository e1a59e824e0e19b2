/*
 * Checks floats for finiteness and rounds them to the nearest multiple of 1/1024, with ties going
 * away from zero.
 */
#include "Kestos/values/FloatUtilities.h"

#include <algorithm>
#include <cmath>

namespace {

// From here on every float is a multiple of 1/1024, and scaling by 1024
// could overflow.
constexpr float kAlreadyQuantized = 8192.0f;

} // namespace

bool SIsFiniteFloat(float value) {
  switch (std::fpclassify(value)) {
  case FP_ZERO:
  case FP_SUBNORMAL:
  case FP_NORMAL:
    return true;
  default:
    return false;
  }
}

bool SAllFinite(const std::vector<float>& values) {
  return std::all_of(values.begin(), values.end(), SIsFiniteFloat);
}

bool SNonEmptyAndAllFinite(const std::vector<float>& values) {
  return !values.empty() && SAllFinite(values);
}

// NaN fails the comparison and comes back unchanged. For a tie such as 0.00048828125, the scaled
// value is 0.5, nearbyint gives 0 under the default mode, the difference is 0.5, so the result is
// 1/1024.
float SQuantizeTo1024th(float value) {
  if (!(std::fabs(value) < kAlreadyQuantized))
    return value;
  const float scaled = value * 1024.0f;
  const float magnitude = std::fabs(scaled);
  float rounded = std::nearbyint(magnitude);
  if (magnitude - rounded == 0.5f)
    rounded += 1.0f;
  // 0.0009765625 is exactly 1/1024, so multiplying is exact.
  return std::copysign(rounded, scaled) * 0.0009765625f;
}
