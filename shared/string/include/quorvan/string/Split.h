//===- Split.h - Splitting UTF-16 text at a separator -----------*- C++ -*-===//
//
// Views of the parts of a text between the occurrences of a separator.
//
// Thread-safety: pure function; the views point into the caller's text and
// live as long as it does.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_STRING_SPLIT_H
#define QUORVAN_STRING_SPLIT_H

#include <string_view>
#include <vector>

namespace quorvan::string {

/// The parts of \p text between the separators: "a,b," gives "a", "b" and
/// "". An empty text gives no parts; an empty separator the whole text.
std::vector<std::u16string_view> split(std::u16string_view text, std::u16string_view separator);

} // namespace quorvan::string

#endif // QUORVAN_STRING_SPLIT_H
