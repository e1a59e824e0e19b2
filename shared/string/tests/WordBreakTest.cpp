/*
 * Checks the word-boundary predicate and the character-class tests of WordBreak.h against fixed
 * expected answers. Each table row is a pair of code points and whether is_word_boundary should
 * report a break between them, and expectBreaks runs every row. ClassSizes counts each class over
 * the whole code space and checks that values past U+10FFFF are in no class. The last test pins
 * single members at the edges of the classes that a count alone could not catch.
 */
#include "quorvan/string/WordBreak.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>

namespace quorvan::string {
namespace {

// The loop in ClassSizes runs up to and including this value; char32_t can hold 0x110000, so the
// loop ends there instead of wrapping.
constexpr char32_t kLastCodePoint = 0x10FFFF;

// One row: the code points on either side of a position, and whether a break is expected there.
struct BreakCase {
  char32_t before;
  char32_t after;
  bool boundary;
};

// A failed row names its pair in hex, e.g. "U+d U+a" for CR LF, so it can be told apart from the
// other rows of its table.
void expectBreaks(std::initializer_list<BreakCase> cases) {
  for (auto [before, after, boundary] : cases)
    EXPECT_EQ(is_word_boundary(before, after), boundary)
        << std::hex << "U+" << unsigned(before) << " U+" << unsigned(after);
}

// CR followed by LF is the only pair here with no break; CR CR and LF CR both break.
TEST(WordBreakTest, LineEnds) {
  expectBreaks({{'\r', '\n', false},
                {'\r', 'a', true},
                {'a', '\r', true},
                {'\n', 'a', true},
                {'\r', '\r', true},
                {'\n', '\r', true},
                {0x85, 'a', true},
                {'a', 0x2028, true},
                {0x0B, 0x0B, true},
                // Line ends win over the rules that join marks and spaces.
                {'\r', 0x301, true},
                {'\n', 0x200D, true},
                {0x2029, 0xAD, true},
                {'a', '\v', true},
                {' ', '\n', true}});
}

TEST(WordBreakTest, LettersDigitsAndConnectors) {
  expectBreaks({{'a', 'b', false},
                {'1', '2', false},
                {'a', '_', false},
                {'_', 'a', false},
                {'_', '1', false},
                {'_', '_', false},
                {'1', '_', false},
                {0x30A2, 0x30A2, false},
                {0x30A2, '_', false},
                {'_', 0x30A2, false},
                {0x5D0, 'a', false},
                {'a', 0x5D0, false},
                {0x661, 0x66B, false},
                {0xFF10, 0xFF11, false},
                {'c', '1', true},
                {'1', 'c', true},
                {'a', 0x30A2, true},
                {0x30A2, '1', true},
                {'a', 0x3042, true}});
}

// Only a Hebrew letter keeps a following single quote; the same letter followed by a double quote
// breaks, and so does a Latin letter followed by a single quote.
TEST(WordBreakTest, QuotesAndPunctuation) {
  expectBreaks({{'a', '\'', true},
                {0x5D0, '\'', false},
                {'\'', 'a', true},
                {'\'', 0x5D0, true},
                {0x5D0, '"', true},
                {'a', '.', true},
                {'.', 'a', true},
                {'1', '.', true},
                {'1', ',', true}});
}

TEST(WordBreakTest, MarksFormatAndJoiner) {
  expectBreaks({{'a', 0x301, false},
                {0x301, 'a', true},
                {0x301, 0x301, false},
                {'a', 0xAD, false},
                {0xAD, 'a', true},
                {' ', 0x301, false},
                {0x4E00, 0x200C, false},
                {0x200D, 0x2764, false},
                {0x200D, 0x1F600, false},
                {0x200D, 0x1FBF0, false},
                {0x200D, 0x24C2, false},
                {0x200D, 'a', true},
                {'a', 0x200D, false},
                {0x1F600, 0x1F3FB, false},
                {0x200D, 0x200D, false}});
}

TEST(WordBreakTest, SpacesIdeographsAndRegionalIndicators) {
  // A plain space and U+3000 join each other, but a tab does not join a tab and U+00A0 does not
  // join itself.
  expectBreaks({{' ', ' ', false},
                {0x3000, 0x3000, false},
                {' ', 0x3000, false},
                {'\t', '\t', true},
                {'a', ' ', true},
                {' ', 'a', true},
                {0xA0, 0xA0, true},
                {0x4E00, 0x4E00, true},
                {'a', 0x4E00, true},
                {0x1F1E6, 0x1F1E7, false},
                {0x1F1FF, 0x1F1E6, false},
                {0x1F1E6, 'a', true},
                {0x1F600, 0x1F600, true}});
}

// The high and low surrogate that would pair in UTF-16 still break, just as values past U+10FFFF
// do.
TEST(WordBreakTest, ValuesOutsideTheCodeSpaceJoinNothing) {
  expectBreaks({{0x110000, 0x110000, true},
                {'a', 0xFFFFFFFF, true},
                {0xFFFFFFFF, 'a', true},
                {0xD800, 0xDC00, true}});
}

// A class test together with its name for failure messages and its expected number of members in
// 0..U+10FFFF.
struct ClassCount {
  const char* name;
  bool (*test)(char32_t) noexcept;
  std::size_t expected;
};

TEST(WordBreakTest, ClassSizes) {
  // ahletter's count is the sum of the other two, 28693 + 75 = 28768, which holds only if aletter
  // and hebrew_letter share no member.
  const ClassCount classes[] = {
      {"aletter", is_aletter, 28693},
      {"hebrew_letter", is_hebrew_letter, 75},
      {"ahletter", is_ahletter, 28693 + 75},
      {"numeric", is_numeric, 631},
      {"katakana", is_katakana, 314},
      {"extend_num_let", is_extend_num_let, 11},
      {"wseg_space", is_wseg_space, 14},
      {"extend", is_extend, 2372},
      {"format", is_format, 62},
      {"newline", is_newline, 5},
      {"cr", is_cr, 1},
      {"lf", is_lf, 1},
      {"single_quote", is_single_quote, 1},
      {"regional_indicator", is_regional_indicator, 26},
      {"extended_pictographic", is_extended_pictographic, 3793},
  };
  for (const ClassCount& cls : classes) {
    std::size_t count = 0;
    // A bool adds as 0 or 1, so this counts the members among all 1,114,112 values.
    for (char32_t c = 0; c <= kLastCodePoint; ++c)
      count += cls.test(c);
    EXPECT_EQ(count, cls.expected) << cls.name;
    // Checks the first value past the code space and the largest char32_t values as well.
    for (char32_t c : {0x110000u, 0x7FFFFFFFu, 0xFFFFFFFFu})
      EXPECT_FALSE(cls.test(c)) << cls.name << std::hex << " " << unsigned(c);
  }
}

// True when c is in none of the thirteen classes tested; is_ahletter covers both aletter and
// hebrew_letter.
bool inNoClass(char32_t c) {
  for (auto test : {is_ahletter, is_numeric, is_katakana, is_extend_num_let, is_wseg_space,
                    is_extend, is_format, is_newline, is_cr, is_lf, is_single_quote,
                    is_regional_indicator, is_extended_pictographic})
    if (test(c))
      return false;
  return true;
}

TEST(WordBreakTest, MembersAtTheEdgesOfUnicode121) {
  EXPECT_TRUE(is_numeric(0x66B));
  EXPECT_FALSE(is_numeric(0x66C));
  // ZWJ is not in extend but ZWNJ is, which is why ZWJ has rows of its own in
  // MarksFormatAndJoiner.
  EXPECT_FALSE(is_extend(0x200D));
  EXPECT_TRUE(is_extend(0x200C));
  EXPECT_TRUE(is_extend(0x1F3FB));
  EXPECT_TRUE(is_extend(0xE007F));
  EXPECT_TRUE(is_format(0xE0001));
  // U+24C2 is in two classes at once, aletter and extended_pictographic.
  EXPECT_TRUE(is_aletter(0x24C2));
  EXPECT_TRUE(is_extended_pictographic(0x24C2));
  EXPECT_FALSE(is_aletter(0x5D0));
  EXPECT_TRUE(is_ahletter(0x5D0));
  EXPECT_TRUE(is_aletter(0x55B));
  // Joined ALetter only in later versions.
  for (char32_t c : {0x2E5, 0x2EB, 0x55A, 0x58A, 0xA708, 0xA716})
    EXPECT_FALSE(is_aletter(c)) << std::hex << "U+" << unsigned(c);
  // Characters of Unicode 13 and later.
  for (char32_t c : {0x10E80, 0x11900, 0x1E4F0, 0x13439})
    EXPECT_TRUE(inNoClass(c)) << std::hex << "U+" << unsigned(c);
  EXPECT_FALSE(is_numeric(0x1FBF0));
  EXPECT_TRUE(is_extended_pictographic(0x1FBF0));
  // ASSERT ends the test at the first gap, so a hole in the range gives one message instead of
  // hundreds.
  for (char32_t c = 0x1F000; c <= 0x1F0FF; ++c)
    ASSERT_TRUE(is_extended_pictographic(c)) << std::hex << "U+" << unsigned(c);
  for (char32_t c = 0x1F947; c <= 0x1FFFD; ++c)
    ASSERT_TRUE(is_extended_pictographic(c)) << std::hex << "U+" << unsigned(c);
  // U+1FFFE is the first value after the range checked above, so it marks where that range stops.
  EXPECT_FALSE(is_extended_pictographic(0x1FFFE));
}

} // namespace
} // namespace quorvan::string
