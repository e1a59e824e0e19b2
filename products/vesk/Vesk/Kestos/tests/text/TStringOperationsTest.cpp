/*
 * Tests TString's editing and search methods: appending, Mid and SubString, finding, trimming,
 * case mapping, splitting, int parsing and natural ordering. SharesBuffer checks that an operation
 * that changes nothing returns a string sharing the original buffer, not a copy. Exact builds
 * strings with an embedded NUL, which most of these methods treat as the end of the text.
 */
#include "Kestos/text/TString.h"

#include "text/TStringTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;

using tstringtest::Exact;
using tstringtest::Units;

// Equal buffer pointers mean both strings share one block.
bool SharesBuffer(const TString& a, const TString& b) {
  return a.GetBuffer() == b.GetBuffer();
}

TEST(TStringOperationsTest, AppendingBuildsANewBufferAndLeavesSharersAlone) {
  TString text("ab");
  TString sharer(text);
  // Each += builds a new buffer, so sharer keeps "ab". An int appends its decimal text, and a null
  // narrow pointer appends nothing.
  text += u"cd";
  text += TString("e");
  text += "f";
  text += -12;
  text += u'\\';
  text += static_cast<const char*>(nullptr);
  EXPECT_EQ(text, "abcdef-12\\");
  EXPECT_EQ(sharer, "ab");

  TString unique("x");
  const char16_t* before = unique.GetBuffer();
  // Appending a string to itself works, and even an unshared string gets a new buffer.
  unique += unique;
  EXPECT_EQ(unique, "xx");
  EXPECT_NE(unique.GetBuffer(), before);

  EXPECT_EQ(TString("a") + TString("b"), "ab");
  EXPECT_EQ(Exact(u"a\0z"sv) + "bc", "abc"); // the first part ends at its NUL
  EXPECT_EQ(Units(Exact(u"a\0z"sv) + TString("b")), std::u16string(u"a\0zb", 4));
}

