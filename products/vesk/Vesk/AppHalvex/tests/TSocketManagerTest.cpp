/*
 * Drives a TSocketManager end to end over a real nanomsg pair socket, with a bound peer acting as
 * the other process. Each fixture opens a TWatchedSocket, hands it to the manager, wraps the
 * returned proxy in a channel and registers one recording handler for the event name "n". The
 * socket and the manager's data-ready callback both write into one shared TSocketWatch, so the
 * test thread can wait until the reader has taken messages off the socket. Handlers run only when
 * the test calls DispatchPending, and each log entry records whether that was so.
 */
#include "AppHalvex/TSocketManager.h"

#include "AppHalvex/IpcEventMessage.h"
#include "AppHalvex/TNanoMsgIPCChannel.h"
#include "AppHalvex/TSocketProxyIPCSocket.h"
#include "IpcTestSupport.h"
#include "Kestos/object/TRefPtr.h"
#include "quorvan/nanomsg/NanoMsgSocket.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using quorvan::nanomsg::INanoMsgSocket;
using quorvan::nanomsg::NanoMsgApi;
using quorvan::nanomsg::NanoMsgSocket;
using quorvan::nanomsg::SocketError;
using testing::ElementsAre;

namespace {

// What the manager did to a socket, seen from the test thread.
struct TSocketWatch {
  // Counts only receives that returned a size of zero or more, so empty messages count and failed
  // reads do not.
  std::atomic<int> received{0};
  // Copy of received taken each time the manager's data-ready callback runs; once it equals an
  // expected total, the reader had received that many messages when it last signalled.
  std::atomic<int> receivedAtDataReady{0};
  std::atomic<bool> closed{false};
  std::atomic<bool> destroyed{false};
};

// A real nanomsg socket with a watch on it.
class TWatchedSocket : public INanoMsgSocket {
public:
  TWatchedSocket(const std::string& address, std::shared_ptr<TSocketWatch> watch)
      : mSocket(NN_PAIR, address), mWatch(std::move(watch)) {}
  // Lets a test see that the manager has let go of the socket, not only closed it.
  ~TWatchedSocket() override { mWatch->destroyed = true; }

  bool isOpen() const override { return mSocket.isOpen(); }
  int send(const std::vector<unsigned char>& bytes, int mode) override {
    return mSocket.send(bytes, mode);
  }
  int receive(std::vector<unsigned char>& bytes) override {
    // A negative size is a failed receive and is passed back uncounted.
    const int size = mSocket.receive(bytes);
    if (size >= 0)
      ++mWatch->received;
    return size;
  }
  bool waitReadable(bool& readable, int timeoutMs) override {
    return mSocket.waitReadable(readable, timeoutMs);
  }
  void close() override {
    // Set whenever the manager closes the socket; destruction is tracked separately, so tests can
    // check both.
    mWatch->closed = true;
    mSocket.close();
  }
  void open() override { mSocket.open(); }
  int fd() const override { return mSocket.fd(); }
  SocketError lastError() const override { return mSocket.lastError(); }
  const std::string& address() const override { return mSocket.address(); }
  int protocol() const override { return mSocket.protocol(); }
  int setSendTimeout(int timeoutMs) override { return mSocket.setSendTimeout(timeoutMs); }

private:
  NanoMsgSocket<NanoMsgApi> mSocket;
  std::shared_ptr<TSocketWatch> mWatch;
};

// Records each call and whether it came from inside DispatchPending on the
// test's own thread.
class TRecordingEvent : public IIPCEvent {
public:
  // The flag is held by reference, so each call reads the fixture's flag as it is at that moment;
  // the owner is the thread that builds the event, the test thread.
  TRecordingEvent(std::vector<std::string>& log, const bool& dispatching)
      : mLog(log), mDispatching(dispatching), mOwner(std::this_thread::get_id()) {}
  void Invoke(const TString& payload) override {
    // A call counts as inside only with the flag set and on the owner thread; any other call gets
    // the "outside dispatch: " prefix, which makes comparisons with bare payloads fail.
    const bool inside = mDispatching && std::this_thread::get_id() == mOwner;
    mLog.push_back((inside ? "" : "outside dispatch: ") + payload.ToUtf8String());
    // The entry is logged before the throw, so a failing handler still leaves its payload in the
    // log.
    if (payload == "throw")
      throw std::runtime_error("handler failed");
  }

private:
  std::vector<std::string>& mLog;
  const bool& mDispatching;
  std::thread::id mOwner;
};

// The program's set-up: a socket to a bound peer, a manager with its reader
// thread, the channel over the manager's proxy.
class TSocketManagerTest : public testing::Test {
protected:
  TSocketManagerTest() {
    // The callback holds its own share of the watch; mWatch is already set here because member
    // initialisers run before the constructor body.
    mManager = new TSocketManager(
        [watch = mWatch] { watch->receivedAtDataReady = watch->received.load(); });
    auto socket = std::make_unique<TWatchedSocket>(mAddress, mWatch);
    socket->open();
    EXPECT_TRUE(socket->isOpen()) << socket->lastError().text;
    // AddSocket takes the socket by unique_ptr, so from here the manager owns it and the test
    // reaches it only through the watch and the proxy.
    auto proxy = mManager->AddSocket(std::move(socket), {});
    mChannel = MakeNanoMsgIPCChannel(
        std::make_unique<NNanoMsgIPCChannel::TSocketProxyIPCSocket>(std::move(proxy)));
    // The name matches the one Event encodes, so every Event message is routed to this handler.
    mChannel->RegisterEvent(TString("n"), std::make_shared<TRecordingEvent>(mLog, mDispatching));
  }

