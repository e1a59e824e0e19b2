//===- WordBreak.h - Word boundaries between two code points ----*- C++ -*-===//
//
// Decides from two adjacent code points alone whether a word boundary lies
// between them: a pairwise reduction of the Unicode word-boundary rules with
// the character data of Unicode 12.1. Nothing beyond the pair is considered
// (no skipping of marks on the left, no pairing of regional indicators, no
// look at a third character).
//
// The class tests answer for any 32-bit value; values that are not code
// points, and characters of later Unicode versions, belong to no class.
//
// Thread-safety: pure functions over constant tables; any thread, no locks.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_STRING_WORDBREAK_H
#define QUORVAN_STRING_WORDBREAK_H

namespace quorvan::string {

/// True when a word boundary lies between \p before and \p after.
bool is_word_boundary(char32_t before, char32_t after) noexcept;

/// Word_Break classes.
bool is_aletter(char32_t c) noexcept;
bool is_hebrew_letter(char32_t c) noexcept;
/// ALetter or Hebrew_Letter.
bool is_ahletter(char32_t c) noexcept;
bool is_numeric(char32_t c) noexcept;
bool is_katakana(char32_t c) noexcept;
bool is_extend_num_let(char32_t c) noexcept;
bool is_wseg_space(char32_t c) noexcept;
/// Does not include U+200D ZERO WIDTH JOINER.
bool is_extend(char32_t c) noexcept;
bool is_format(char32_t c) noexcept;
/// U+000B, U+000C, U+0085, U+2028 and U+2029.
bool is_newline(char32_t c) noexcept;
bool is_cr(char32_t c) noexcept;
bool is_lf(char32_t c) noexcept;
bool is_single_quote(char32_t c) noexcept;
bool is_regional_indicator(char32_t c) noexcept;
/// Includes the code points reserved for pictographs in Unicode 12.1.
bool is_extended_pictographic(char32_t c) noexcept;

} // namespace quorvan::string

#endif // QUORVAN_STRING_WORDBREAK_H
