/*
 * Checks the tick-to-time factors of the microsecond stamp, how differences between two stamps are
 * scaled and cut to 32 bits, and the longest-duration table kept per slot by the performance
 * meter. Stamps at chosen counter values come from a subclass that writes the protected counter.
 * Meters that look old come from a subclass that moves the counter back. The meter tests share a
 * process-wide table and profiling switch, so each test first reads a slot's prior value, and the
 * fixture turns profiling off when it ends.
 */
#include "Kestos/time/TMicroSecondsStamp.h"
#include "Kestos/time/TPerformanceMeter.h"

#include "quorvan/system/Clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

// A stamp at a chosen counter value.
class TStampAt : public TMicroSecondsStamp {
public:
  // Overwrites the counter the base constructor read from the clock, so differences between stamps
  // are exact and do not depend on timing.
  explicit TStampAt(std::int64_t counter) { mCounter = counter; }
};

TEST(TMicroSecondsStampTest, FactorsFollowTheNanosecondCounter) {
  EXPECT_DOUBLE_EQ(TMicroSecondsStamp::sMilliSecondsPerTick, 1e-6);
  EXPECT_DOUBLE_EQ(TMicroSecondsStamp::sMicroSecondsPerTick, 1e-3);
  EXPECT_DOUBLE_EQ(TMicroSecondsStamp::sTicksPerMicroSecond, 1e3);
  // Zeroing a factor and then calling InitFactors shows that the factors are computed again, not
  // kept from static initialization.
  TMicroSecondsStamp::sMicroSecondsPerTick = 0;
  TMicroSecondsStamp::InitFactors();
  EXPECT_DOUBLE_EQ(TMicroSecondsStamp::sMicroSecondsPerTick, 1e-3);
}

struct BetweenCase {
  std::int64_t a;
  std::int64_t b;
  std::uint32_t microSeconds;
  double milliSeconds;
};

TEST(TMicroSecondsStampTest, DifferencesAreScaledAndTruncated) {
  // Ticks are nanoseconds. For {1000, 3999}, 2999 ticks are 2.999 us, truncated to 2, and 0.002999
  // ms unrounded. In the wrapping row, 5e12 ticks are 5e9 us, and 5,000,000,000 - 4,294,967,296 =
  // 705,032,704.
  const BetweenCase cases[] = {
      {0, 0, 0, 0.0},
      {1'000, 3'999, 2, 0.002999},
      {-5'000, 5'000, 10, 0.01},
      // 5e9 microseconds do not fit 32 bits: they wrap.
      {0, 5'000'000'000'000, 705'032'704, 5'000'000.0},
      // Backwards: -1.5 us truncates to -1.
      {1'500, 0, std::numeric_limits<std::uint32_t>::max(), -0.0015},
  };
  for (const BetweenCase& c : cases) {
    const TStampAt a(c.a);
    const TStampAt b(c.b);
    EXPECT_EQ(SMicroSecondsBetween(a, b), c.microSeconds) << c.a << " " << c.b;
    EXPECT_DOUBLE_EQ(SMilliSecondsBetween(a, b), c.milliSeconds) << c.a << " " << c.b;
  }
}

TEST(TMicroSecondsStampTest, StampsAreMonotonic) {
  const TMicroSecondsStamp first;
  const TMicroSecondsStamp second;
  EXPECT_LE(first.GetCounter(), second.GetCounter());
  // Elapsed time is read after the second stamp was taken, so it is at least the gap between the
  // two stamps.
  EXPECT_GE(first.ElapsedMilliSeconds(), SMilliSecondsBetween(first, second));
  EXPECT_GE(first.ElapsedMicroSeconds(), SMicroSecondsBetween(first, second));
}

// A meter that started two seconds ago.
class TOldMeter : public TPerformanceMeter {
public:
  explicit TOldMeter(std::uint64_t slot) : TPerformanceMeter(slot) {
    // Moving the counter back by two seconds' worth of performance ticks makes the meter's end see
    // at least 2.0 seconds.
    mCounter -= 2 * quorvan::system::kPerformanceFrequency;
  }
};

class TPerformanceMeterTest : public ::testing::Test {
protected:
  // Profiling is process-wide, so switching it off here keeps later tests from recording into the
  // table.
  ~TPerformanceMeterTest() override { SSetProfiling(false); }
};

// The table is process-wide: each test uses slots of its own and compares
// with what they held before.
TEST_F(TPerformanceMeterTest, RecordsOnlyWhileProfiling) {
  constexpr std::uint64_t kSlot = 3;
  const double before = SGetLongestDuration(kSlot);
  { const TOldMeter meter(kSlot); }
  EXPECT_EQ(SGetLongestDuration(kSlot), before);

  SSetProfiling(true);
  { const TOldMeter meter(kSlot); }
  const double recorded = SGetLongestDuration(kSlot);
  EXPECT_GE(recorded, 2.0);
  // The upper bound only rejects a badly wrong scale; a slow run stays far below it.
  EXPECT_LT(recorded, 2.0 + 3600.0);
}

TEST_F(TPerformanceMeterTest, KeepsTheLongestDurationPerSlot) {
  // Both prior values are non-negative durations, so their sum is at least each slot's old
  // maximum, and every write above base is a new maximum unless it is below an earlier write in
  // this test.
  const double base = SGetLongestDuration(5) + SGetLongestDuration(6);
  SRecordLongestDuration(5, base + 0.5);
  // 0.25 is below the 0.5 already recorded, so slot 5 keeps 0.5.
  SRecordLongestDuration(5, base + 0.25);
  SRecordLongestDuration(6, base + 0.125);
  EXPECT_EQ(SGetLongestDuration(5), base + 0.5);
  EXPECT_EQ(SGetLongestDuration(6), base + 0.125);
  SRecordLongestDuration(5, base + 0.75);
  EXPECT_EQ(SGetLongestDuration(5), base + 0.75);
  // Slots beyond the table are dropped, not written out of bounds.
  SRecordLongestDuration(TPerformanceMeter::kPerformanceMeterSlots, 1.0);
  SRecordLongestDuration(std::numeric_limits<std::uint64_t>::max(), 1.0);
  // A slot just past the table still reads 0.0 after the writes above.
  EXPECT_EQ(SGetLongestDuration(TPerformanceMeter::kPerformanceMeterSlots), 0.0);
}

} // namespace
