/*
 * Checks three things about timer dispatchers. A process starts with a placeholder dispatcher. A
 * holder copied from the placeholder before a real dispatcher is installed still reaches that
 * dispatcher. Calling the placeholder while nothing real is installed ends the process with code 1
 * after running the pre-termination hook. TPoller stands in for a component that registers a
 * periodic call and removes its own timer after a set number of polls. TInstalledDispatcher swaps
 * in a recording dispatcher for one scope.
 */
#include "Kestos/time/TimerDispatcher.h"

#include "Kestos/errors/FatalError.h"
#include "Kestos/time/PeriodicTimers.h"
#include "time/TimerTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>

namespace {

using timertest::TInstalledDispatcher;

// A component that asks for a periodic call the way the executor registry
// does: one routine as both code words, itself as the object.
struct TPoller {
  static void Poll(void* object) {
    auto* poller = static_cast<TPoller*>(object);
    // The pre-increment never reaches a stop count of 0, so a poller left at 0 keeps its timer.
    if (++poller->mPolls == poller->mStopAfter)
      poller->mDispatcher->RemoveTimer(poller->Target());
  }
  TTimerTarget Target() { return {&Poll, &Poll, this}; }

  // Copied when the component is made, as components do.
  TTimerDispatcherHolder mDispatcher = SGetTimerDispatcher();
  int mPolls = 0;
  int mStopAfter = 0;
};

TEST(TimerDispatcherTest, PlaceholderIsInstalledFromTheStart) {
  const TTimerDispatcherHolder holder = SGetTimerDispatcher();
  ASSERT_TRUE(holder);
  EXPECT_NE(dynamic_cast<TEarlyBoundTimerDispatcher*>(holder.GetObject()), nullptr);
  // The process-wide holder and this copy.
  EXPECT_EQ(holder.GetObject()->GetReferenceCount(), 2u);
}

TEST(TimerDispatcherTest, EarlyCopyReachesTheDispatcherInstalledLater) {
  // The poller copies its holder here, before the test dispatcher is installed, so the calls below
  // pass through that early copy.
  TPoller poller;
  poller.mStopAfter = 3;
  {
    TInstalledDispatcher dispatcher;
    poller.mDispatcher->AddTimer(20, poller.Target(), 0);
    ASSERT_EQ(dispatcher->mAdded.size(), 1u);
    EXPECT_EQ(dispatcher->mAdded[0].interval, 20u);
    EXPECT_TRUE(dispatcher->mAdded[0].target.IsSameTimer(poller.Target()));
    EXPECT_EQ(dispatcher->mAdded[0].argument, 0u);

    // The loop runs five rounds but there are only three polls, because the third poll removes the
    // timer and later rounds find none.
    for (int round = 0; round < 5; ++round)
      SRunPeriodicTimers();
    EXPECT_EQ(poller.mPolls, 3);
    EXPECT_EQ(dispatcher->mRemoved, 1);
    EXPECT_EQ(SCountPeriodicTimers(), 0u);
  }
  // Leaving the scope put the placeholder back.
  EXPECT_NE(dynamic_cast<TEarlyBoundTimerDispatcher*>(SGetTimerDispatcher().GetObject()), nullptr);
}

void SayPreTermination() {
  std::fputs("pre-termination hook ran\n", stderr);
  std::fflush(stderr);
}

TEST(TimerDispatcherDeathTest, CallsBeforeARealDispatcherEndTheProcess) {
  // In the threadsafe style the child runs from a fresh start of the binary rather than a fork of
  // this state.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const TTimerTarget target{&TPoller::Poll, &TPoller::Poll, nullptr};
  // The hook is set only inside the child. _exit(0) runs only if AddTimer returns, and code 0
  // would fail the check.
  EXPECT_EXIT(
      {
        SSetPreTerminationHook(&SayPreTermination);
        SGetTimerDispatcher()->AddTimer(20, target, 0);
        ::_exit(0);
      },
      ::testing::ExitedWithCode(1), "pre-termination hook ran");
  // The empty pattern accepts any output; only the exit code is checked for RemoveTimer.
  EXPECT_EXIT(
      {
        SGetTimerDispatcher()->RemoveTimer(target);
        ::_exit(0);
      },
      ::testing::ExitedWithCode(1), "");
}

} // namespace
