/*
 * Tests the shortening of thread names to 15 bytes, naming the calling thread, and raising its
 * nice level or real-time policy. Each change runs in a fresh std::thread, so the test thread
 * keeps its name and priority. A scheduling request may be granted or refused, but a refusal must
 * leave the thread as it was. A death test drops the rights in a child process, so that both
 * requests are refused.
 */
#include "quorvan/system/Thread.h"

#include "quorvan/testing/SchedulingRights.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#include <cerrno>
#include <string>
#include <thread>

namespace quorvan::system {
namespace {

struct ShortenCase {
  std::string name;
  std::string expected;
};

TEST(ThreadTest, ShortensNamesToWholeCharactersWithinFifteenBytes) {
  // "IPC Channel Reader" keeps 15 of its 18 bytes and an embedded NUL ends the name. Multibyte
  // names are cut back to their last whole character: the 16-byte names become 14 and 13 bytes.
  const ShortenCase cases[] = {
      {"MainThread", "MainThread"},
      {"IPC Channel Reader", "IPC Channel Rea"},
      {"exactly15bytes!", "exactly15bytes!"},
      {"", ""},
      {std::string("a\0b", 3), "a"},
      // Two-byte characters: the 16th byte would split the eighth one.
      {"\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84",
       "\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84"},
      {"x\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC",
       "x\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"},
  };
  for (const ShortenCase& c : cases)
    EXPECT_EQ(ShortenThreadName(c.name), c.expected) << c.name;
}

// 64 bytes is well over the 16 a thread name can take with its terminator.
std::string CurrentName() {
  char name[64] = {};
  ::pthread_getname_np(::pthread_self(), name, sizeof name);
  return name;
}

TEST(ThreadTest, NamesTheCallingThread) {
  std::string seen;
  int result = -1;
  std::thread([&] {
    result = SetCurrentThreadName("IPC Channel Reader");
    seen = CurrentName();
  }).join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(seen, "IPC Channel Rea");
}

int ProcessNice() {
  return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
}
int ThreadNice() {
  // Given a thread id, getpriority reads that one thread's nice value on Linux.
  return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
}

// Whether or not the system lets this process raise priorities, a result of
// 0 must mean the change was made and a refusal must leave the thread as it
// was.
TEST(ThreadTest, PriorityIsRaisedOrRefusedWithoutChange) {
  int result = -1;
  int before = 0;
  int after = 0;
  std::thread([&] {
    before = ThreadNice();
    result = SetCurrentThreadPriority(kThreadPriorityHighest);
    after = ThreadNice();
  }).join();
  if (result == 0) {
    // A grant sets the nice value kThreadPriorityHighest below the process's, but never below −20,
    // the lowest nice value.
    EXPECT_EQ(after, std::max(ProcessNice() - kThreadPriorityHighest, -20));
  } else {
    EXPECT_TRUE(result == EACCES || result == EPERM) << result;
    EXPECT_EQ(after, before);
  }
}

TEST(ThreadTest, RealtimeIsGrantedOrRefusedWithoutChange) {
  int result = -1;
  int policy = -1;
  std::thread([&] {
    result = SetCurrentThreadRealtime();
    policy = ::sched_getscheduler(0);
  }).join();
  if (result == 0) {
    EXPECT_EQ(policy, SCHED_FIFO);
  } else {
    EXPECT_EQ(result, EPERM);
    EXPECT_EQ(policy, SCHED_OTHER);
  }
}

int RefusalsAsExitCode() {
  DropSchedulingRights();
  int realtime = 0;
  int priority = 0;
  std::thread([&] {
    realtime = SetCurrentThreadRealtime();
    priority = SetCurrentThreadPriority(kThreadPriorityTimeCritical);
  }).join();
  // Bit 1 marks real time not refused with EPERM, and bit 2 a priority change not refused, so 0
  // means both were refused.
  return (realtime == EPERM ? 0 : 1) | (priority == EACCES || priority == EPERM ? 0 : 2);
}

TEST(ThreadDeathTest, WithoutSchedulingRightsBothAreRefused) {
  // The threadsafe style starts the test binary afresh for the child, so the rights are dropped
  // only there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(::_exit(RefusalsAsExitCode()), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace quorvan::system
