/*
 * Checks compare_logical, which orders two strings in natural order and returns -1, 0 or 1, and
 * SDecodeUtf8CodePoint, the UTF-8 reader it provides. A table of pairs runs through the UTF-8 and
 * UTF-16 overloads in both argument orders, so each expected value must hold in either encoding
 * and must negate when the arguments swap. Further tests fix how lone surrogates and malformed
 * bytes are read, and a seeded random sort checks that the order is consistent.
 */
#include "quorvan/string/CompareLogical.h"

#include "quorvan/string/UnicodeConversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace quorvan::string {
namespace {

// One comparison: a and b are UTF-8 literals, and expected is the exact result of
// compare_logical(a, b).
struct Case {
  const char* a;
  const char* b;
  int expected;
};

// Each case is checked in both encodings and both directions.
const Case kCases[] = {
    {"file2", "file10", -1},
    {"File2", "file2", 0},
    {"a01", "a1", 0},
    {"a", "ab", -1},
    {"ab", "a9", 1},
    {"", "", 0},
    {"", "a", -1},
    {"x9y", "x10y", -1},
    {"x10a", "x010b", -1},
    {"2", "a", -1},
    {"_", "1", 1},
    {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", 0}, // case mapping beyond ASCII
    {"\xC3\xA9", "f", 1},
    {"\xF0\x9F\x98\x80", "\xEF\xBF\xBF", 1},      // above the BMP sorts last
    {"a18446744073709551616", "a0", 0},           // digit runs wrap at 2^64
    {"x19", "x100", -1},                          // a shared digit never decides
    {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", -1}, // shared lead units
    {"\xC3\xA9", "\xC3\x89", 0},
};

TEST(CompareLogicalTest, OrdersUtf8AndUtf16Alike) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    // EXPECT_EQ against -1, 0 or 1 means the result must be exactly one of those values, not just
    // any number with the right sign.
    EXPECT_EQ(compare_logical(std::string_view(c.a), c.b), c.expected);
    // Swapping the arguments must negate the result: file2 against file10 gives -1, so file10
    // against file2 must give 1.
    EXPECT_EQ(compare_logical(std::string_view(c.b), c.a), -c.expected);
    std::u16string a = to_utf16(c.a), b = to_utf16(c.b);
    EXPECT_EQ(compare_logical(std::u16string_view(a), b), c.expected);
    EXPECT_EQ(compare_logical(std::u16string_view(b), a), -c.expected);
  }
}

TEST(CompareLogicalTest, LoneSurrogatesAreReplacementCharacters) {
  const std::u16string loneHigh = u"\xD800"
                                  u"a";
  const std::u16string loneLow = u"\xDC00"
                                 u"a";
  const std::u16string replacement = u"\xFFFD"
                                     u"a";
  // The unit after a lone high surrogate stays a character of its own.
  EXPECT_EQ(compare_logical(loneHigh, replacement), 0);
  EXPECT_EQ(compare_logical(loneLow, replacement), 0);
  EXPECT_EQ(compare_logical(std::u16string(u"\xD800"), u"\xFFFD"), 0);
  // Here 'b' follows the high surrogate and does not pair with it. Both sides start with U+FFFD,
  // so 'b' against 'a' decides and gives 1.
  EXPECT_EQ(compare_logical(std::u16string(u"\xD800"
                                           u"b"),
                            loneHigh),
            1);
  // A real pair is one code point above the BMP.
  EXPECT_EQ(compare_logical(std::u16string(u"\xD83D\xDE00"), u"\xFFFF"), 1);
}

TEST(CompareLogicalTest, DecodesUtf8WithoutReadingPastTheEnd) {
  // bytes is the whole input, code_point is the value expected back, and consumed is how far the
  // returned position must lie from the start.
  struct Decode {
    std::string bytes;
    char32_t code_point;
    std::size_t consumed;
  } cases[] = {
      {"A", U'A', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xC3"
       "A",
       0xC1, 2},              // continuation bits taken unchecked
      {"\x80xyz", 0xFFFD, 4}, // stray continuation byte: to the end
      {"\xF8\x80\x80\x80\x80", 0xFFFD, 5},
      {"\xE2\x82", 0xFFFD, 2}, // cut off
  };
  for (const Decode& c : cases) {
    const char* begin = c.bytes.data();
    auto [code_point, after] = SDecodeUtf8CodePoint(begin, begin + c.bytes.size());
    EXPECT_EQ(code_point, c.code_point) << c.bytes;
    EXPECT_EQ(static_cast<std::size_t>(after - begin), c.consumed) << c.bytes;
  }
  // With begin equal to end, the returned position stays at begin.
  const char* empty = "";
  EXPECT_EQ(SDecodeUtf8CodePoint(empty, empty).second, empty);
}

TEST(CompareLogicalTest, IsAConsistentOrderForSorting) {
  std::mt19937 random(7);
  // Digits, both letter cases, a case pair beyond ASCII and both kinds of surrogate give names
  // with digit runs, lone surrogates and, by chance, real pairs; random() % 8 allows empty names.
  const std::u16string alphabet = u"aB0919_ .\xE9\xC9\xD800\xDC00";
  std::vector<std::u16string> names(300);
  for (std::u16string& name : names)
    for (int n = random() % 8; n > 0; --n)
      name += alphabet[random() % alphabet.size()];
  auto less = [](const std::u16string& a, const std::u16string& b) {
    return compare_logical(a, b) < 0;
  };
  std::sort(names.begin(), names.end(), less);
  // After sorting, every pair at positions i <= j must compare <= 0, each name with itself
  // included; an inconsistent order could leave an inverted pair that this finds.
  for (std::size_t i = 0; i < names.size(); ++i)
    for (std::size_t j = i; j < names.size(); ++j)
      ASSERT_LE(compare_logical(names[i], names[j]), 0) << "positions " << i << " and " << j;
}

} // namespace
} // namespace quorvan::string