TEST(TStringOperationsTest, MidAndSubString) {
  const TString text("hello");
  // Mid takes a start and a count, clamped to the text, with a negative start counting as 0.
  // SubString takes a start and an end, where a negative end counts from the back: SubString(1,
  // -1) on "hello" gives "ell".
  struct Case {
    const char* name;
    TString result;
    const char* expected;
  } cases[] = {
      {"middle", text.Mid(1, 3), "ell"},
      {"count beyond the rest", text.Mid(3, 100), "lo"},
      {"negative count", text.Mid(1, -2), ""},
      {"start at the length", text.Mid(5, 1), ""},
      {"start beyond the length", text.Mid(9, 1), ""},
      {"negative start counts as 0", text.Mid(-3, 2), "he"},
      {"SubString to a negative end", text.SubString(1, -1), "ell"},
      {"SubString", text.SubString(0, 2), "he"},
      {"SubString of nothing", text.SubString(2, 2), ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.result, c.expected) << c.name;

  // A result covering the whole text returns the original buffer, and an empty result shares
  // kEmptyString.
  EXPECT_TRUE(SharesBuffer(text.Mid(0, 5), text));
  EXPECT_TRUE(SharesBuffer(text.Mid(-1, 99), text));
  EXPECT_TRUE(SharesBuffer(text.SubString(2, 2), kEmptyString));
  EXPECT_EQ(Exact(u"ab\0cd"sv).Mid(1, 4), "b"); // ends at the first NUL
}

TEST(TStringOperationsTest, FindChar) {
  const TString text("a/b/c");
  EXPECT_EQ(text.FindChar(u'/'), 1);
  // The two-argument form searches forward from the start. The three-argument form takes a
  // direction flag first; the backward cases below pin the results as given.
  EXPECT_EQ(text.FindChar(u'/', 2), 3);
  EXPECT_EQ(text.FindChar(u'/', true, 4), -1);
  EXPECT_EQ(text.FindChar(u'/', false, 0), 3);
  EXPECT_EQ(text.FindChar(u'/', false, 4), -1);
  EXPECT_EQ(TString("x/yz").FindChar(u'/', false, 2), -1);
  // A start equal to the length finds nothing. A start past it or below 0 throws std::out_of_range
  // with the message checked below.
  EXPECT_EQ(text.FindChar(u'a', 5), -1);
  for (int start : {6, -1}) {
    try {
      text.FindChar(u'a', start);
      ADD_FAILURE() << "no exception for start " << start;
    } catch (const std::out_of_range& error) {
      EXPECT_STREQ(error.what(), "invalid string_view position");
    }
  }
}

TEST(TStringOperationsTest, FindContainsStartsAndEnds) {
  const TString text("abcabc");
  EXPECT_EQ(text.Find(TString("bc")), 1);
  EXPECT_EQ(text.Find(u"bc", 2), 4);
  EXPECT_EQ(text.Find(u"bc", 5), -1);
  // An empty needle is found at any start up to the length and not past it. A negative start
  // returns -1 instead of throwing, unlike FindChar.
  EXPECT_EQ(text.Find(u"", 3), 3);
  EXPECT_EQ(text.Find(u"", 7), -1);
  EXPECT_EQ(text.Find(u"a", -1), -1);
  EXPECT_TRUE(text.Contains("cab"));
  EXPECT_TRUE(text.Contains(TString()));
  EXPECT_FALSE(text.Contains("abcabcd"));

  EXPECT_TRUE(text.StartsWith("abc"));
  EXPECT_TRUE(text.StartsWith(u"ab"));
  EXPECT_TRUE(text.StartsWith(TString()));
  EXPECT_TRUE(text.StartsWith(""));
  EXPECT_FALSE(text.StartsWith("abcabcabc"));
  // Narrow bytes widen as signed char, so "\xC3" becomes U+FFC3 and does not match U+FFE9.
  EXPECT_FALSE(TString(u"\xFFE9").StartsWith("\xC3"));
  EXPECT_TRUE(TString(u"\xFFC3").StartsWith("\xC3")); // widened as signed
  EXPECT_TRUE(text.EndsWith(u"cabc"));
  EXPECT_TRUE(text.EndsWith(std::u16string_view()));
  EXPECT_FALSE(text.EndsWith(TString("ab")));
}

TEST(TStringOperationsTest, ReplaceAndEscapeSpaces) {
  EXPECT_EQ(TString("a b  c ").Replace(u' ', TString("%20")), "a%20b%20%20c%20");
  // Replacing with an empty string deletes every occurrence.
  EXPECT_EQ(TString("/x/").Replace(u'/', TString()), "x");
  EXPECT_EQ(SEscapeSpaces(TString(" x")), "%20x");
  const TString plain("plain");
  // When nothing is replaced or escaped, the result shares the original buffer.
  EXPECT_TRUE(SharesBuffer(plain.Replace(u'#', TString("!")), plain));
  EXPECT_TRUE(SharesBuffer(SEscapeSpaces(plain), plain));
}

TEST(TStringOperationsTest, Trimming) {
  // Trimmed strips spaces, tabs, CR and LF from both ends. TrimmedRight strips only the given
  // units, from the right.
  EXPECT_EQ(TString(" \t\r\nx y\n ").Trimmed(), "x y");
  EXPECT_EQ(TString(" \t \t").Trimmed(), "");
  EXPECT_EQ(TString().Trimmed(), "");
  const TString clean("x y");
  EXPECT_TRUE(SharesBuffer(clean.Trimmed(), clean));

  EXPECT_EQ(TString("path///").TrimmedRight(u"/"), "path");
  EXPECT_EQ(TString("  x  ").TrimmedRight(u" "), "  x");
  EXPECT_EQ(TString("///").TrimmedRight(u"/"), "");
  EXPECT_TRUE(SharesBuffer(clean.TrimmedRight(u"/"), clean));
}

TEST(TStringOperationsTest, CaseMappingIsOneToOnePerCodePoint) {
  // U+00DF upper-cases to U+1E9E without growing; U+10400 is a surrogate pair.
  const TString mixed(u"Stra\xDF"
                      u"e \xC9T\xC9 \xD801\xDC00");
  EXPECT_EQ(Units(mixed.ToLower()), u"stra\xDF"
                                    u"e \xE9t\xE9 \xD801\xDC28");
  EXPECT_EQ(Units(mixed.ToUpper()), u"STRA\x1E9E"
                                    u"E \xC9T\xC9 \xD801\xDC00");
  // Case mapping also stops at the first NUL.
  EXPECT_EQ(Exact(u"A\0B"sv).ToLower(), "a");
}

TEST(TStringOperationsTest, Split) {
  using Parts = std::vector<TString>;
  // A trailing or doubled separator yields empty parts, and empty text yields no parts. Multi-unit
  // separators work, and an empty separator returns the whole text as one part.
  struct Case {
    const char* text;
    const char* separator;
    Parts expected;
  } cases[] = {
      {"a,b", ",", {"a", "b"}},
      {"a,b,", ",", {"a", "b", ""}},
      {",a", ",", {"", "a"}},
      {"a,,b", ",", {"a", "", "b"}},
      {"abc", ",", {"abc"}},
      {"a<>b", "<>", {"a", "b"}},
      {"", ",", {}},
      {"abc", "", {"abc"}}, // an empty separator would never move on
      {"", "", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TString(c.text).Split(TString(c.separator)), c.expected)
        << '"' << c.text << "\" at \"" << c.separator << '"';
}

// Spaces around the number are allowed, but a tab or a space after the sign is not. On failure the
// value is the digits parsed so far ("12a" gives 12), and overflow clamps to INT_MAX or INT_MIN.
TEST(TStringOperationsTest, ToInt) {
  struct Case {
    std::u16string text;
    int value;
    bool ok;
  } cases[] = {
      {u" -42 ", -42, true},
      {u"+7", 7, true},
      {u"0", 0, true},
      {u"2147483647", INT_MAX, true},
      {u"-2147483648", INT_MIN, true},
      {u"+", 0, false},
      {u"12a", 12, false},
      {u"12 3", 12, false},
      {u"", 0, false},
      {u"   ", 0, false},
      {u"\t1", 0, false},
      {u"- 1", 0, false},
      {std::u16string(u"5\0x", 3), 5, true}, // only the first NUL ends it
      // Too large: reported, and the value stops at the limit.
      {u"4294967297", INT_MAX, false},
      {u"2147483648", INT_MAX, false},
      {u"-2147483649", INT_MIN, false},
      {u"99999999999999999999999", INT_MAX, false},
  };
  for (const Case& c : cases) {
    // ok starts as the opposite of the expected flag, so the check proves ToInt writes it in every
    // case.
    bool ok = !c.ok;
    TString text = Exact(c.text);
    EXPECT_EQ(text.ToInt(&ok), c.value) << text.ToUtf8String();
    EXPECT_EQ(ok, c.ok) << text.ToUtf8String();
    // Without the pointer, ToInt gives the same value.
    EXPECT_EQ(text.ToInt(), c.value);
  }
}

TEST(TStringOperationsTest, LogicalLessIsNaturalOrderUpToTheFirstNul) {
  // Digit runs compare by number, so "file2" sorts before "file10". Case still counts: "File2" is
  // not less than "file2". Units after a NUL are ignored, so "a\0a" is not less than "a".
  EXPECT_TRUE(TString::LogicalLess(TString("file2"), TString("file10")));
  EXPECT_FALSE(TString::LogicalLess(TString("file10"), TString("file2")));
  EXPECT_FALSE(TString::LogicalLess(TString("File2"), TString("file2")));
  EXPECT_FALSE(TString::LogicalLess(Exact(u"a\0a"sv), TString("a")));
}

} // namespace
