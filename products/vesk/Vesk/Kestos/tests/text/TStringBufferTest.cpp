/*
 * Tests TStringBuffer. Capacity grows by doubling. Write puts units at a position but leaves the
 * length alone, while << appends and moves the length. ToString copies only up to the first NUL.
 * Range errors throw and leave the buffer usable. SJoin joins text over any iterator range.
 */
#include "Kestos/text/TStringBuffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <list>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Capacity starts at 0, and the first growth gives 32. The 33rd unit doubles it to 64, as does
// appending 33 units at once. A requested 100 rounds up to 128.
TEST(TStringBufferTest, CapacityDoublesFrom32) {
  TStringBuffer oneByOne;
  EXPECT_EQ(oneByOne.GetCapacity(), 0);
  oneByOne << u'x';
  EXPECT_EQ(oneByOne.GetCapacity(), 32);
  for (int i = 1; i < 32; ++i)
    oneByOne << u'x';
  EXPECT_EQ(oneByOne.GetCapacity(), 32);
  oneByOne << u'y';
  EXPECT_EQ(oneByOne.GetCapacity(), 64);
  EXPECT_EQ(oneByOne.GetLength(), 33);
  EXPECT_EQ(oneByOne.ToString(), TString(std::u16string(32, u'x') + u"y"));

  TStringBuffer atOnce;
  atOnce << TString(std::u16string(33, u'z'));
  EXPECT_EQ(atOnce.GetCapacity(), 64);
  EXPECT_EQ(TStringBuffer(100).GetCapacity(), 128);
  EXPECT_EQ(TStringBuffer(0).GetCapacity(), 0);
}

TEST(TStringBufferTest, WriteLeavesTheLengthAlone) {
  TStringBuffer buffer;
  EXPECT_EQ(buffer.ToString(), "");
  // Write returns the position after the written units, and a count of -1 means up to the NUL.
  // Writing at 6 with two units returns 8 even though the length is 0.
  EXPECT_EQ(buffer.Write(0, u"abcd", -1), 4);
  EXPECT_EQ(buffer.GetLength(), 0);
  EXPECT_EQ(buffer.Write(6, "ef"), 8);
  EXPECT_EQ(buffer.Write(1, u"XYZ", 2), 3);
  EXPECT_EQ(buffer.Write(3, u"", -1), 3);
  // A null narrow pointer writes nothing and returns the given position unchanged.
  EXPECT_EQ(buffer.Write(9, static_cast<const char*>(nullptr)), 9);
  // None of the writes moved the length, so ToString is still empty; the next << starts at
  // position 0.
  EXPECT_EQ(buffer.ToString(), "");
  buffer << "!";
  EXPECT_EQ(buffer.ToString(), "!");
  buffer << u'.' << TString("..");
  EXPECT_EQ(buffer.GetLength(), 4);
  EXPECT_EQ(buffer.ToString(), "!...");
}

TEST(TStringBufferTest, StreamsTextsAndNumbers) {
  TStringBuffer buffer;
  // Narrow bytes widen as signed char, so "\xE9" gives U+FFE9, the same unit as the wide literal
  // before it.
  buffer << TString("n=") << 0 << u' ' << -15 << "," << INT_MIN << u'\xFFE9' << "\xE9";
  EXPECT_EQ(buffer.ToString(), TString(u"n=0\x20-15,-2147483648\xFFE9\xFFE9"));
}

TEST(TStringBufferTest, ToStringEndsAtTheFirstNul) {
  TStringBuffer buffer;
  // The length counts all four units, but ToString stops at the embedded NUL.
  buffer << TString(std::u16string(u"ab\0c", 4));
  EXPECT_EQ(buffer.GetLength(), 4);
  EXPECT_EQ(buffer.ToString(), "ab");
}

TEST(TStringBufferTest, RefusesPositionsAndSizesOutOfRange) {
  TStringBuffer buffer;
  EXPECT_THROW(buffer.Write(-1, u"a", 1), std::out_of_range);
  // Position INT_MAX-1 plus 3 units overflows int, so Write throws std::length_error. The failed
  // Reserve leaves capacity at 0 and the buffer still works.
  EXPECT_THROW(buffer.Write(INT_MAX - 1, u"abc", 3), std::length_error);
  EXPECT_THROW(buffer.Reserve(INT_MAX), std::length_error);
  EXPECT_EQ(buffer.GetCapacity(), 0);
  buffer << "kept";
  EXPECT_EQ(buffer.ToString(), "kept");
}

TEST(TStringBufferTest, Join) {
  const std::vector<TString> parts = {"a", "", "bc"};
  EXPECT_EQ(SJoin(parts, TString(", ")), "a, , bc");
  // For these parts SJoinReserveLength is expected to give 9, while the joined text "a, , bc" has
  // 7 units.
  EXPECT_EQ(SJoinReserveLength(parts.begin(), parts.end(), TString(", ")), 9);
  EXPECT_EQ(SJoin(std::vector<TString>{"only"}, TString("/")), "only");
  EXPECT_EQ(SJoin(std::vector<TString>{}, TString("/")), "");
  const std::list<TString> list = {"x", "y"};
  // An empty separator simply concatenates the parts, and list iterators work as well as vector
  // ones.
  EXPECT_EQ(SJoin(list.begin(), list.end(), TString()), "xy");
}

} // namespace
