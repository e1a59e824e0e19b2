#include "quorvan/system/SystemError.h"

#include <climits>
#include <cstring>

namespace quorvan::system {

std::string SystemErrorDescription(std::uint32_t code) {
  if (code > INT_MAX)
    return {};
  // Unlike strerror, untranslated and null for unknown numbers.
  const char* description = strerrordesc_np(static_cast<int>(code));
  return description ? description : std::string();
}

} // namespace quorvan::system
