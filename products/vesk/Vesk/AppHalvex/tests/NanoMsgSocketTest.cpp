/*
 * Tests the nanomsg socket template two ways: against TFakeApi, which logs each call into a shared
 * TFakeApiState and answers with results the test scripts there, and against real nanomsg with a
 * TBoundPeer. Together they pin the call order of opening and closing and how send maps outcomes
 * to result codes. They also pin when a failure closes the socket and keeps its error, and that
 * two threads meeting one failure leave a single error.
 */
#include "quorvan/nanomsg/NanoMsgSocket.h"

#include "IpcTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using quorvan::nanomsg::ClientTrait;
using quorvan::nanomsg::NanoMsgApi;
using quorvan::nanomsg::NanoMsgSocket;
using testing::ElementsAre;
using testing::StartsWith;

namespace {

// Scripted nanomsg calls: each call is logged and answers as configured.
struct TFakeApiState {
  int socketResult = 7;
  // Returned as the endpoint id; close hands it back to shutdown, hence "shutdown 7 1" in the
  // logs.
  int connectResult = 1;
  int sendResult = 0;
  int recvResult = 0;
  int pollResult = 1;
  short pollEvents = NN_POLLIN;
  int error = 0;
  // The buffer recv hands out; freemsg only logs, so the string keeps owning it.
  std::string inbound;
  std::vector<std::string> calls;
};

// Holds only a pointer, so any copy inside the socket still answers from the state the fixture
// edits.
struct TFakeApi {
  TFakeApiState* state;

  int socket(int protocol) {
    log("socket " + std::to_string(protocol));
    return state->socketResult;
  }
  int connect(int socket, const char* address) {
    log("connect " + std::to_string(socket) + " " + address);
    return state->connectResult;
  }
  int shutdown(int socket, int endpoint) {
    log("shutdown " + std::to_string(socket) + " " + std::to_string(endpoint));
    return 0;
  }
  int close(int socket) {
    log("close " + std::to_string(socket));
    return 0;
  }
  int send(int socket, const void*, std::size_t size, int flags) {
    log("send " + std::to_string(socket) + " " + std::to_string(size) + " " +
        std::to_string(flags));
    return state->sendResult;
  }
  int recv(int socket, void** message, int flags) {
    log("recv " + std::to_string(socket) + " " + std::to_string(flags));
    *message = state->inbound.data();
    return state->recvResult;
  }
  int freemsg(void*) {
    log("freemsg");
    return 0;
  }
  // Logs and answers for the first record only; the expected logs check that the count is 1.
  int poll(nn_pollfd* records, int count, int timeoutMs) {
    log("poll " + std::to_string(records[0].fd) + " " + std::to_string(count) + " " +
        std::to_string(timeoutMs));
    records[0].revents = state->pollEvents;
    return state->pollResult;
  }
  int setSendTimeout(int, int) { return 0; }
  int setReceiveMaxSize(int socket, int bytes) {
    log("rcvmaxsize " + std::to_string(socket) + " " + std::to_string(bytes));
    return 0;
  }
  int errnum() { return state->error; }
  // Real nanomsg texts, so they match those built in ExpectClosedWithError.
  const char* strerror(int error) { return nn_strerror(error); }

  void log(std::string call) { state->calls.push_back(std::move(call)); }
};

using TFakeSocket = NanoMsgSocket<TFakeApi, ClientTrait<TFakeApi>>;

class NanoMsgSocketFakeTest : public testing::Test {
protected:
  // Opened, with the calls of opening forgotten.
  void OpenSocket() {
    mSocket.open();
    ASSERT_TRUE(mSocket.isOpen());
    mApi.calls.clear();
  }

  void ExpectClosedWithError(int error) {
    EXPECT_FALSE(mSocket.isOpen());
    EXPECT_EQ(mSocket.fd(), -1);
    // A kept failure pairs nanomsg's code with the fixed prefix plus nanomsg's text for it.
    EXPECT_EQ(mSocket.lastError().code, error);
    EXPECT_EQ(mSocket.lastError().text,
              std::string(".. shutting down because: ") + nn_strerror(error));
  }

