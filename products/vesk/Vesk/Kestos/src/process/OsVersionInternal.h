// The description as it is computed now, for SInitOsDescription and tests.
#pragma once

#include <cstddef>
#include <string>

// At most kMaxOsDescriptionBytes bytes.
inline constexpr std::size_t kMaxOsDescriptionBytes = 63;
std::string SFormatOsDescription();
