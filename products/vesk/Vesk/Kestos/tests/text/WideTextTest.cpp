/*
 * Tests conversions of UTF-16 text to UTF-8, to the process's ANSI code page and to an explicitly
 * given code page.
 */
#include "Kestos/text/WideText.h"

#include "quorvan/system/AnsiCodePage.h"

#include <gtest/gtest.h>

namespace {

TEST(WideTextTest, Utf8) {
  EXPECT_EQ(SWideToUtf8(u"abc \u00e9\u20ac\U0001F600"), "abc \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  const char16_t unpaired[] = {u'a', 0xD800, u'b', 0};
  EXPECT_EQ(SWideToUtf8(unpaired), "a\xEF\xBF\xBD"
                                   "b");
  EXPECT_EQ(SWideToUtf8(u""), "");
  EXPECT_EQ(SWideToUtf8(nullptr), "");
}

TEST(WideTextTest, AnsiFollowsTheCodePage) {
  EXPECT_EQ(SWideToAnsi(u"\u00e9"), "\xC3\xA9");
  // Changes the process-wide ANSI code page; it is set back to UTF-8 at the end so that other
  // tests see the default.
  quorvan::system::SetAnsiCodePage("CP1252");
  // Units that CP1252 cannot hold become '?'.
  EXPECT_EQ(SWideToAnsi(u"\u00e9\u20ac\u4e00"), "\xE9\x80?");
  EXPECT_EQ(SWideToMultiByte(u"x", kAnsiCodePage), "x");
  quorvan::system::SetAnsiCodePage("UTF-8");
}

// A plain number such as 1252 is not served, so the result is empty.
TEST(WideTextTest, OtherCodePagesGiveNothing) {
  EXPECT_EQ(SWideToMultiByte(u"abc", 1252), "");
}

} // namespace
