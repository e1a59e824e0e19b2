/*
 * Tests to_lower and to_upper on fixed code point pairs, on code points that must stay unchanged,
 * on totals over the whole code point range, and against ICU's simple mappings limited to
 * characters assigned by Unicode 12.1, with listed exceptions. The last tests cover the text
 * overloads: the UTF-32 one must reuse the buffer of the string moved into it, and the UTF-8 one
 * must keep embedded NUL bytes and replace an undecodable byte. Failures print the code point in
 * hex.
 */
#include "quorvan/string/CaseMapping.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <initializer_list>
#include <string>
#include <utility>

namespace quorvan::string {
namespace {

constexpr char32_t kLastCodePoint = 0x10FFFF;

struct Pair {
  char32_t from;
  char32_t to;
};

TEST(CaseMappingTest, ToLowerMapsCapitals) {
  for (auto [from, to] : {Pair{U'A', U'a'},
                          {0xC0, 0xE0},
                          {0x178, 0xFF},
                          {0x1E9E, 0xDF},
                          {0x3F4, 0x3B8},
                          {0x1C5, 0x1C6},
                          {0x1C90, 0x10D0},
                          {0x24B6, 0x24D0},
                          {0x10400, 0x10428},
                          {0x1E900, 0x1E922},
                          {0x1F88, 0x1F80}})
    EXPECT_EQ(to_lower(from), to) << std::hex << "U+" << unsigned(from);
}

// These pairs round-trip with the previous test: 0xDF uppers to 0x1E9E, which lowers back to 0xDF.
// 0x1C6 uppers to 0x1C4, not 0x1C5.
TEST(CaseMappingTest, ToUpperMapsToTheCapitalThatLowersToIt) {
  for (auto [from, to] : {Pair{U'a', U'A'},
                          {0xFF, 0x178},
                          {0xDF, 0x1E9E},
                          {0x1C6, 0x1C4},
                          {0x1C9, 0x1C7},
                          {0x1CC, 0x1CA},
                          {0x1F3, 0x1F1},
                          {0x3B8, 0x398},
                          {0x1F80, 0x1F88},
                          {0x10D0, 0x1C90},
                          {0x1E922, 0x1E900},
                          {0xA7BB, 0xA7BA}})
    EXPECT_EQ(to_upper(from), to) << std::hex << "U+" << unsigned(from);
}

// Most of these lie in lowerLeftOut or upperLeftOut, so they must come back unchanged.
TEST(CaseMappingTest, UnmappedCodePointsStay) {
  for (char32_t c : {0x130, 0x2126, 0x212A, 0x2160, 0x13A0, 0x4C0})
    EXPECT_EQ(to_lower(c), c) << std::hex << "U+" << unsigned(c);
  for (char32_t c : {0x131, 0x17F, 0xB5, 0x3C2, 0x1C5, 0x2170, 0xAB70, 0x149})
    EXPECT_EQ(to_upper(c), c) << std::hex << "U+" << unsigned(c);
  // Characters of Unicode 13 and later; U+A7CB lowers to the old U+0264.
  for (char32_t c : {0xA7C8, 0x2C5F, 0x10597, 0xA7CB}) {
    EXPECT_EQ(to_lower(c), c) << std::hex << "U+" << unsigned(c);
    EXPECT_EQ(to_upper(c), c) << std::hex << "U+" << unsigned(c);
  }
  // Since U+A7CB is outside the mapping, U+0264 has no capital to map to.
  EXPECT_EQ(to_upper(0x264), char32_t{0x264});
  // Values past the last code point, and a surrogate, come back unchanged up to the largest
  // char32_t.
  for (char32_t c : {0x110000u, 0xD800u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    EXPECT_EQ(to_lower(c), c) << std::hex << unsigned(c);
    EXPECT_EQ(to_upper(c), c) << std::hex << unsigned(c);
  }
}

// lastChanged ends as the highest code point that either function changes. The loop terminates
// because char32_t can hold 0x110000.
TEST(CaseMappingTest, CountsOfChangedCodePoints) {
  int lowerChanges = 0, upperChanges = 0;
  char32_t lastChanged = 0;
  for (char32_t c = 0; c <= kLastCodePoint; ++c) {
    bool changed = false;
    if (to_lower(c) != c)
      ++lowerChanges, changed = true;
    if (to_upper(c) != c)
      ++upperChanges, changed = true;
    if (changed)
      lastChanged = c;
  }
  EXPECT_EQ(lowerChanges, 1276);
  EXPECT_EQ(upperChanges, 1271);
  EXPECT_EQ(lastChanged, char32_t{0x1E943});
}

// The mapping is the simple case mapping of Unicode 12.1 except for these.
bool inRanges(char32_t c, std::initializer_list<std::pair<char32_t, char32_t>> ranges) {
  for (auto [first, last] : ranges)
    if (c >= first && c <= last)
      return true;
  return false;
}

// These are code points whose ICU lowercase to_lower leaves unapplied; the ranges are inclusive.
bool lowerLeftOut(char32_t c) {
  return inRanges(c, {{0x130, 0x130},
                      {0x1A6, 0x1A6},
                      {0x3D8, 0x3D8},
                      {0x3DA, 0x3DA},
                      {0x3DC, 0x3DC},
                      {0x3DE, 0x3DE},
                      {0x3E0, 0x3E0},
                      {0x4C0, 0x4C0},
                      {0x13A0, 0x13F5},
                      {0x2126, 0x2126},
                      {0x212A, 0x212B},
                      {0x2160, 0x216F},
                      {0x2183, 0x2183}});
}

bool upperLeftOut(char32_t c) {
  return inRanges(c, {{0xB5, 0xB5},     {0x131, 0x131},   {0x17F, 0x17F},   {0x1C5, 0x1C5},
                      {0x1C8, 0x1C8},   {0x1CB, 0x1CB},   {0x1F2, 0x1F2},   {0x280, 0x280},
                      {0x345, 0x345},   {0x3C2, 0x3C2},   {0x3D0, 0x3D1},   {0x3D5, 0x3D6},
                      {0x3D9, 0x3D9},   {0x3DB, 0x3DB},   {0x3DD, 0x3DD},   {0x3DF, 0x3DF},
                      {0x3E1, 0x3E1},   {0x3F0, 0x3F1},   {0x3F5, 0x3F5},   {0x4CF, 0x4CF},
                      {0x13F8, 0x13FD}, {0x1C80, 0x1C88}, {0x1E9B, 0x1E9B}, {0x1FBE, 0x1FBE},
                      {0x2170, 0x217F}, {0x2184, 0x2184}, {0xAB70, 0xABBF}});
}

// u_charAge gives 0.0 for unassigned code points, so those fail. Versions up to 12.1 pass, and
// 13.0 does not.
bool assignedBy121(char32_t c) {
  UVersionInfo age;
  u_charAge(static_cast<UChar32>(c), age);
  return (age[0] != 0 || age[1] != 0) && (age[0] < 12 || (age[0] == 12 && age[1] <= 1));
}

// ICU's simple mapping where both ends are characters of Unicode 12.1.
template <typename Map> char32_t simple121(char32_t c, Map map) {
  // The mapping is dropped if either end is unassigned or newer than 12.1, which is why U+A7CB
  // stays unchanged.
  auto mapped = static_cast<char32_t>(map(static_cast<UChar32>(c)));
  return assignedBy121(c) && assignedBy121(mapped) ? mapped : c;
}

// Every code point must match ICU unless it is listed, except that 0xDF uppers to 0x1E9E. The
// counters include only listed code points that ICU really maps. ASSERT_EQ stops the sweep at the
// first mismatch.
TEST(CaseMappingTest, DiffersFromSimpleMappingsOnlyWhereListed) {
  int lowerLeft = 0, upperLeft = 0;
  for (char32_t c = 0; c <= kLastCodePoint; ++c) {
    char32_t lower = simple121(c, u_tolower);
    char32_t upper = simple121(c, u_toupper);
    lowerLeft += lowerLeftOut(c) && lower != c;
    upperLeft += upperLeftOut(c) && upper != c;
    char32_t wantLower = lowerLeftOut(c) ? c : lower;
    char32_t wantUpper = c == 0xDF ? 0x1E9E : upperLeftOut(c) ? c : upper;
    ASSERT_EQ(to_lower(c), wantLower) << std::hex << "U+" << unsigned(c);
    ASSERT_EQ(to_upper(c), wantUpper) << std::hex << "U+" << unsigned(c);
  }
  EXPECT_EQ(lowerLeft, 114);
  EXPECT_EQ(upperLeft, 137);
}

// Equal data() pointers show that the moved-in buffer is reused. 0x110000 passes through, 0x1E9E
// lowers to 0xDF, and both 0xDF and 0x130 stay.
TEST(CaseMappingTest, LowerCasesUtf32TextInPlace) {
  std::u32string text = U"\u00C0BC Stra\u00DFe \u1E9E \u0130 \U00010400";
  text += char32_t{0x110000};
  const char32_t* buffer = text.data();
  std::u32string lowered = to_lower(std::move(text));
  std::u32string want = U"\u00E0bc stra\u00DFe \u00DF \u0130 \U00010428";
  want += char32_t{0x110000};
  EXPECT_EQ(lowered, want);
  EXPECT_EQ(lowered.data(), buffer);
  EXPECT_EQ(to_lower(std::u32string()), U"");
}

// A lone 0xC3 becomes one three-byte sequence, whether at the end or between letters that are
// still lowered. The explicit length keeps the NUL in the middle of the text.
TEST(CaseMappingTest, LowerCasesUtf8Text) {
  // U+00C0, U+00DF, U+1E9E, U+10400
  EXPECT_EQ(to_lower("\xC3\x80"
                     "BC Stra\xC3\x9F"
                     "e \xE1\xBA\x9E \xF0\x90\x90\x80"),
            "\xC3\xA0"
            "bc stra\xC3\x9F"
            "e \xC3\x9F \xF0\x90\x90\xA8");
  EXPECT_EQ(to_lower(std::string_view("A\0B", 3)), std::string("a\0b", 3));
  EXPECT_EQ(to_lower(std::string_view()), "");
  EXPECT_EQ(to_lower("\xC3"), "\xEF\xBF\xBD");
  EXPECT_EQ(to_lower("X\xC3Y"), "x\xEF\xBF\xBDy");
}

} // namespace
} // namespace quorvan::string
