/*
 * Unit tests of TNanoMsgIPCChannel built through MakeNanoMsgIPCChannel around a fake socket. The
 * fake records each send and keeps the receive handler the channel installs, so a test delivers
 * bytes by calling that handler directly. A shared log records handler invocations and
 * destructions, which lets tests check dispatch, replacement, removal and teardown order.
 */
#include "AppHalvex/TNanoMsgIPCChannel.h"

#include "AppHalvex/IpcEventMessage.h"
#include "IpcTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using testing::ElementsAre;

namespace {

using TLog = std::vector<std::string>;

// Records what the channel sends and keeps its receive handler.
class TFakeSocket : public NNanoMsgIPCChannel::IIPCSocket {
public:
  // sendResult is what every Send returns; the fixture passes 2.
  TFakeSocket(TLog& log, int sendResult) : mLog(log), mSendResult(sendResult) {}
  ~TFakeSocket() override { mLog.push_back("socket destroyed"); }

  bool IsOpen() const override { return true; }
  // Kept so that the fixture's Receive can feed bytes to the channel exactly as the socket would.
  void SetReceiveHandler(NNanoMsgIPCChannel::TReceiveHandler handler) override {
    mHandler = std::move(handler);
  }
  int Send(const std::vector<unsigned char>& message, int mode) override {
    mSent.push_back(message);
    mModes.push_back(mode);
    return mSendResult;
  }

  TLog& mLog;
  int mSendResult;
  NNanoMsgIPCChannel::TReceiveHandler mHandler;
  std::vector<TBytes> mSent;
  std::vector<int> mModes;
};

class TRecordingEvent : public IIPCEvent {
public:
  TRecordingEvent(TLog& log, std::string tag) : mLog(log), mTag(std::move(tag)) {}
  ~TRecordingEvent() override { mLog.push_back(mTag + " destroyed"); }
  void Invoke(const TString& payload) override {
    mLog.push_back(mTag + ":" + payload.ToUtf8String());
  }

  TLog& mLog;
  std::string mTag;
};

class TNanoMsgIPCChannelTest : public testing::Test {
protected:
  TNanoMsgIPCChannelTest() {
    // The raw pointer is taken before ownership moves into the channel, and it stays valid only
    // while mChannel holds the socket.
    auto socket = std::make_unique<TFakeSocket>(mLog, 2);
    mSocket = socket.get();
    mChannel = MakeNanoMsgIPCChannel(std::move(socket));
  }

  void Receive(const TBytes& message) { mSocket->mHandler(message); }
  void Receive(const char16_t* name, const char16_t* payload) {
    Receive(SEncodeIpcEvent(TString(name), TString(payload)));
  }

  TLog mLog;
  TFakeSocket* mSocket = nullptr;
  TRefPtr<TNanoMsgIPCChannel> mChannel;
};

TEST_F(TNanoMsgIPCChannelTest, SendsOneMessageWithoutWaitingAndIgnoresTheResult) {
  EXPECT_EQ(mChannel->GetLabel(), "halvex->vesk");
  mChannel->Send(TString("ping"), TString(u"\u00E9")); // the socket answers "would block"
  ASSERT_EQ(mSocket->mSent.size(), 1u);
  EXPECT_EQ(mSocket->mSent[0], SEncodeIpcEvent(TString("ping"), TString(u"\u00E9")));
  // Exactly one send with mode 1 and no retry, even though the socket returns 2.
  EXPECT_THAT(mSocket->mModes, ElementsAre(1));
}

TEST_F(TNanoMsgIPCChannelTest, DeliversOnlyWellFormedEventsWithAHandler) {
  mChannel->RegisterEvent(TString("ping"), std::make_shared<TRecordingEvent>(mLog, "ping"));
  mChannel->RegisterEvent(TString("a"), std::make_shared<TRecordingEvent>(mLog, "a"));

  // The log shows what gets through: the exact-case "ping" with a handler, the raw "ping" whose
  // payload is just a NUL (as "ping:"), and "a" with payload "z". The differently-cased name, the
  // unhandled name, the 11-byte message and the empty message are dropped.
  Receive(u"ping", u"one");
  Receive(u"PING", u"case differs");
  Receive(u"other", u"no handler");
  Receive(RawEventMessage(4, 1, std::string("ping") + '\0')); // name without its NUL
  Receive(RawEventMessage(4, 2, std::string("a\0b\0z\0", 6)));
  Receive(RawEventMessage(1, 1, std::string("\0\0\0", 3))); // 11 bytes
  Receive(RawEventMessage(0, 0, ""));

  EXPECT_THAT(mLog, ElementsAre("ping:one", "ping:", "a:z"));
}

TEST_F(TNanoMsgIPCChannelTest, RegisteringReplacesAndUnregisteringRemoves) {
  mChannel->RegisterEvent(TString("e"), std::make_shared<TRecordingEvent>(mLog, "first"));
  // The second registration replaces the first, which is destroyed at once, before any message
  // arrives.
  mChannel->RegisterEvent(TString("e"), std::make_shared<TRecordingEvent>(mLog, "second"));
  Receive(u"e", u"x");
  mChannel->UnregisterEvent(TString("never registered"));
  // Unregistering an unknown name changes nothing. Unregistering "e" destroys its handler, so "y"
  // is never delivered.
  mChannel->UnregisterEvent(TString("e"));
  Receive(u"e", u"y");
  EXPECT_THAT(mLog, ElementsAre("first destroyed", "second:x", "second destroyed"));
}

// Unregisters itself (its last owner) and then still uses its own members.
class TSelfRemovingEvent : public IIPCEvent {
public:
  TSelfRemovingEvent(TNanoMsgIPCChannel& channel, TLog& log) : mChannel(channel), mLog(log) {}
  // The channel must keep this handler alive until Invoke returns, even though unregistering drops
  // its last owner. A handler registered during dispatch takes effect for later messages.
  void Invoke(const TString& payload) override {
    mChannel.UnregisterEvent(TString("self"));
    mChannel.RegisterEvent(TString("other"), std::make_shared<TRecordingEvent>(mLog, "other"));
    mLog.push_back("self:" + payload.ToUtf8String());
  }
  TNanoMsgIPCChannel& mChannel;
  TLog& mLog;
};

TEST_F(TNanoMsgIPCChannelTest, AHandlerMayRemoveItselfWhileItRuns) {
  mChannel->RegisterEvent(TString("self"), std::make_shared<TSelfRemovingEvent>(*mChannel, mLog));
  Receive(u"self", u"1");
  Receive(u"self", u"2");
  Receive(u"other", u"3");
  // The second "self" finds no handler, and "other", registered inside the call, receives "3".
  EXPECT_THAT(mLog, ElementsAre("self:1", "other:3"));
}

class TThrowingEvent : public IIPCEvent {
public:
  void Invoke(const TString&) override { throw std::runtime_error("from handler"); }
};

TEST_F(TNanoMsgIPCChannelTest, AHandlersExceptionReachesTheCaller) {
  mChannel->RegisterEvent(TString("e"), std::make_shared<TThrowingEvent>());
  // The exception passes through the socket's receive handler to whoever delivered the message.
  EXPECT_THROW(Receive(u"e", u""), std::runtime_error);
}

TEST_F(TNanoMsgIPCChannelTest, DiesHandlersFirstThenSocket) {
  mChannel->RegisterEvent(TString("e"), std::make_shared<TRecordingEvent>(mLog, "handler"));
  // Dropping the last reference destroys the registered handlers before the socket.
  mChannel = nullptr;
  EXPECT_THAT(mLog, ElementsAre("handler destroyed", "socket destroyed"));
}

} // namespace
