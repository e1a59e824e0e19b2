/*
 * Converts UTF-16 argument vectors and strings to UTF-8, keeping their order and turning unpaired
 * surrogates into U+FFFD.
 */
#include "Kestos/text/ArgvConversion.h"

#include <gtest/gtest.h>

namespace {

TEST(ArgvConversionTest, ArgumentsBecomeUtf8InOrder) {
  const char16_t* argv[] = {u"halvex", u"-c", u"print('\u00e9\u20ac')", u"\U0001F600"};
  // Only the first argc entries are converted, and the emoji's surrogate pair becomes one
  // four-byte sequence.
  EXPECT_EQ(SArgvToUtf8(4, argv),
            (std::vector<std::string>{"halvex", "-c", "print('\xc3\xa9\xe2\x82\xac')",
                                      "\xf0\x9f\x98\x80"}));
  EXPECT_EQ(SArgvToUtf8(2, argv).size(), 2u);
  EXPECT_TRUE(SArgvToUtf8(0, argv).empty());
  // A negative count gives an empty result without reading argv.
  EXPECT_TRUE(SArgvToUtf8(-1, nullptr).empty());
}

TEST(ArgvConversionTest, UnpairedSurrogatesBecomeReplacementCharacters) {
  const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00, 0};
  const char16_t* argv[] = {lone};
  // The literal is split so the hex escape does not absorb the following "b".
  EXPECT_EQ(SArgvToUtf8(1, argv), std::vector<std::string>{"a\xef\xbf\xbd"
                                                           "b\xef\xbf\xbd"});
  EXPECT_EQ(SWideToUtf8String(lone), "a\xef\xbf\xbd"
                                     "b\xef\xbf\xbd");
  // The TString keeps four units, one for each input unit.
  EXPECT_EQ(SWideToTString(lone).GetLength(), 4);
  EXPECT_EQ(SWideToTString(u"text"), TString("text"));
  EXPECT_EQ(SWideToUtf8String(u""), "");
}

} // namespace
