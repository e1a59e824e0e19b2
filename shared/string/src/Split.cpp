//===- Split.cpp - Splitting UTF-16 text at a separator -------------------===//

#include "quorvan/string/Split.h"

namespace quorvan::string {

std::vector<std::u16string_view> split(std::u16string_view text, std::u16string_view separator) {
  // An empty separator gives the whole text as the only part, even when the text is empty.
  if (separator.empty())
    return {text};
  std::vector<std::u16string_view> parts;
  if (text.empty())
    return parts;
  for (std::size_t pos = 0;;) {
    std::size_t found = text.find(separator, pos);
    // At the last part found is npos, and substr clamps the length to the rest, so "a,,b," split
    // at "," gives "a", "", "b" and "".
    parts.push_back(text.substr(pos, found - pos));
    if (found == std::u16string_view::npos)
      return parts;
    pos = found + separator.size();
  }
}

} // namespace quorvan::string