  ~TSocketManagerTest() override {
    // The reader is stopped before either reference is dropped; tests that already called Stop
    // rely on a further Stop returning without harm.
    if (mManager)
      mManager->Stop();
    mManager = nullptr;
    mChannel = nullptr;
  }

  void Dispatch() {
    // The flag brackets DispatchPending so handler calls it makes on this thread log bare
    // payloads.
    mDispatching = true;
    mManager->DispatchPending();
    mDispatching = false;
  }

  // Dispatches until the log has the count of entries.
  bool DispatchUntil(std::size_t count) {
    // Each poll dispatches again, since messages may still be arriving; the result is what
    // WaitUntil returns.
    return WaitUntil([&] {
      Dispatch();
      return mLog.size() >= count;
    });
  }

  // Lets the peer send and waits until the reader has queued everything.
  void QueueFromPeer(const std::vector<TBytes>& messages) {
    // Example: with 3 messages received so far and 2 sent, it waits until the callback has seen a
    // count of 5. A failed ASSERT here leaves only this helper, not the test.
    const int before = mWatch->received.load();
    for (const TBytes& message : messages)
      ASSERT_TRUE(mPeer.Send(message));
    const int after = before + static_cast<int>(messages.size());
    ASSERT_TRUE(WaitUntil([&] { return mWatch->receivedAtDataReady.load() == after; }));
  }

  static TBytes Event(const std::string& payload) {
    return SEncodeIpcEvent(TString("n"), TString::FromUtf8(payload));
  }

  // mAddress must stay declared before mPeer, which binds to it.
  const std::string mAddress = TempIpcAddress();
  TBoundPeer mPeer{mAddress};
  std::shared_ptr<TSocketWatch> mWatch = std::make_shared<TSocketWatch>();
  TRefPtr<TSocketManager> mManager;
  TRefPtr<TNanoMsgIPCChannel> mChannel;
  std::vector<std::string> mLog;
  bool mDispatching = false;
};

// Layout, traced from the bytes: two four-byte counts, lowest byte first, for name and payload,
// each including a terminating zero, then the name and the payload, each followed by a zero;
// "ping" gives 5, the empty payload 1.
TEST_F(TSocketManagerTest, SendsTheEventMessageByteForByte) {
  // Sends that nanomsg cannot take before it has connected are lost.
  std::optional<TBytes> received;
  ASSERT_TRUE(WaitUntil([&] {
    mChannel->Send(TString("ping"), TString());
    received = mPeer.Receive(20);
    return received.has_value();
  }));
  EXPECT_THAT(*received, ElementsAre(5, 0, 0, 0, 1, 0, 0, 0, 'p', 'i', 'n', 'g', 0, 0));

  // In UTF-8 "café" is five bytes plus the zero, so its count is 6; "é" is two plus the zero, so
  // 3.
  mChannel->Send(TString(u"caf\u00E9"), TString(u"\u00E9"));
  EXPECT_THAT(mPeer.Receive(5000).value_or(TBytes()),
              ElementsAre(6, 0, 0, 0, 3, 0, 0, 0, 'c', 'a', 'f', 0xC3, 0xA9, 0, 0xC3, 0xA9, 0));
}

TEST_F(TSocketManagerTest, DeliversInArrivalOrderOnlyInsideDispatch) {
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(mPeer.Send(Event(std::to_string(i))));
    expected.push_back(std::to_string(i));
    // At 0, 10, 20 and 30 four messages that must be dropped follow a valid event: a short byte
    // string, a RawEventMessage, an event with an unregistered name and an empty message.
    if (i % 10 == 0) {
      // Dropped without harm.
      ASSERT_TRUE(mPeer.Send(TBytes{1, 2, 3}));
      ASSERT_TRUE(mPeer.Send(RawEventMessage(0x7FFFFFFF, 0x7FFFFFFF, "xy")));
      ASSERT_TRUE(mPeer.Send(SEncodeIpcEvent(TString("unknown"), TString("x"))));
      ASSERT_TRUE(mPeer.Send(TBytes()));
    }
  }
  // Equality checks both the order and that no entry carries the outside-dispatch prefix.
  ASSERT_TRUE(DispatchUntil(expected.size()));
  EXPECT_EQ(mLog, expected);
}

