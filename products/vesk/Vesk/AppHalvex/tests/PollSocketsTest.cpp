#include "AppHalvex/PollSockets.h"

#include "AppHalvex/TThreadConcurrencyStrategy.h"
#include "IpcTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

using quorvan::nanomsg::INanoMsgSocket;
using quorvan::nanomsg::SocketError;
using testing::ElementsAre;

namespace {

// Only its number matters to the poller.
class TNumberedSocket : public INanoMsgSocket {
public:
  explicit TNumberedSocket(int number) : mNumber(number) {}
  bool isOpen() const override { return true; }
  int send(const std::vector<unsigned char>&, int) override { return 1; }
  int receive(std::vector<unsigned char>&) override { return -1; }
  bool waitReadable(bool&, int) override { return false; }
  void close() override {}
  void open() override {}
  int fd() const override { return mNumber; }
  SocketError lastError() const override { return {}; }
  const std::string& address() const override { return mAddress; }
  int protocol() const override { return 16; }
  int setSendTimeout(int) override { return 0; }

private:
  int mNumber;
  std::string mAddress;
};

// Records the poll records and marks the requested numbers readable.
struct TPollApi {
  std::vector<int> readable;
  int result = 0;
  int error = 0;
  std::vector<int> polled;
  int timeout = 0;

  int poll(nn_pollfd* records, int count, int timeoutMs) {
    timeout = timeoutMs;
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(records[i].events, NN_POLLIN);
      polled.push_back(records[i].fd);
      for (int number : readable)
        if (records[i].fd == number)
          records[i].revents = NN_POLLIN;
    }
    return result;
  }
  int errnum() { return error; }
  const char* strerror(int code) { return nn_strerror(code); }
};

TEST(PollSocketsTest, PollsEachNumberOnceInAscendingOrder) {
  TNumberedSocket five(5), two(2), laterTwo(2), nine(9);
  TPollApi api;
  api.readable = {2, 9};
  api.result = 2;
  const auto readable = SPollSockets(api, {&five, &two, &nine, &laterTwo}, 500);
  EXPECT_THAT(api.polled, ElementsAre(2, 5, 9));
  EXPECT_EQ(api.timeout, 500);
  EXPECT_THAT(readable, ElementsAre(&laterTwo, &nine));
}

TEST(PollSocketsTest, AFailedPollThrowsWithNanomsgsText) {
  TNumberedSocket socket(3);
  TPollApi api;
  api.result = -1;
  api.error = EBADF;
  try {
    SPollSockets(api, {&socket}, 10);
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), std::string("polling failed because: ") + nn_strerror(EBADF));
  }
}

TEST(TThreadConcurrencyStrategyTest, AFailedPollIsPrintedAndReadsNothing) {
  TThreadConcurrencyStrategy strategy;
  EXPECT_FALSE(strategy.IsSynchronous());
  EXPECT_EQ(strategy.PollTimeoutMs(), 500);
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
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    try {
      strategy.Join();
    } catch (const std::system_error& error) {
      ownJoin = error.code() == std::errc::resource_deadlock_would_occur ? "deadlock" : "other";
    }
    checked = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return checked.load(); }));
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

}  // namespace
