/*
 * Tests for TThread, which runs a function with an object pointer on a named thread. Most tests
 * build a thread, start and join it, and check what the function recorded through SeeCurrentThread
 * on its own thread. RunThread wraps that sequence for the priority tests and sets the priority
 * before Start. The tests cover the results of Start and Join, running again after a join, a
 * self-join raising a deadlock error, detaching on destruction, failed thread creation, nice
 * values and scheduling policy, and the warning logged when realtime scheduling is refused. Death
 * tests run in child processes, so changed thread defaults or dropped scheduling rights stay out
 * of the other tests.
 */
#include "Kestos/threads/TThread.h"

#include "Kestos/threads/ThreadContext.h"
#include "diagnostics/OptionsTestSupport.h"
#include "quorvan/system/Thread.h"
#include "quorvan/testing/LogTestSupport.h"
#include "quorvan/testing/SchedulingRights.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <grp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#include <cerrno>
#include <future>
#include <string>
#include <system_error>
#include <vector>

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// What the thread function saw on its thread.
struct TSeen {
  void* object = nullptr;
  std::string systemName;
  // Starts at 1, not 0, so an expectation of 0 shows that the value was read on the thread and was
  // not left at its default.
  TThreadContext storedContext = 1;
  int nice = 0;
  int policy = -1;
};

TSeen SeeCurrentThread(void* object) {
  TSeen seen;
  seen.object = object;
  // Zeroed so the text is terminated even if the read fails; 32 bytes is more than the 16 a Linux
  // thread name can take.
  char name[32] = {};
  ::pthread_getname_np(::pthread_self(), name, sizeof name);
  seen.systemName = name;
  seen.storedContext = SGetStoredThreadContext();
  // On Linux, getpriority with a thread id reads the nice value of that one thread, not of the
  // whole process.
  seen.nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  // Passing 0 reads the policy of the calling thread.
  seen.policy = ::sched_getscheduler(0);
  return seen;
}

// Starts a thread of the priority, joins it and returns what it saw.
TSeen RunThread(TThread::EPriority priority, const char* name,
                const char* priorityOption = nullptr) {
  int object = 0;
  TSeen seen;
  auto record = [&seen](void* o) { seen = SeeCurrentThread(o); };
  // Held in an optional because the two constructor forms differ only by the option argument;
  // either way the thread is built in place.
  std::optional<TThread> thread;
  if (priorityOption)
    thread.emplace(&object, record, name, priorityOption);
  else
    thread.emplace(&object, record, name);
  // Set before Start, the order every priority test here relies on.
  thread->SetPriority(priority);
  EXPECT_TRUE(thread->Start());
  EXPECT_TRUE(thread->Join());
  // Checks that the object pointer given to the constructor reached the function unchanged.
  EXPECT_EQ(seen.object, &object);
  return seen;
}

TEST(TThreadTest, RunsTheFunctionNamedWithoutContextWord) {
  int object = 0;
  TSeen seen;
  TThread thread(
      &object, [&seen](void* o) { seen = SeeCurrentThread(o); }, "IPC Channel Reader");
  ASSERT_TRUE(thread.Start());
  EXPECT_TRUE(thread.Join());
  EXPECT_EQ(seen.object, &object);
  // The system name is cut to 15 bytes, since a Linux thread name holds 16 including the
  // terminator, while GetName keeps the full text.
  EXPECT_EQ(seen.systemName, "IPC Channel Rea");
  EXPECT_STREQ(thread.GetName(), "IPC Channel Reader");
  // No context word was stored for this thread, so the raw stored value is 0.
  EXPECT_EQ(seen.storedContext, 0u);
  EXPECT_EQ(seen.policy, SCHED_OTHER);
}

TEST(TThreadTest, JoinReportsWhetherThereWasAThread) {
  TThread thread(
      nullptr, [](void*) {}, "worker");
  // Join returns false with no thread, true for a real join, and false again until the next Start.
  EXPECT_FALSE(thread.Join());
  ASSERT_TRUE(thread.Start());
  EXPECT_TRUE(thread.Join());
  EXPECT_FALSE(thread.Join());
  // A joined thread object can run again.
  ASSERT_TRUE(thread.Start());
  EXPECT_TRUE(thread.Join());
}

