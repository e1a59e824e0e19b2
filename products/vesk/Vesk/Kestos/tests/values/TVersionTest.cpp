/*
 * Pins down how TVersion parses from text, how it prints, when it counts as set and how it orders,
 * plus SToNonNegativeInt, each through a table of cases.
 */
#include "Kestos/values/TVersion.h"

#include "Kestos/text/TString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Converts to std::string so that EXPECT_EQ compares the printed form with a string literal by
// value, not by pointer.
std::string Text(const TVersion& v) {
  return v.ToString().ToUtf8String();
}

// A field that is not a plain non-negative number reads as 0: "x", "-1", "2a" and values that
// overflow a 32-bit int all do. Missing fields are 0 and a fourth field is dropped, so "-1.2"
// gives 0.2.0.
TEST(TVersionTest, ParsesTable) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"1.2.3", "1.2.3"},
      {"2.x.5", "2.0.5"},
      {"7", "7.0.0"},
      {"-1.2", "0.2.0"},
      {"", "0.0.0"},
      {"1.2.3.4", "1.2.3"},
      {"1..3", "1.0.3"},
      {"1.2.", "1.2.0"},
      {".5", "0.5.0"},
      {" 1 . +2 .3", "1.2.3"},
      {"1.2a.3", "1.0.3"},
      {"-0.1.1", "0.1.1"},
      // Numbers beyond 32 bits are not numbers.
      {"4294967297.2147483647.2147483648", "0.2147483647.0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, Text(TVersion(TString(c.text)))) << c.text;
}

// An unset version is all zero, so parsing "0.0.0" also gives an unset one.
TEST(TVersionTest, DefaultIsUnsetZero) {
  TVersion v;
  EXPECT_FALSE(v.IsSet());
  EXPECT_EQ("0.0.0", Text(v));
  EXPECT_FALSE(TVersion(TString("0.0.0")).IsSet());
}

// Negatives only arrive through the number constructor, since parsing turns them into 0. Any
// nonzero field, negative or not, makes the version set.
TEST(TVersionTest, NegativeNumbersCountAsSetAndPrint) {
  TVersion v(0, 0, -1);
  EXPECT_TRUE(v.IsSet());
  EXPECT_EQ("0.0.-1", Text(v));
  EXPECT_TRUE(TVersion(0, 3, 0).IsSet());
}

// Each pair is checked both ways, so Compare must be antisymmetric and != must agree with it.
TEST(TVersionTest, ComparesMajorThenMinorThenPatch) {
  struct Case {
    TVersion left, right;
    int expected;
  } cases[] = {
      {{1, 2, 3}, {1, 2, 3}, 0}, {{1, 2, 3}, {1, 2, 4}, -1},  {{1, 3, 0}, {1, 2, 9}, 1},
      {{2, 0, 0}, {1, 9, 9}, 1}, {{0, 0, -1}, {0, 0, 0}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Text(c.left) + " vs " + Text(c.right));
    EXPECT_EQ(c.expected, c.left.Compare(c.right));
    EXPECT_EQ(-c.expected, c.right.Compare(c.left));
    EXPECT_EQ(c.expected != 0, c.left != c.right);
  }
}

// 2147483647 is the largest int and is accepted. One more overflows and gives 0, and so does a
// value past 32 bits, which must not wrap to a small number.
TEST(TVersionTest, NonNegativeIntTable) {
  struct Case {
    const char* text;
    int expected;
  } cases[] = {
      {"12", 12},        {" 7 ", 7},        {"+5", 5},
      {"-0", 0},         {"-3", 0},         {"12a", 0},
      {"", 0},           {"+", 0},          {"2147483647", 2147483647},
      {"2147483648", 0}, {"4294967297", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, SToNonNegativeInt(TString(c.text))) << c.text;
}

} // namespace
