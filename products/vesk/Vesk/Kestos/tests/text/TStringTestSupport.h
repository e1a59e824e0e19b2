// Helpers of the string tests: a string's units and a byte array's bytes as
// standard strings, and a string made of exactly the given units.
#pragma once

#include "Kestos/text/TString.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tstringtest {

inline std::u16string Units(const TString& text) {
  return std::u16string(text.View());
}

inline std::string Bytes(const TArray<char>& array) {
  return std::string(array.GetData(), static_cast<std::size_t>(array.GetByteSize()));
}

// Exactly these units, embedded NULs and what follows them included.
inline TString Exact(std::u16string_view units) {
  TString text;
  char16_t* buffer = text.AllocateBuffer(static_cast<int>(2 * units.size() + 2));
  units.copy(buffer, units.size());
  buffer[units.size()] = 0;
  return text;
}

} // namespace tstringtest