TEST(TThreadTest, StartingAgainWhileJoinableIsRefused) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  int calls = 0;
  TThread thread(
      nullptr,
      [&](void*) {
        ++calls;
        // Blocks, so the thread is still joinable when Start is called a second time.
        released.wait();
      },
      "worker");
  ASSERT_TRUE(thread.Start());
  // The refused Start does not call the function again, as the count of 1 confirms.
  EXPECT_FALSE(thread.Start());
  release.set_value();
  EXPECT_TRUE(thread.Join());
  EXPECT_EQ(calls, 1);
}

TEST(TThreadTest, WithoutAFunctionNothingStarts) {
  // With an empty TFunction, Start fails and leaves nothing to join.
  TThread thread(nullptr, TThread::TFunction(), "empty");
  EXPECT_FALSE(thread.Start());
  EXPECT_FALSE(thread.IsJoinable());
}

TEST(TThreadTest, JoiningFromTheThreadItselfRaisesDeadlock) {
  std::optional<std::error_code> raised;
  std::optional<TThread> thread;
  std::promise<void> stored;
  std::shared_future<void> ready = stored.get_future().share();
  thread.emplace(
      nullptr,
      [&](void*) {
        // Waits until Start has returned, so the optional surely holds the thread before the
        // function reads it.
        ready.wait();
        try {
          // Joining from inside the thread throws std::system_error instead of blocking forever.
          thread->Join();
        } catch (const std::system_error& e) {
          raised = e.code();
        }
      },
      "self joiner");
  ASSERT_TRUE(thread->Start());
  stored.set_value();
  // The join from outside still succeeds after the inner attempt failed.
  EXPECT_TRUE(thread->Join());
  ASSERT_TRUE(raised.has_value());
  EXPECT_EQ(*raised, std::errc::resource_deadlock_would_occur);
}

// The shared state lives outside the TThread, and the function captures
// nothing, so the detached thread touches nothing of the destroyed object.
struct TDetachState {
  // Three handshakes: the thread reports that it began, waits to be released, then reports that it
  // finished.
  std::promise<void> started;
  std::promise<void> release;
  std::promise<void> finished;
};

TEST(TThreadTest, DestroyingARunningThreadDetachesIt) {
  TDetachState state;
  {
    TThread thread(
        &state,
        [](void* object) {
          auto* s = static_cast<TDetachState*>(object);
          s->started.set_value();
          s->release.get_future().wait();
          s->finished.set_value();
        },
        "detached");
    ASSERT_TRUE(thread.Start());
    // The scope ends while the function is blocked on release, so the TThread is destroyed with
    // its thread still running.
    state.started.get_future().wait();
  }
  state.release.set_value();
  // Receiving finished shows that the thread ran to its end after its TThread was gone.
  state.finished.get_future().wait();
}

TEST(TThreadDeathTest, StartIsFalseWhenNoThreadCanBeCreated) {
  // The threadsafe style starts the child by running the test binary again, so the changed default
  // attributes stay in that child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto startWithoutMemoryForStacks = [] {
    // No address space holds a stack this large.
    pthread_attr_t attributes;
    ::pthread_attr_init(&attributes);
    ::pthread_attr_setstacksize(&attributes, std::size_t{1} << 52);
    ::pthread_setattr_default_np(&attributes);
    TThread thread(
        nullptr, [](void*) {}, "unborn");
    ::_exit(thread.Start() ? 1 : 0);
  };
  // Exit code 0 means Start reported false; 1 means a thread was made despite the huge default
  // stack size.
  EXPECT_EXIT(startWithoutMemoryForStacks(), ::testing::ExitedWithCode(0), "");
}

// Whether this process may raise priorities, asked of a throwaway thread.
bool MayRaisePriority() {
  // Stays -1 unless the call on the throwaway thread returns 0.
  int result = -1;
  // The probe runs on a separate thread, so the test's own thread keeps its priority.
  std::thread([&] {
    result = quorvan::system::SetCurrentThreadPriority(quorvan::system::kThreadPriorityHighest);
  }).join();
  return result == 0;
}

