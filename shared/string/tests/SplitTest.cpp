/*
 * Checks split, which cuts a UTF-16 view at each occurrence of a separator and returns the parts
 * as views into the text.
 */
#include "quorvan/string/Split.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvan::string {
namespace {

// Empty text gives no parts, except with an empty separator, which also leaves non-empty text
// whole as one part; a separator at either end adds an empty part.
TEST(SplitTest, PartsBetweenSeparators) {
  using Parts = std::vector<std::u16string_view>;
  struct Case {
    std::u16string_view text;
    std::u16string_view separator;
    Parts expected;
  } cases[] = {
      {u"a,b", u",", {u"a", u"b"}},
      {u"a,b,", u",", {u"a", u"b", u""}},
      {u",a", u",", {u"", u"a"}},
      {u"a,,b", u",", {u"a", u"", u"b"}},
      {u"abc", u",", {u"abc"}},
      {u",", u",", {u"", u""}},
      {u"a::b::", u"::", {u"a", u"b", u""}},
      {u"a:b", u"::", {u"a:b"}},
      {u"", u",", {}},
      {u"abc", u"", {u"abc"}},
      {u"", u"", {u""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()) + " at " +
                 std::string(c.separator.begin(), c.separator.end()));
    EXPECT_EQ(split(c.text, c.separator), c.expected);
  }
}

// The parts point into text, so text must outlive them; offset 2 skips 'x' and the one-unit
// separator.
TEST(SplitTest, PartsAreViewsIntoTheText) {
  const std::u16string text = u"x/y";
  auto parts = split(text, u"/");
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].data(), text.data());
  EXPECT_EQ(parts[1].data(), text.data() + 2);
}

} // namespace
} // namespace quorvan::string
