// The colour index of the colour labels and colour writes: a bit of the
// files.colors mask, counted modulo 32. A negative index is a caller's
// fault: it is reported once, and the caller then binds and reads nothing.
//
// Thread-safety: pure functions.
#pragma once

#include "quorvan/Assert.h"

#include <cstdint>

namespace filedb {

inline bool CheckColorIndex(std::int32_t colorIndex) {
  if (colorIndex >= 0)
    return true;
  quorvan::reportFailedAssertion("index >= 0", "ColorUtils", __LINE__);
  return false;
}

// Bound as 64-bit so that bit 31 stays positive.
inline std::int64_t ColorMask(std::int32_t colorIndex) {
  return static_cast<std::int64_t>(std::uint32_t{1} << (colorIndex % 32));
}

} // namespace filedb