TEST(TThreadTest, HighestPriorityRaisesTheThreadWhenAllowed) {
  const int processNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
  const bool allowed = MayRaisePriority();
  const TSeen normal = RunThread(TThread::kNormalPriority, "normal");
  const TSeen highest = RunThread(TThread::kHighestPriority, "highest");
  EXPECT_EQ(normal.nice, processNice);
  // If raising is allowed, the highest level is two nice steps below the process value, clamped at
  // -20: process nice 0 gives -2, nice -19 gives -20. Otherwise the nice value is unchanged.
  EXPECT_EQ(highest.nice, allowed ? std::max(processNice - 2, -20) : processNice);
  EXPECT_EQ(highest.systemName, "highest");
}

// The expected start of the single warning line; the error text that follows depends on the cause.
constexpr const char* kWarningStart =
    "warning: SetRealtimePriority: could not categorize thread named 'Audio Worker' as 'Pro "
    "Audio'. (error 1 (0x00000001)";

// Granted or refused, the outcome and the log must agree.
TEST(TThreadTest, RealtimeThreadIsScheduledFifoOrWarns) {
  logtest::CapturedLines lines;
  const TSeen seen = RunThread(TThread::kRealtimePriority, "Audio Worker");
  EXPECT_EQ(seen.systemName, "Audio Worker");
  // Either outcome passes: FIFO scheduling with nothing logged, or exactly one line that begins
  // with the warning.
  if (seen.policy == SCHED_FIFO) {
    EXPECT_THAT(lines.Lines(), IsEmpty());
  } else {
    ASSERT_EQ(lines.Lines().size(), 1u);
    EXPECT_THAT(lines.Lines()[0], StartsWith(kWarningStart));
  }
}

TEST(TThreadDeathTest, RefusedRealtimeLogsTheWarningAndRunsOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto runRefused = [] {
    // Runs only in the child, so the parent test process keeps its scheduling rights.
    DropSchedulingRights();
    std::vector<std::string> captured;
    TSeen seen;
    {
      logtest::CapturedLines lines;
      seen = RunThread(TThread::kRealtimePriority, "Audio Worker");
      captured = lines.Lines();
    }
    // rfind at position 0 tests for a prefix; the line must also carry the text of EPERM.
    const bool warned = captured.size() == 1 && captured[0].rfind(kWarningStart, 0) == 0 &&
                        captured[0].find("Operation not permitted)") != std::string::npos;
    // Printed to stderr so the parent can match the captured lines against its pattern.
    for (const std::string& line : captured)
      std::fprintf(stderr, "captured: %s\n", line.c_str());
    // Flushed by hand because _exit does not flush stdio buffers.
    std::fflush(stderr);
    ::_exit(warned && seen.policy == SCHED_OTHER && seen.systemName == "Audio Worker" ? 0 : 1);
  };
  // The child must exit with 0 and also have printed a captured warning line.
  EXPECT_EXIT(runRefused(), ::testing::ExitedWithCode(0), "captured: warning");
}

class TThreadOptionTest : public optstest::OptionsTest {};

TEST_F(TThreadOptionTest, PriorityOptionSelectsTimeCriticalWithoutWarning) {
  // Writes an options file that names the legacy switch, makes it the main file, then loads the
  // options.
  mMainFile.Set(Write("Options.txt", "-LegacyAudioThreadPriority\n").c_str());
  LOptionsHelper::LoadOptions();
  const int processNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
  const bool allowed = MayRaisePriority();

  logtest::CapturedLines lines;
  const TSeen seen = RunThread(TThread::kRealtimePriority, "Audio Worker",
                               LOptionsHelper::kLegacyAudioThreadPriority);
  EXPECT_EQ(seen.policy, SCHED_OTHER);
  // With the option, the realtime level keeps SCHED_OTHER and sets nice 15 below the process
  // value, clamped at -20, so process nice 0 gives -15; nothing is logged.
  EXPECT_EQ(seen.nice, allowed ? std::max(processNice - 15, -20) : processNice);
  EXPECT_THAT(lines.Lines(), IsEmpty());

  // An option that is not there leaves the switch off.
  TThread other(
      nullptr, [](void*) {}, "other", "NoSuchOption");
  // An option name with no entry still counts as loaded, but not as present.
  EXPECT_TRUE(other.GetPriorityOption().IsLoaded());
  EXPECT_FALSE(other.GetPriorityOption().IsPresent());
}

} // namespace
