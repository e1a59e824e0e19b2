/*
 * Tests the process-wide ANSI code page: its name, its UTF-8 default, and conversion between its
 * bytes and UTF-16 in both directions. Each conversion is used in two passes, first with no output
 * to learn the count and then into a buffer of exactly that size. The last test shows the setting
 * is shared by every thread, so the fixture puts UTF-8 back after each test. Empty input and
 * output that is too short both give 0.
 */
#include "quorvan/system/AnsiCodePage.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

namespace quorvan::system {
namespace {

// A first result of 0, from empty input or a failure, leaves the text empty. The second pass must
// report the same count as the first.
std::u16string Decode(std::string_view bytes) {
  std::size_t units = AnsiToUtf16(bytes.data(), bytes.size(), nullptr, 0);
  std::u16string text(units, u'\0');
  EXPECT_EQ(AnsiToUtf16(bytes.data(), bytes.size(), text.data(), text.size()), units);
  return text;
}

std::string Encode(std::u16string_view text) {
  std::size_t bytes = Utf16ToAnsi(text.data(), text.size(), nullptr, 0);
  std::string ansi(bytes, '\0');
  EXPECT_EQ(Utf16ToAnsi(text.data(), text.size(), ansi.data(), ansi.size()), bytes);
  return ansi;
}

class AnsiCodePageTest : public testing::Test {
protected:
  // The code page is global, so a test that leaves another page set would break the UTF-8 default
  // expected by the tests after it.
  void TearDown() override { SetAnsiCodePage("UTF-8"); }
};

TEST_F(AnsiCodePageTest, Utf8IsTheDefaultAndUnknownNamesAreRefused) {
  EXPECT_EQ(GetAnsiCodePage(), "UTF-8");
  EXPECT_TRUE(IsAnsiCodePageUtf8());
  // A refused name throws and keeps the current page. Names are matched loosely: "cp1252" and
  // "utf8" are accepted as well.
  EXPECT_THROW(SetAnsiCodePage("NO-SUCH-CODE-PAGE"), std::invalid_argument);
  EXPECT_EQ(GetAnsiCodePage(), "UTF-8");
  SetAnsiCodePage("cp1252");
  EXPECT_FALSE(IsAnsiCodePageUtf8());
  SetAnsiCodePage("utf8");
  EXPECT_TRUE(IsAnsiCodePageUtf8());
}

TEST_F(AnsiCodePageTest, Utf8ReplacesEachIllFormedPartOnce) {
  // Each case pairs bytes with the text expected. One U+FFFD replaces each ill-formed part. A cut
  // sequence like E2 82 counts as one part. The overlong C0 80, the surrogate ED A0 80 and F4 90
  // 80 80, which lies above U+10FFFF, give one replacement per byte. An embedded NUL passes
  // through.
  struct Case {
    std::string bytes;
    std::u16string expected;
  } cases[] = {
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"\u00E9\u20AC\U0001F600"},
      {"\xC3", u"\xFFFD"},
      {"\xE2\x82"
       "A",
       u"\xFFFD"
       u"A"},
      {"\xE2\x82", u"\xFFFD"},
      {"\xC0\x80", u"\xFFFD\xFFFD"},
      {"\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},
      {"\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"\xFF"
       "abc",
       u"\xFFFD"
       u"abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(Decode(c.bytes), c.expected);
  }
  // A lone high surrogate and a lone low surrogate each become EF BF BD, the UTF-8 form of U+FFFD.
  // The valid pair before them becomes four bytes.
  EXPECT_EQ(Encode(u"\u00E9\U0001F600\xD800"
                   u"a\xDC00"),
            "\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD"
            "a\xEF\xBF\xBD");
}

TEST_F(AnsiCodePageTest, IconvCodePage) {
  SetAnsiCodePage("CP1252");
  EXPECT_EQ(Decode("caf\xE9\x80"), u"caf\u00E9\u20AC");
  EXPECT_EQ(Decode("a\x81"
                   "b"),
            u"a\xFFFD"
            u"b"); // unassigned in CP1252
  EXPECT_EQ(Encode(std::u16string(u"caf\u00E9\0", 5)), std::string("caf\xE9\0", 5));
  // Unencodable text becomes '?'. A full surrogate pair gives a single '?', and each lone
  // surrogate gives its own.
  EXPECT_EQ(Encode(u"\u4E2D\U0001F600\xD800"
                   u"x\xDC00"),
            "???x?");
  EXPECT_EQ(Encode(u"a\xD800"), "a?"); // cut pair at the end
}

TEST_F(AnsiCodePageTest, MultiByteAndStatefulCodePages) {
  SetAnsiCodePage("SHIFT_JIS");
  EXPECT_EQ(Decode("\x93\xFA\x96\x7B"), u"\u65E5\u672C");
  EXPECT_EQ(Decode("a\x93"), u"a\xFFFD"); // lead byte cut off by the end

  // The shift back to ASCII at the end is part of the text and of its count.
  SetAnsiCodePage("ISO-2022-JP");
  EXPECT_EQ(Encode(u"\u65E5"), "\x1B$BF|\x1B(B");
  EXPECT_EQ(Decode("\x1B$BF|\x1B(B"), u"\u65E5");
}

TEST_F(AnsiCodePageTest, FailsOnEmptyInputAndShortOutput) {
  char16_t units[4];
  char bytes[4];
  EXPECT_EQ(AnsiToUtf16("", 0, nullptr, 0), 0u);
  EXPECT_EQ(Utf16ToAnsi(u"", 0, nullptr, 0), 0u);
  // Five units need room for five, so a four-unit buffer gets 0 rather than a partial result.
  EXPECT_EQ(AnsiToUtf16("abcde", 5, units, 4), 0u);
  // Three é need six UTF-8 bytes, which is more than the four available.
  EXPECT_EQ(Utf16ToAnsi(u"\u00E9\u00E9\u00E9", 3, bytes, 4), 0u);
  SetAnsiCodePage("CP1252");
  EXPECT_EQ(AnsiToUtf16("abcde", 5, units, 4), 0u);
  EXPECT_EQ(Utf16ToAnsi(u"abcde", 5, bytes, 4), 0u);
  EXPECT_EQ(Utf16ToAnsi(u"abc\u4E2D\u4E2D", 5, bytes, 4), 0u); // no room for the second "?"
}

TEST_F(AnsiCodePageTest, EveryThreadFollowsAChange) {
  SetAnsiCodePage("CP1252");
  EXPECT_EQ(Decode("\xE9"), u"\u00E9");
  std::u16string seenByThread;
  // The new thread decodes with the page set on the main thread.
  std::thread([&] { seenByThread = Decode("\xE9"); }).join();
  EXPECT_EQ(seenByThread, u"\u00E9");

  SetAnsiCodePage("ISO-8859-5");
  EXPECT_EQ(Decode("\xE9"), u"\u0449");
  std::thread([&] { seenByThread = Decode("\xE9"); }).join();
  EXPECT_EQ(seenByThread, u"\u0449");
}

} // namespace
} // namespace quorvan::system