  TFakeApiState mApi;
  // mApi is declared first, so it is built before the socket and destroyed after it.
  TFakeSocket mSocket{NN_PAIR, "ipc://x", TFakeApi{&mApi}};
};

// A closed socket answers send with 1 and receive with -1, leaves the buffer as it was and records
// no error.
TEST_F(NanoMsgSocketFakeTest, AClosedSocketAnswersWithoutTouchingNanomsg) {
  TBytes bytes{1, 2};
  EXPECT_FALSE(mSocket.isOpen());
  EXPECT_EQ(mSocket.send(bytes, 1), 1);
  EXPECT_EQ(mSocket.receive(bytes), -1);
  EXPECT_THAT(bytes, ElementsAre(1, 2));
  mSocket.close();
  EXPECT_TRUE(mApi.calls.empty());
  EXPECT_EQ(mSocket.lastError().code, 0);
}

// Expected order: create the PAIR socket (16 in the log), set the receive size limit to -1,
// connect. The second open adds nothing, close shuts the endpoint down before closing, and the
// second close adds nothing.
TEST_F(NanoMsgSocketFakeTest, OpenConnectsAndCloseShutsDownTheEndpointFirst) {
  mSocket.open();
  EXPECT_TRUE(mSocket.isOpen());
  EXPECT_EQ(mSocket.fd(), 7);
  mSocket.open(); // already open
  mSocket.close();
  mSocket.close();
  EXPECT_THAT(mApi.calls, ElementsAre("socket 16", "rcvmaxsize 7 -1", "connect 7 ipc://x",
                                      "shutdown 7 1", "close 7"));
}

// A failed socket call ends opening at once; a failed connect closes the created socket without
// shutdown, as no endpoint exists.
TEST_F(NanoMsgSocketFakeTest, FailuresToOpenAreKept) {
  mApi.socketResult = -1;
  mApi.error = EMFILE;
  mSocket.open();
  ExpectClosedWithError(EMFILE);
  EXPECT_THAT(mApi.calls, ElementsAre("socket 16"));

  mApi.calls.clear();
  mApi.socketResult = 7;
  mApi.connectResult = -1;
  mApi.error = EINVAL;
  mSocket.open();
  ExpectClosedWithError(EINVAL);
  EXPECT_THAT(mApi.calls,
              ElementsAre("socket 16", "rcvmaxsize 7 -1", "connect 7 ipc://x", "close 7"));
}

TEST_F(NanoMsgSocketFakeTest, SendResultsByModeAndError) {
  struct Case {
    int mode;
    int sendResult;
    int error;
    int expected;
    bool staysOpen;
  };
  // send answers 0 on success whatever the byte count, 2 when a non-waiting send would block, and
  // 3 when a waiting send times out. Otherwise it answers 1 after closing: EAGAIN while waiting
  // closes, as does ETIMEDOUT when not waiting.
  const Case cases[] = {
      {1, 3, 0, 0, true},          {0, 0, 0, 0, true},        {1, -1, EAGAIN, 2, true},
      {0, -1, ETIMEDOUT, 3, true}, {0, -1, EAGAIN, 1, false}, {1, -1, ETIMEDOUT, 1, false},
      {1, -1, EBADF, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " errno " << c.error);
    OpenSocket();
    mApi.sendResult = c.sendResult;
    mApi.error = c.error;
    EXPECT_EQ(mSocket.send(TBytes{1, 2, 3}, c.mode), c.expected);
    // Mode 1 passes NN_DONTWAIT; mode 0 passes no flags.
    EXPECT_EQ(mApi.calls.front(), "send 7 3 " + std::to_string(c.mode == 1 ? NN_DONTWAIT : 0));
    EXPECT_EQ(mSocket.isOpen(), c.staysOpen);
    if (c.staysOpen)
      EXPECT_EQ(mSocket.lastError().code, 0);
    else
      ExpectClosedWithError(c.error);
    mSocket.close();
  }
}

// The five-byte buffer is replaced by the three received bytes, and the nanomsg message is freed
// right after the copy.
TEST_F(NanoMsgSocketFakeTest, ReceiveCopiesAndFreesTheMessage) {
  OpenSocket();
  mApi.inbound = "abc";
  mApi.recvResult = 3;
  TBytes bytes{9, 9, 9, 9, 9};
  EXPECT_EQ(mSocket.receive(bytes), 3);
  EXPECT_THAT(bytes, ElementsAre('a', 'b', 'c'));
  EXPECT_THAT(mApi.calls, ElementsAre("recv 7 0", "freemsg"));

  // EAGAIN only means no message: -1 without closing or an error, while ETERM closes.
  mApi.recvResult = -1;
  mApi.error = EAGAIN;
  EXPECT_EQ(mSocket.receive(bytes), -1);
  EXPECT_TRUE(mSocket.isOpen());
  EXPECT_EQ(mSocket.lastError().code, 0);

  mApi.error = ETERM;
  EXPECT_EQ(mSocket.receive(bytes), -1);
  ExpectClosedWithError(ETERM);
}

// Polls the socket's own number for the given milliseconds and sets readable from the result; on a
// poll error it closes and returns false.
TEST_F(NanoMsgSocketFakeTest, WaitReadableReportsReadinessOrFails) {
  OpenSocket();
  bool readable = false;
  EXPECT_TRUE(mSocket.waitReadable(readable, 25));
  EXPECT_TRUE(readable);
  mApi.pollResult = 0;
  mApi.pollEvents = 0;
  EXPECT_TRUE(mSocket.waitReadable(readable, 25));
  EXPECT_FALSE(readable);
  EXPECT_THAT(mApi.calls, ElementsAre("poll 7 1 25", "poll 7 1 25"));

  mApi.pollResult = -1;
  mApi.error = EINTR;
  EXPECT_FALSE(mSocket.waitReadable(readable, 25));
  ExpectClosedWithError(EINTR);
}

// The error outlives close, where send still answers 1; only the next successful open clears code
// and text.
TEST_F(NanoMsgSocketFakeTest, AnErrorStaysUntilTheNextOpen) {
  OpenSocket();
  mApi.sendResult = -1;
  mApi.error = EBADF;
  mSocket.send(TBytes{1}, 1);
  mSocket.close();
  EXPECT_EQ(mSocket.send(TBytes{1}, 1), 1);
  EXPECT_EQ(mSocket.lastError().code, EBADF);
  mSocket.open();
  EXPECT_TRUE(mSocket.isOpen());
  EXPECT_EQ(mSocket.lastError().code, 0);
  EXPECT_EQ(mSocket.lastError().text, "");
}

TEST(NanoMsgSocketTest, UnknownTransportFailsToOpen) {
  NanoMsgSocket<NanoMsgApi> socket(NN_PAIR, "nosuch://x");
  socket.open();
  EXPECT_FALSE(socket.isOpen());
  EXPECT_EQ(socket.lastError().code, EPROTONOSUPPORT);
  EXPECT_THAT(socket.lastError().text, StartsWith(".. shutting down because: "));
  EXPECT_EQ(socket.address(), "nosuch://x");
  EXPECT_EQ(socket.protocol(), NN_PAIR);
}

TEST(NanoMsgSocketTest, ANonWaitingSendWithoutPeerWouldBlock) {
  NanoMsgSocket<NanoMsgApi> socket(NN_PAIR, TempIpcAddress());
  socket.open();
  ASSERT_TRUE(socket.isOpen()) << socket.lastError().text;
  // With no peer bound, a non-waiting send answers 2 and is not a failure.
  EXPECT_EQ(socket.send(TBytes{1, 2, 3}, 1), 2);
  EXPECT_TRUE(socket.isOpen());
  EXPECT_EQ(socket.lastError().code, 0);
  // A waiting send with a send timeout times out.
  EXPECT_EQ(socket.setSendTimeout(20), 0);
  EXPECT_EQ(socket.send(TBytes{1}, 0), 3);
  EXPECT_TRUE(socket.isOpen());
}

TEST(NanoMsgSocketTest, ExchangesMessagesWithABoundPeer) {
  const std::string address = TempIpcAddress();
  TBoundPeer peer(address);
  NanoMsgSocket<NanoMsgApi> socket(NN_PAIR, address);
  socket.open();
  ASSERT_TRUE(socket.isOpen()) << socket.lastError().text;

  const TBytes outbound{0, 1, 2, 0xFF};
  // The bytes arrive unchanged, zero and 0xFF included.
  EXPECT_EQ(socket.send(outbound, 0), 0);
  EXPECT_EQ(peer.Receive(5000), outbound);

  ASSERT_TRUE(peer.Send(TBytes{7, 8}));
  bool readable = false;
  // The peer's message may take a moment, so readiness is polled in 50 ms steps.
  ASSERT_TRUE(WaitUntil([&] { return socket.waitReadable(readable, 50) && readable; }));
  TBytes inbound;
  EXPECT_EQ(socket.receive(inbound), 2);
  EXPECT_THAT(inbound, ElementsAre(7, 8));
  EXPECT_EQ(socket.lastError().code, 0);
}

// The owner sends while a second thread polls and receives; a failure met on
// both at once closes the socket once and keeps the error.
TEST(NanoMsgSocketTest, BothThreadsMayMeetTheSameFailure) {
  const std::string address = TempIpcAddress();
  TBoundPeer peer(address);
  NanoMsgSocket<NanoMsgApi> socket(NN_PAIR, address);
  socket.open();
  ASSERT_TRUE(socket.isOpen());
  ASSERT_EQ(socket.send(TBytes{0}, 0), 0); // connected

  std::atomic<bool> readerStarted{false};
  std::thread reader([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (socket.isOpen() && std::chrono::steady_clock::now() < deadline) {
      bool readable = false;
      if (socket.waitReadable(readable, 5) && readable) {
        TBytes bytes;
        socket.receive(bytes);
      }
      // Set after the first pass, so the sender starts only once the reader is inside its loop.
      readerStarted = true;
      (void)socket.lastError();
    }
  });
  ASSERT_TRUE(WaitUntil([&] { return readerStarted.load(); }));

  // Read before the failure, since fd() gives -1 once the socket is closed.
  const int number = socket.fd();
  int sends = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Loops until send answers 1, meaning it failed and closed the socket; the peer drains one
  // message per pass.
  while (socket.send(TBytes{1, 2, 3}, 1) != 1 && std::chrono::steady_clock::now() < deadline) {
    if (++sends == 200)
      nn_close(number); // pulled away from under both threads
    peer.Receive(0);
    (void)socket.lastError();
  }
  reader.join();

  EXPECT_FALSE(socket.isOpen());
  EXPECT_EQ(socket.lastError().code, EBADF);
  EXPECT_EQ(socket.lastError().text,
            std::string(".. shutting down because: ") + nn_strerror(EBADF));
}

} // namespace
