/*
 * Checks snprintf-style formatting and case-insensitive comparison done in the C locale, leaving
 * the thread's locale as it was.
 */
#include "Kestos/text/CLocale.h"

#include <gtest/gtest.h>

namespace {

TEST(CLocaleTest, FormatsAndComparesInTheCLocale) {
  const locale_t before = uselocale(locale_t(nullptr));
  char buffer[32];
  EXPECT_EQ(SPrintfCLocale(buffer, sizeof buffer, "%.2f|%d", 1.5, 12345), 10);
  EXPECT_STREQ(buffer, "1.50|12345");
  // The return is the full length, 6, while the output is cut to the size minus one for the
  // terminator: "abc".
  EXPECT_EQ(SPrintfCLocale(buffer, 4, "%s", "abcdef"), 6);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(uselocale(locale_t(nullptr)), before);

  // Only ASCII letters fold, and the sign of the result follows strcasecmp.
  EXPECT_EQ(SCompareNoCaseC("Trace", "tRACE"), 0);
  EXPECT_LT(SCompareNoCaseC("a", "B"), 0);
  EXPECT_GT(SCompareNoCaseC("b", "A"), 0);
  EXPECT_NE(SCompareNoCaseC("\xC3\xA9", "\xC3\x89"), 0); // ASCII folding only
}

} // namespace
