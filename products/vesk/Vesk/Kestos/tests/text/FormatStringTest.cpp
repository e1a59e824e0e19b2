/*
 * TFormatString scans its format for "$n" placeholders when the format is set and collects
 * arguments streamed in with <<. SFormat then substitutes them. The tests trace substitution edge
 * cases, the recorded placeholder offsets and indices, and the argument types accepted. They also
 * check the debug line logged when argument and placeholder counts differ.
 */
#include "Kestos/text/FormatString.h"

#include "quorvan/testing/LogTestSupport.h"
#include "text/TStringTestSupport.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

using tstringtest::Units;

// Streams the arguments in order, so the first one fills $1.
TFormatString Make(const char* format, std::initializer_list<const char*> arguments) {
  TFormatString formatString(format);
  for (const char* argument : arguments)
    formatString << argument;
  return formatString;
}

TEST(SFormatTest, Substitution) {
  // Only "$" with a single digit 1 to 9 is a placeholder: "$12" is $1 followed by "2", and "$$"
  // gives "$". "$0", "$a" and a lone trailing "$" stay literal, and substituted text is not
  // scanned again.
  struct Case {
    const char* format;
    std::initializer_list<const char*> arguments;
    const char* expected;
  } cases[] = {
      {"$1 and $2", {"a", "b"}, "a and b"},
      {"$2$1", {"x", "y"}, "yx"},
      {"Cost: $$5", {}, "Cost: $5"},
      {"$1 $1", {"a"}, "a a"},
      {"$1 $3", {"a", "b"}, "a $3"}, // a missing argument stays as written
      {"ends in $", {}, "ends in $"},
      {"$0 $a $", {}, "$0 $a $"},
      {"$12", {"x"}, "x2"},
      {"$$1", {"x"}, "$1"},
      {"$$$1", {"x"}, "$x"},
      {"$1", {"$2", "y"}, "$2"}, // arguments are not read; surplus ones ignored
      {"$1-$9", {"a", "b", "c", "d", "e", "f", "g", "h", "i"}, "a-i"},
      {"", {}, ""},
      {"plain", {}, "plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(SFormat(Make(c.format, c.arguments)), c.expected);
  }
}

TEST(SFormatTest, PlaceholdersAreFoundWhenTheFormatIsSet) {
  // The "$$" escape at offset 1 is recorded with index -1 and "$3" at offset 4 with index 3. "$0"
  // at 6 and the trailing "$" at 8 are not recorded.
  TFormatString format(TString("a$$b$3$0$"));
  ASSERT_EQ(format.GetPlaceholders().size(), 2u);
  EXPECT_EQ(format.GetPlaceholders()[0].mOffset, 1);
  EXPECT_EQ(format.GetPlaceholders()[0].mIndex, -1);
  EXPECT_EQ(format.GetPlaceholders()[1].mOffset, 4);
  EXPECT_EQ(format.GetPlaceholders()[1].mIndex, 3);
  EXPECT_EQ(format.GetHighestIndex(), 3);
  EXPECT_EQ(TFormatString("no placeholder $").GetHighestIndex(), 0);
}

TEST(SFormatTest, ArgumentKinds) {
  TString wide(u"\u00E9t\u00E9");
  EXPECT_EQ(Units(SFormat(TFormatString("$1|$2|$3|$4") << 42 << -7 << "ascii" << wide)),
            u"42|-7|ascii|\u00E9t\u00E9");
  EXPECT_EQ(SFormat(TFormatString("(Logged $1 times) $2") << 100 << TString("text")),
            "(Logged 100 times) text");
}

TEST(SFormatTest, CountMismatchIsReportedAsDebugLine) {
  auto collector = std::make_shared<logtest::LineCollector>();
  {
    auto capture = logtest::beginCapture(collector);
    // With two arguments and "$1 $3", the line reports NumPlaceholders=3, the highest index rather
    // than the two placeholders found.
    EXPECT_EQ(SFormat(TFormatString("$1 $3") << "a"
                                             << "b"),
              "a $3");
    // Matching counts log nothing, so only two lines are collected.
    EXPECT_EQ(SFormat(TFormatString("$1 $2") << "a"
                                             << "b"),
              "a b");
    EXPECT_EQ(SFormat(TFormatString("none") << "surplus"), "none");
  }
  EXPECT_EQ(collector->lines(),
            (std::vector<std::string>{
                "SFormat(): FormatString='$1 $3', NumArguments=2, NumPlaceholders=3\n",
                "SFormat(): FormatString='none', NumArguments=1, NumPlaceholders=0\n"}));
}

} // namespace
