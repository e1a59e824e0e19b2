/*
 * Drives the millisecond stamp from a fake clock and checks which calls read that clock.
 * Construction, SetToNow and the start time apply the installed source plus the time offset.
 * SetToNowRaw and a raw stamp's age use the system millisecond tick instead. Differences and
 * elapsed times wrap modulo 2^32, while stored times and ordering keep the full 64 bits. The
 * fixture installs the source and a zero offset, and puts both back when it ends.
 */
#include "Kestos/time/TMilliSecondsStamp.h"

#include "quorvan/system/Clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

// A fake clock installed as the time source for one test.
class TMilliSecondsStampTest : public ::testing::Test {
protected:
  // mNow is declared before the saved members, so it is already 0 when the lambda is installed.
  // The lambda reads it on each call, so a test just assigns to it.
  TMilliSecondsStampTest()
      : mSavedSource(TMilliSecondsStamp::SetTimeSource([this] { return mNow; })),
        mSavedOffset(TMilliSecondsStamp::SetTimeOffset(0)) {}
  ~TMilliSecondsStampTest() override {
    TMilliSecondsStamp::SetTimeSource(mSavedSource);
    TMilliSecondsStamp::SetTimeOffset(mSavedOffset);
  }

  std::int32_t mNow = 0;
  TMilliSecondsStamp::TTimeSource mSavedSource;
  std::int64_t mSavedOffset;
};

TEST_F(TMilliSecondsStampTest, SourceAndOffsetApplyOnlyToSetToNow) {
  mNow = 1000;
  TMilliSecondsStamp::SetTimeOffset(5);
  TMilliSecondsStamp stamp;
  EXPECT_EQ(stamp.GetTime(), 1005);

  const std::uint32_t before = quorvan::system::MillisecondTickCount();
  stamp.SetToNowRaw();
  const std::uint32_t after = quorvan::system::MillisecondTickCount();
  // The unsigned distance from the earlier tick must fit in the window between the two reads, so
  // neither the source's 1000 nor the offset of 5 reached the raw stamp.
  EXPECT_LE(static_cast<std::uint32_t>(stamp.GetTime() - before), after - before);

  mNow = -16;
  // The offset of 5 still applies: -16 + 5 gives -11.
  stamp.SetToNow();
  // The source's result is sign-extended.
  EXPECT_EQ(stamp.GetTime(), -11);
}

TEST_F(TMilliSecondsStampTest, ElapsedTimeSurvivesTheWrapAround) {
  mNow = std::numeric_limits<std::int32_t>::max() - 4;
  const TMilliSecondsStamp stamp;
  mNow = std::numeric_limits<std::int32_t>::min() + 5;
  // From INT32_MAX - 4 it is 4 steps to the maximum, 1 to wrap to the minimum and 5 more: 10 in
  // all.
  EXPECT_EQ(stamp.ElapsedMilliSeconds(), 10u);
}

TEST_F(TMilliSecondsStampTest, RawStampReadsNowRaw) {
  // A source far away from the tick must not leak into a raw stamp's age.
  mNow = std::numeric_limits<std::int32_t>::min();
  const std::uint32_t before = quorvan::system::MillisecondTickCount();
  TMilliSecondsStamp stamp;
  stamp.SetToNowRaw();
  const std::uint32_t elapsed = stamp.ElapsedMilliSeconds();
  const std::uint32_t after = quorvan::system::MillisecondTickCount();
  EXPECT_LE(elapsed, after - before);
}

struct MoveCase {
  std::int64_t by;
  std::uint32_t between;
};

TEST_F(TMilliSecondsStampTest, DifferencesAreModulo2To32) {
  mNow = 100;
  const TMilliSecondsStamp a;
  // For a shift of 2^32 + 5, the 32-bit difference is 5, but GetTime moves by the full amount and
  // a < b still holds, so ordering uses the whole 64-bit time. A shift of -1 wraps to UINT32_MAX.
  const MoveCase cases[] = {
      {0, 0u},
      {40, 40u},
      {(std::int64_t{1} << 32) + 5, 5u},
      {-1, std::numeric_limits<std::uint32_t>::max()},
  };
  for (const MoveCase& c : cases) {
    const TMilliSecondsStamp b = a.WithAddedMilliSeconds(c.by);
    EXPECT_EQ(SMilliSecondsBetween(a, b), c.between) << c.by;
    EXPECT_EQ(b.GetTime(), a.GetTime() + c.by);
    // Despite the spacing, this compares a < b with c.by > 0.
    EXPECT_EQ(a<b, c.by> 0) << c.by;
  }
  TMilliSecondsStamp moved = a;
  moved.AddMilliSeconds(7);
  EXPECT_EQ(moved.GetTime(), 107);
}

TEST_F(TMilliSecondsStampTest, StartTimeIsTakenWithSourceAndOffset) {
  mNow = 2000;
  TMilliSecondsStamp::SetTimeOffset(-500);
  SSetStartTime();
  EXPECT_EQ(SGetStartTime().GetTime(), 1500);
  mNow = 2600;
  // Elapsed time applies the offset too: (2600 - 500) - 1500 = 600.
  EXPECT_EQ(SGetStartTime().ElapsedMilliSeconds(), 600u);
}

} // namespace
