/*
 * Checks the spin lock alone through try_lock and unlock, then under contention from eight threads
 * that each increment two counters inside a std::lock_guard.
 */
#include "quorvan/system/SpinLock.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace quorvan::system {
namespace {

TEST(SpinLockTest, TryLockFailsWhileTaken) {
  SpinLock lock;
  ASSERT_TRUE(lock.try_lock());
  EXPECT_FALSE(lock.try_lock());
  lock.unlock();
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
}

TEST(SpinLockTest, SerialisesThreads) {
  SpinLock lock;
  // Two halves that a lost update would leave unequal.
  long first = 0;
  long second = 0;
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        std::lock_guard guard(lock);
        ++first;
        ++second;
      }
    });
  for (std::thread& thread : threads)
    thread.join();
  // Eight threads of 20,000 rounds give 160,000; any increment lost to overlapping threads leaves
  // a smaller total or the two counters apart.
  EXPECT_EQ(first, long{kThreads} * kRounds);
  EXPECT_EQ(second, first);
}

} // namespace
} // namespace quorvan::system
