//===- CompareLogical.h - Natural order of texts ----------------*- C++ -*-===//
//
// The natural ("logical") order of file names and keywords: runs of ASCII
// digits compare by their numeric value, every other code point by its simple
// lower-case mapping. Malformed input decodes to U+FFFD and never reads past
// the end of a view.
//
// Thread-safety: pure functions; any thread, no locks.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_STRING_COMPARELOGICAL_H
#define QUORVAN_STRING_COMPARELOGICAL_H

#include <string_view>
#include <utility>

namespace quorvan::string {

/// -1, 0 or 1. Digit runs compare as numbers, so "file2" < "file10" and
/// "a01" == "a1"; letters compare without regard to case.
int compare_logical(std::string_view a, std::string_view b);
int compare_logical(std::u16string_view a, std::u16string_view b);

} // namespace quorvan::string

/// The UTF-8 code point at \p position and the position after it. A lead byte
/// of an unknown form, or a sequence cut off by \p end, gives U+FFFD and
/// \p end.
std::pair<char32_t, const char*> SDecodeUtf8CodePoint(const char* position, const char* end);

#endif // QUORVAN_STRING_COMPARELOGICAL_H
