//===- CaseMapping.h - Locale-free case mapping ----------------*- C++ -*-===//
//
// Maps single code points to upper or lower case, one code point to one, with
// the character data of Unicode 12.1, and lower-cases whole texts. There is no
// locale and no mapping changes the length of a text.
//
// Thread-safety: pure functions over constant tables; any thread, no locks.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_STRING_CASEMAPPING_H
#define QUORVAN_STRING_CASEMAPPING_H

#include <string>
#include <string_view>

namespace quorvan::string {

/// The upper-case partner of \p c, or \p c itself. Any value is accepted;
/// values above U+10FFFF map to themselves.
char32_t to_upper(char32_t c) noexcept;

/// The lower-case partner of \p c, or \p c itself.
char32_t to_lower(char32_t c) noexcept;

/// Lower-cases \p text in place and returns it.
std::u32string to_lower(std::u32string text) noexcept;

/// Lower-cases UTF-8 text. Malformed input becomes U+FFFD, so the result is
/// always valid UTF-8.
std::string to_lower(std::string_view utf8);

} // namespace quorvan::string

#endif // QUORVAN_STRING_CASEMAPPING_H