TEST_F(TSocketManagerTest, AThrowingHandlerLeavesTheRestQueuedInOrder) {
  // All three are received before dispatch, so the outcome does not hinge on late arrival.
  QueueFromPeer({Event("throw"), Event("kept"), Event("kept too")});
  // Set by hand because Dispatch would leave the flag set when DispatchPending throws.
  mDispatching = true;
  EXPECT_THROW(mManager->DispatchPending(), std::runtime_error);
  mDispatching = false;
  // The exception ends the pass after the first message; the other two stay queued and come out
  // ahead of "next", in arrival order.
  EXPECT_THAT(mLog, ElementsAre("throw"));
  QueueFromPeer({Event("next")});
  Dispatch();
  EXPECT_THAT(mLog, ElementsAre("throw", "kept", "kept too", "next"));
}

TEST_F(TSocketManagerTest, MessagesWaitForDispatch) {
  // Received and signalled, yet the log stays empty until DispatchPending runs on this thread.
  QueueFromPeer({Event("a"), Event("b")});
  EXPECT_TRUE(mLog.empty());
  Dispatch();
  EXPECT_THAT(mLog, ElementsAre("a", "b"));
}

TEST_F(TSocketManagerTest, StopEndsTheReaderWithinAPollPeriodAndClosesTheSocket) {
  QueueFromPeer({Event("a")});
  const auto started = std::chrono::steady_clock::now();
  // Stop is expected to return with the socket already closed and destroyed, not later.
  mManager->Stop();
  const auto took = std::chrono::steady_clock::now() - started;
  // One poll period is 500 ms; the bound only catches a reader that hangs.
  EXPECT_LT(took, std::chrono::seconds(3));
  EXPECT_TRUE(mWatch->closed);
  EXPECT_TRUE(mWatch->destroyed);
  // The proxy is gone: queued messages are dropped, sends fail quietly.
  Dispatch();
  EXPECT_TRUE(mLog.empty());
  mChannel->Send(TString("n"), TString("after stop"));
  // A second Stop after Stop must return; the fixture's destructor then calls it a third time.
  mManager->Stop();
}

TEST_F(TSocketManagerTest, DroppingTheChannelClosesItsSocketAtTheNextPass) {
  // This is the test's only channel reference; the socket goes away asynchronously, so the test
  // polls for destroyed.
  mChannel = nullptr;
  EXPECT_TRUE(WaitUntil([&] { return mWatch->destroyed.load(); }));
  EXPECT_TRUE(mWatch->closed);
}

TEST(TSocketProxyTest, ForwardsToItsSocketUntilReleased) {
  // An empty callback: this manager signals no one when data arrives.
  TRefPtr<TSocketManager> manager(new TSocketManager({}));
  auto watch = std::make_shared<TSocketWatch>();
  auto proxy = manager->AddSocket(std::make_unique<TWatchedSocket>(TempIpcAddress(), watch), {});
  // The proxy is not valid until its socket has been opened through it.
  EXPECT_FALSE(proxy->IsValid());
  proxy->Open();
  EXPECT_TRUE(proxy->IsValid());
  EXPECT_TRUE(proxy->IsOpen());
  EXPECT_EQ(proxy->Send(TBytes{1}, 1), 2); // nobody listens
  EXPECT_EQ(proxy->LastError().code, 0);
  proxy->Close();
  // Close makes the proxy invalid again.
  EXPECT_FALSE(proxy->IsValid());
  proxy->Open();
  // Reopened first so Release acts on an open socket; afterwards sends still return without
  // throwing and the manager destroys the socket later.
  proxy->Release();
  EXPECT_FALSE(proxy->IsValid());
  EXPECT_EQ(proxy->Send(TBytes{1}, 1), 1);
  EXPECT_TRUE(WaitUntil([&] { return watch->destroyed.load(); }));
  // The proxy is dropped before Stop.
  proxy.reset();
  manager->Stop();
}

TEST(TSocketManagerWithoutSocketsTest, DispatchesNothingAndStops) {
  // With no sockets, DispatchPending finds nothing and repeated Stop calls return.
  TRefPtr<TSocketManager> manager(new TSocketManager({}));
  manager->DispatchPending();
  manager->Stop();
  manager->Stop();
}

} // namespace
