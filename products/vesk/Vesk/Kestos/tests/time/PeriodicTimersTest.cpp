#include "Kestos/time/PeriodicTimers.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// Timers that write their name into a shared log when called; each may
// remove another timer, or throw, on its next call.
struct TNamedTimer {
  static void Call(void* object) {
    auto* timer = static_cast<TNamedTimer*>(object);
    *timer->mLog += timer->mName;
    if (timer->mRemoves) {
      SRemovePeriodicTimer(timer->mRemoves->Target());
      timer->mRemoves = nullptr;
    }
    if (timer->mThrows) {
      timer->mThrows = false;
      throw std::runtime_error("timer failed");
    }
  }
  TTimerTarget Target() { return {&Call, &Call, this}; }

  char mName;
  std::string* mLog;
  TNamedTimer* mRemoves = nullptr;
  bool mThrows = false;
};

class PeriodicTimersTest : public ::testing::Test {
protected:
  PeriodicTimersTest() {
    for (TNamedTimer* timer : {&mA, &mB, &mC})
      SAddPeriodicTimer(timer->Target());
  }
  ~PeriodicTimersTest() override {
    for (TNamedTimer* timer : {&mA, &mB, &mC})
      SRemovePeriodicTimer(timer->Target());
  }

  std::string Round() {
    mLog.clear();
    SRunPeriodicTimers();
    return mLog;
  }

  std::string mLog;
  TNamedTimer mA{'A', &mLog};
  TNamedTimer mB{'B', &mLog};
  TNamedTimer mC{'C', &mLog};
};

TEST_F(PeriodicTimersTest, RoundsCallEveryTimerInOrder) {
  EXPECT_EQ(SCountPeriodicTimers(), 3u);
  EXPECT_EQ(Round(), "ABC");
  EXPECT_EQ(Round(), "ABC");
}

TEST_F(PeriodicTimersTest, RemovingAnUnknownTargetChangesNothing) {
  TNamedTimer other{'X', &mLog};
  SRemovePeriodicTimer(other.Target());
  // Same routine, other object: another timer.
  SRemovePeriodicTimer({&TNamedTimer::Call, &TNamedTimer::Call, nullptr});
  EXPECT_EQ(SCountPeriodicTimers(), 3u);
  EXPECT_EQ(Round(), "ABC");
}

TEST_F(PeriodicTimersTest, SameTimerIsFunctionAndObject) {
  // Another invoker does not make it another timer.
  SRemovePeriodicTimer({&TNamedTimer::Call, nullptr, &mB});
  EXPECT_EQ(Round(), "AC");
}

TEST_F(PeriodicTimersTest, RemovingTheNextEntryDuringARoundSkipsIt) {
  mA.mRemoves = &mB;
  EXPECT_EQ(Round(), "AC");
  EXPECT_EQ(SCountPeriodicTimers(), 2u);
  mC.mRemoves = &mC;
  EXPECT_EQ(Round(), "AC");
  EXPECT_EQ(Round(), "A");
}

TEST_F(PeriodicTimersTest, ExceptionEndsTheRoundAndTheNextStartsOver) {
  mB.mThrows = true;
  mLog.clear();
  EXPECT_THROW(SRunPeriodicTimers(), std::runtime_error);
  EXPECT_EQ(mLog, "AB");
  // The round's cursor was reset: a removal now moves nothing.
  SRemovePeriodicTimer(mC.Target());
  SAddPeriodicTimer(mC.Target());
  EXPECT_EQ(Round(), "ABC");
}

} // namespace
