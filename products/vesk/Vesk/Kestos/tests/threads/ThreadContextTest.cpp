/*
 * Tests for the per-thread context word. Each thread has its own word, read raw through
 * SGetStoredThreadContext; SGetThreadContext reports kMainThreadContext when no word is stored,
 * yet kind tests on such a thread fail. SIsThreadOfKind checks the stored word against the asked
 * value, comparing only some of its bits, as the case table shows. A TThreadContextScope sets the
 * word for its lifetime and clears it at its end, and a move hands that clearing over. Most tests
 * run on a fresh std::thread so the word of the test runner's thread is left alone.
 */
#include "Kestos/threads/ThreadContext.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <string>
#include <thread>

namespace {

// Runs the function on a new thread and joins it, so any word the function sets ends with that
// thread.
template <class F> void OnFreshThread(F function) {
  std::thread(function).join();
}

// A thread the system did not mark (the IPC reader, a library's worker) must
// not pass for the main thread in a kind test, though it reads as the main
// thread's word.
TEST(ThreadContextTest, ThreadWithoutWordIsOfNoKind) {
  OnFreshThread([] {
    EXPECT_EQ(SGetThreadContext(), kMainThreadContext);
    EXPECT_EQ(SGetStoredThreadContext(), 0u);
    EXPECT_FALSE(SIsThreadOfKind(kMainThreadKind));
    EXPECT_FALSE(SIsThreadOfKind(kMainLikeThreadContext));
  });
}

struct KindCase {
  TThreadContext stored;
  std::uint32_t asked;
  bool expected;
};

TEST(ThreadContextTest, KindTestComparesOnlyKindBits) {
  // Each case stores a word through a scope, asks a value and states the answer; the same stored
  // word can match one asked value and fail another.
  const KindCase cases[] = {
      {0x00200000, kMainLikeThreadContext, true},
      {0x00200600, kMainLikeThreadContext, true},
      {0x00300001, kMainLikeThreadContext, true},
      {kMainThreadContext, kMainLikeThreadContext, false},
      {kMainThreadContext, kMainThreadKind, true},
      {kMainThreadContext, 0x0010FFFF, true},
      {kMainThreadContext, 0x00300000, false},
      {0x00000500, kMainThreadKind, false},
  };
  for (const KindCase& c : cases) {
    // The scope ends with each iteration and clears the word before the next case, as the check
    // after the loop confirms.
    const TThreadContextScope scope(c.stored);
    EXPECT_EQ(SIsThreadOfKind(c.asked), c.expected)
        << std::hex << "stored " << c.stored << " asked " << c.asked;
  }
  EXPECT_EQ(SGetStoredThreadContext(), 0u);
}

TEST(ThreadContextTest, WordsBelongToTheirThread) {
  const TThreadContextScope scope(kMainThreadContext);
  // The fresh thread reads 0 although this thread holds a word.
  OnFreshThread([] { EXPECT_EQ(SGetStoredThreadContext(), 0u); });
  EXPECT_EQ(SGetStoredThreadContext(), kMainThreadContext);
}

TEST(ThreadContextTest, SetResetClearAndScopes) {
  OnFreshThread([] {
    SSetThreadContext(0x00200600);
    EXPECT_EQ(SGetThreadContext(), 0x00200600u);
    // Reset replaces the word just as Set does; Clear then brings it back to 0.
    SResetThreadContext(0x00100001);
    EXPECT_EQ(SGetStoredThreadContext(), 0x00100001u);
    SClearThreadContext();
    EXPECT_EQ(SGetStoredThreadContext(), 0u);
    {
      TThreadContextScope outer(0x00200000);
      {
        TThreadContextScope moved(std::move(outer));
        EXPECT_EQ(SGetStoredThreadContext(), 0x00200000u);
      }
      // Only the scope that took over clears the word.
      EXPECT_EQ(SGetStoredThreadContext(), 0u);
      // Set by hand after the moved scope cleared it; the moved-from outer scope leaves this word
      // in place when it ends.
      SSetThreadContext(0x00200000);
    }
    EXPECT_EQ(SGetStoredThreadContext(), 0x00200000u);
  });
}

std::string CurrentSystemName() {
  char name[32] = {};
  ::pthread_getname_np(::pthread_self(), name, sizeof name);
  return name;
}

TEST(ThreadContextTest, MarkingTheMainThreadStoresWordAndName) {
  OnFreshThread([] {
    // SMarkMainThread stores kMainThreadContext and also sets the system name.
    SMarkMainThread();
    EXPECT_EQ(SGetStoredThreadContext(), kMainThreadContext);
    EXPECT_TRUE(SIsThreadOfKind(kMainThreadKind));
    EXPECT_EQ(CurrentSystemName(), "MainThread");
  });
  OnFreshThread([] {
    // SNameMainThread sets only the system name and stores no word.
    SNameMainThread();
    EXPECT_EQ(SGetStoredThreadContext(), 0u);
    EXPECT_EQ(CurrentSystemName(), "MainThread");
  });
}

} // namespace
