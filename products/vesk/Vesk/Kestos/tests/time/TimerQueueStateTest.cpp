/*
 * Covers three pieces of process-wide state used around timer queues: the set of live TActiveScope
 * addresses, a store of three-word ordered entries erased by key, and a hook meant to run only on
 * a thread marked as the main thread. Each test leaves the state as it found it. Scopes and
 * entries are all gone by the end. The hook fixture clears the hook, the suppression switch and
 * the test flag in its destructor. TThreadContextScope marks the running thread only for its own
 * lifetime.
 */
#include "Kestos/environment/TestEnv.h"
#include "Kestos/threads/ThreadContext.h"
#include "Kestos/time/ActiveScope.h"
#include "Kestos/time/MainThreadHook.h"
#include "Kestos/time/OrderedEntries.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(ActiveScopeTest, ScopeAddressIsInTheSetWhileAlive) {
  // The set must be empty on entry, so a test that leaves a scope alive would break this one.
  EXPECT_FALSE(SHasActiveScopes());
  // The address is kept past the scope to check that destroying the scope removes it.
  const void* outerAddress = nullptr;
  {
    const TActiveScope outer;
    outerAddress = &outer;
    {
      const TActiveScope inner;
      EXPECT_TRUE(SIsActiveScope(&outer));
      EXPECT_TRUE(SIsActiveScope(&inner));
    }
    EXPECT_TRUE(SIsActiveScope(&outer));
  }
  EXPECT_FALSE(SIsActiveScope(outerAddress));
  EXPECT_FALSE(SHasActiveScopes());
}

TEST(OrderedEntriesTest, EraseMatchesFirstAndThirdWords) {
  const TOrderedEntry entries[] = {{1, 10, 100}, {1, 11, 100}, {2, 10, 100}, {1, 10, 200}};
  for (const TOrderedEntry& entry : entries)
    SInsertOrderedEntry(entry);
  // The count of 4 relies on the store being empty before this test.
  EXPECT_EQ(SCountOrderedEntries(), 4u);

  // The second word does not count: both {1, _, 100} go.
  SEraseOrderedEntries({1, 99, 100});
  // {2, 10, 100} and {1, 10, 200} remain.
  EXPECT_EQ(SCountOrderedEntries(), 2u);
  SEraseOrderedEntries({3, 10, 100});
  EXPECT_EQ(SCountOrderedEntries(), 2u);

  // Making the eraser only stores the key; the entries go when it is called.
  const TOrderedEntriesEraser later({1, 0, 200});
  EXPECT_EQ(SCountOrderedEntries(), 2u);
  later();
  SEraseOrderedEntries({2, 0, 100});
  EXPECT_EQ(SCountOrderedEntries(), 0u);
}

// Records each call of the hook and the test flag during it.
struct THookCalls {
  static void Hook(void* context) {
    auto* calls = static_cast<THookCalls*>(context);
    // Records the flag as seen inside the call, which shows that the runner clears it around the
    // hook.
    calls->mFlagDuringCall.push_back(NTestEnv::sTestFlag);
    if (calls->mThrow)
      throw std::runtime_error("hook failed");
  }
  std::vector<bool> mFlagDuringCall;
  bool mThrow = false;
};

class MainThreadHookTest : public ::testing::Test {
protected:
  MainThreadHookTest() {
    SSetMainThreadHook(&THookCalls::Hook, &mCalls);
    // The flag starts true, so a test can see it cleared during the call and set again afterwards.
    NTestEnv::sTestFlag = true;
  }
  ~MainThreadHookTest() override {
    SSetMainThreadHook(nullptr, nullptr);
    SSetMainThreadHookSuppressed(false);
    NTestEnv::sTestFlag = false;
  }

  THookCalls mCalls;
};

TEST_F(MainThreadHookTest, RunsOnTheMarkedMainThreadWithTheFlagCleared) {
  const TThreadContextScope main(kMainThreadContext);
  SRunMainThreadHook();
  EXPECT_EQ(mCalls.mFlagDuringCall, std::vector<bool>{false});
  EXPECT_TRUE(NTestEnv::sTestFlag);
}

TEST_F(MainThreadHookTest, ThreadsWithoutTheMainKindAreLeftAlone) {
  // A thread that stored no word reads as the main thread's word, but is not
  // the main thread.
  std::thread([] { SRunMainThreadHook(); }).join();
  // Without a TThreadContextScope, the test's own thread does not count as the main thread either.
  SRunMainThreadHook();
  {
    const TThreadContextScope mainLike(kMainLikeThreadContext);
    SRunMainThreadHook();
  }
  EXPECT_TRUE(mCalls.mFlagDuringCall.empty());
}

TEST_F(MainThreadHookTest, SuppressedHookDoesNotRun) {
  const TThreadContextScope main(kMainThreadContext);
  SSetMainThreadHookSuppressed(true);
  SRunMainThreadHook();
  EXPECT_TRUE(mCalls.mFlagDuringCall.empty());
}

TEST_F(MainThreadHookTest, FlagIsRestoredWhenTheHookThrows) {
  const TThreadContextScope main(kMainThreadContext);
  mCalls.mThrow = true;
  // The exception reaches the caller unchanged, and the flag is still restored.
  EXPECT_THROW(SRunMainThreadHook(), std::runtime_error);
  EXPECT_TRUE(NTestEnv::sTestFlag);
}

} // namespace
