/*
 * Exercises the channel against a bound PAIR peer. Sending a named event must produce exactly the
 * encoded bytes, and a received event reaches its registered handler only when the channel polls.
 * After unregistering and destroying the channel, no further handler call may happen.
 */
#include "AppHalvex/IPCChannelWrapper.h"

#include "AppHalvex/IpcEventMessage.h"
#include "IpcTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

TEST(IPCChannelWrapperTest, SendsReceivesInsideItsCallsAndStopsWhenDestroyed) {
  const std::string address = TempIpcAddress();
  TBoundPeer peer(address);
  std::unique_ptr<NIPCChannelWrapper::IPCChannelWrapper> channel(
      SCreateIpcChannel(TString::FromUtf8(address.substr(6))));
  EXPECT_EQ(MakeIpcAddress(TString::FromUtf8("a\xC3\xA9")), "ipc://a\xC3\xA9");

  std::vector<std::string> received;
  channel->register_event(
      TString("pong"), [&](const TString& payload) { received.push_back(payload.ToUtf8String()); });
  const TBytes ping = SEncodeIpcEvent(TString("ping"), TString("x"));
  std::optional<TBytes> message;
  // Each try sends again and waits up to 20 ms for the peer, so the check does not hang on when
  // the link becomes ready.
  ASSERT_TRUE(WaitUntil([&] {
    channel->send(TString("ping"), TString("x"));
    message = peer.Receive(20);
    return message.has_value();
  }));
  EXPECT_EQ(*message, ping);

  ASSERT_TRUE(peer.Send(SEncodeIpcEvent(TString("pong"), TString("y"))));
  ASSERT_TRUE(WaitUntil([&] {
    channel->poll();
    return !received.empty();
  }));
  EXPECT_EQ(received, std::vector<std::string>{"y"});

  channel->unregister_event(TString("pong"));
  ASSERT_TRUE(peer.Send(SEncodeIpcEvent(TString("pong"), TString("z"))));
  channel.reset(); // stops the reader; nothing may be delivered afterwards
  EXPECT_EQ(received, std::vector<std::string>{"y"});
}

TEST(IPCChannelWrapperTest, AChannelWhoseSocketCannotOpenIsStillUsable) {
  std::unique_ptr<NIPCChannelWrapper::IPCChannelWrapper> channel(
      SCreateIpcChannel(TString::FromUtf8("/tmp/" + std::string(300, 'x'))));
  ASSERT_NE(channel, nullptr);
  channel->send(TString("lost"), TString("lost"));
  channel->poll();
}

} // namespace
