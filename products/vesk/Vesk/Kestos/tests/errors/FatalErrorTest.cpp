/*
 * Death tests of the fatal-error primitives. A raised fatal error calls the hook installed by
 * SSetFatalErrorHook once and exits with code 1, while a fatal error raised inside that hook ends
 * in SIGABRT. Out-of-memory paths report through the same hook. Further tests cover the
 * pre-termination hook, unflushed output, the message-box length cap and the saved exception
 * context.
 */
#include "Kestos/errors/FatalError.h"

#include "Kestos/text/TString.h"
#include "quorvan/Sanitizers.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <csignal>
#include <cstdint>
#include <cstdio>

namespace {

// Numbers the hook calls, so a second call would show up as "hook 2".
int sHookCalls = 0;

void PrintingHook(const TString& message) {
  ++sHookCalls;
  std::fprintf(stderr, "hook %d: %s\n", sHookCalls, message.ToUtf8String().c_str());
}

void RecursingHook(const TString& message) {
  PrintingHook(message);
  // A fatal error from inside the hook; the test expects SIGABRT and only "hook 1".
  SRaiseFatalError(TString("again"));
}

void PreTermination() {
  std::fprintf(stderr, "pre-termination\n");
}

class FatalErrorDeathTest : public testing::Test {
protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// With no hook the exit is silent.
TEST_F(FatalErrorDeathTest, WithoutHookExitsWithOneAndSaysNothing) {
  EXPECT_EXIT(
      {
        SSetFatalErrorHook(nullptr);
        SRaiseFatalError(TString("unseen"));
      },
      testing::ExitedWithCode(1), "^$");
}

TEST_F(FatalErrorDeathTest, HookRunsOnceWithTheMessage) {
  EXPECT_EXIT(
      {
        SSetFatalErrorHook(&PrintingHook);
        SRaiseFatalError(TString("broken"));
      },
      testing::ExitedWithCode(1), "^hook 1: broken\n$");
}

TEST_F(FatalErrorDeathTest, FatalErrorInsideHookCrashesInsteadOfRecursing) {
  EXPECT_EXIT(
      {
        SSetFatalErrorHook(&RecursingHook);
        SRaiseFatalError(TString("first"));
      },
      testing::KilledBySignal(SIGABRT), "^hook 1: first\n$");
}

TEST_F(FatalErrorDeathTest, OutOfMemoryReportsThroughTheHook) {
  EXPECT_EXIT(
      {
        SSetFatalErrorHook(&PrintingHook);
        SFatalOutOfMemory();
      },
      testing::ExitedWithCode(1), "hook 1: Out of memory");
}

TEST_F(FatalErrorDeathTest, FailedAllocateOrDieIsOutOfMemory) {
  // SIZE_MAX - 4096 bytes cannot be allocated, so this takes the out-of-memory path.
  EXPECT_EXIT(
      {
        SSetFatalErrorHook(&PrintingHook);
        SAllocateOrDie(SIZE_MAX - 4096);
      },
      testing::ExitedWithCode(1), "hook 1: Out of memory");
}

TEST_F(FatalErrorDeathTest, FatalExitRunsPreTerminationHookFirst) {
  EXPECT_EXIT(
      {
        SSetPreTerminationHook(&PreTermination);
        SFatalExit();
      },
      testing::ExitedWithCode(1), "^pre-termination\n$");
}

TEST_F(FatalErrorDeathTest, TerminationSkipsBufferedOutput) {
#if defined(QUORVAN_TSAN)
  GTEST_SKIP() << "ThreadSanitizer flushes the standard streams when the process ends";
#endif
  EXPECT_EXIT(
      {
        std::setvbuf(stderr, nullptr, _IOFBF, 1024);
        std::fputs("buffered", stderr);
        SFatalTerminate();
      },
      testing::ExitedWithCode(1), "^$");
}

TEST_F(FatalErrorDeathTest, MessageBoxShowsAtMost1023Units) {
  EXPECT_EXIT(
      {
        std::u16string text(1100, u'x');
        text[1023] = u'!';
        SShowFatalMessageBox(TString(text), TString("Caption"));
        std::fflush(stderr);
        _exit(0);
      },
      testing::ExitedWithCode(0), "^Caption: x{1023}\n$");
}

TEST(FatalError, AllocateOrDieAndFreeIfSet) {
  void* block = SAllocateOrDie(100);
  ASSERT_NE(block, nullptr);
  SFreeIfSet(block);
  SFreeIfSet(nullptr);
}

TEST(FatalError, SavedExceptionContextIsReplaced) {
  int context = 0;
  // The setter returns the previous context, which starts out null.
  EXPECT_EQ(SSetSavedExceptionContext(&context), nullptr);
  EXPECT_EQ(SGetSavedExceptionContext(), &context);
  EXPECT_EQ(SSetSavedExceptionContext(nullptr), &context);
}

} // namespace
