/*
 * Checks TThreadConcurrencyStrategy: it runs asynchronously with a 500 ms poll timeout, reports a
 * failed poll on stdout and returns no readable sockets, and starts a thread whose mask blocks
 * asynchronous signals, keeps fault signals open and leaves the starting thread's mask untouched.
 */
#include "AppHalvex/TThreadConcurrencyStrategy.h"

#include "IpcTestSupport.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <atomic>
#include <csignal>
#include <string>
#include <system_error>

namespace {

TEST(TThreadConcurrencyStrategyTest, AFailedPollIsPrintedAndReadsNothing) {
  TThreadConcurrencyStrategy strategy;
  EXPECT_FALSE(strategy.IsSynchronous());
  EXPECT_EQ(strategy.PollTimeoutMs(), 500);
  // The test expects this number to make the poll fail with EBADF, whose nanomsg text ends the
  // printed line.
  TNumberedSocket notASocket(12345);
  testing::internal::CaptureStdout();
  const auto readable = strategy.Poll({&notASocket}, 10);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            std::string("Poller.pollread failed: polling failed because: ") + nn_strerror(EBADF) +
                "\n");
  EXPECT_TRUE(readable.empty());
}

TEST(TThreadConcurrencyStrategyTest, TheThreadBlocksAsynchronousSignalsOnly) {
  TThreadConcurrencyStrategy strategy;
  std::atomic<bool> checked{false};
  sigset_t mask;
  sigemptyset(&mask);
  std::string ownJoin;
  strategy.Start("IPC Channel Reader", [&] {
    // A null set with SIG_BLOCK only reads the thread's current mask.
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    try {
      // Joining from inside the thread itself is expected to fail with
      // resource_deadlock_would_occur, not hang.
      strategy.Join();
    } catch (const std::system_error& error) {
      ownJoin = error.code() == std::errc::resource_deadlock_would_occur ? "deadlock" : "other";
    }
    checked = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return checked.load(); }));
  // The main thread joins only after the body has finished its checks.
  strategy.Join();
  EXPECT_FALSE(strategy.IsRunning());

  EXPECT_EQ(ownJoin, "deadlock");
  for (int blocked : {SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGPIPE})
    EXPECT_TRUE(sigismember(&mask, blocked)) << blocked;
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
    EXPECT_FALSE(sigismember(&mask, fault)) << fault;

  // The starting thread's own mask is as it was.
  sigset_t own;
  pthread_sigmask(SIG_BLOCK, nullptr, &own);
  EXPECT_FALSE(sigismember(&own, SIGINT));
}

} // namespace
