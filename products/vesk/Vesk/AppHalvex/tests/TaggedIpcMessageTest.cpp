/*
 * Tests the one-byte tag in front of IPC messages. Decoding maps tags 0 to 4 to variant indices 1
 * to 5, ignores trailing bytes for tags 0 to 3, gives tag 4 a view of the remaining bytes, and
 * sends an empty message or any other tag to index 0. The receiver turns each decoded message into
 * at most one signal, emitting consumes the variant, and the tagged sender puts tag 4 before an
 * encoded event.
 */
#include "AppHalvex/TaggedIpcMessage.h"

#include "AppHalvex/IpcEventMessage.h"
#include "AppHalvex/TIpcTextList.h"
#include "IpcTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using testing::ElementsAre;

namespace {

TEST(TaggedIpcMessageTest, DecodesTheTag) {
  struct Case {
    TBytes message;
    int index;
  };
  // Traced: {3} is index 4 and {4, 1, 2} index 5, while {5} and {0xFF, 4} carry unknown tags and
  // land at 0 like the empty message.
  const Case cases[] = {
      {{}, 0},  {{0}, 1},       {{1, 9, 9}, 2}, {{2, 0xFF}, 3}, {{3}, 4},
      {{4}, 5}, {{4, 1, 2}, 5}, {{5}, 0},       {{0xFF, 4}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SDecodeIpcMessage(c.message).index(), c.index) << testing::PrintToString(c.message);
}

TEST(TaggedIpcMessageTest, TheBytesViewPointsIntoTheMessage) {
  const TBytes message{4, 10, 20, 30};
  const TIpcMessage decoded = SDecodeIpcMessage(message);
  const auto& view = quorvan::estd::get<5>(decoded);
  // The view is not a copy: it starts one byte into the caller's buffer, so that buffer must
  // outlive the decoded message.
  EXPECT_EQ(view.data(), message.data() + 1);
  EXPECT_EQ(view.size(), 3u);

  const TBytes bare{4};
  const TIpcMessage empty = SDecodeIpcMessage(bare);
  // With nothing after the tag the view is null with size 0.
  EXPECT_EQ(quorvan::estd::get<5>(empty).data(), nullptr);
  EXPECT_EQ(quorvan::estd::get<5>(empty).size(), 0u);
}

TEST(TaggedIpcMessageTest, EncodingPutsTheTagInFront) {
  const TBytes bytes{7, 8, 9};
  EXPECT_THAT(SEncodeTaggedBytes(bytes), ElementsAre(4, 7, 8, 9));
  // An empty view still yields the tag byte.
  EXPECT_THAT(SEncodeTaggedBytes(TIpcBytesView()), ElementsAre(4));
}

TEST(TaggedIpcMessageTest, TheReceiverEmitsOneSignalPerMessage) {
  TIpcMessageSignals signals;
  std::vector<std::string> log;
  signals.mNotification0.connect([&] { log.push_back("0"); });
  signals.mNotification1.connect([&] { log.push_back("1"); });
  signals.mNotification2.connect([&] { log.push_back("2"); });
  signals.mNotification3.connect([&] { log.push_back("3"); });
  signals.mBytesReceived.connect([&](TIpcBytesView bytes) {
    log.push_back("bytes " + std::string(bytes.begin(), bytes.end()));
  });

  const auto receive = SMakeIpcMessageReceiver(signals);
  // {9} and the empty message decode to index 0 and emit nothing, which is why eight messages give
  // six log entries; {4} alone gives a bytes signal with no bytes.
  for (const TBytes& message : {TBytes{3}, TBytes{0, 1}, TBytes{9}, TBytes{}, TBytes{2},
                                TBytes{4, 'h', 'i'}, TBytes{1}, TBytes{4}})
    receive(message);
  EXPECT_THAT(log, ElementsAre("3", "0", "2", "bytes hi", "1", "bytes "));
}

TEST(TaggedIpcMessageTest, EmittingResetsAndAValuelessMessageThrows) {
  TIpcMessageSignals signals;
  TIpcMessage message = SDecodeIpcMessage(TBytes{4, 1});
  // Emitting leaves the message valueless, so each decoded message can be emitted once; a second
  // attempt throws.
  SEmitIpcMessage(signals, message);
  EXPECT_TRUE(message.valueless_by_exception());
  EXPECT_THROW(SEmitIpcMessage(signals, message), quorvan::estd::bad_variant_access);
}

class TRecordingSocket : public NNanoMsgIPCChannel::IIPCSocket {
public:
  bool IsOpen() const override { return true; }
  void SetReceiveHandler(NNanoMsgIPCChannel::TReceiveHandler) override {}
  // Keeps only the last message and mode, and returns 1.
  int Send(const std::vector<unsigned char>& message, int mode) override {
    mSent = message;
    mMode = mode;
    return 1;
  }
  TBytes mSent;
  int mMode = -1;
};

TEST(TaggedIpcMessageTest, TheTaggedSenderWrapsAnEventMessage) {
  TRecordingSocket socket;
  // Expected: tag 4, then exactly the bytes SEncodeIpcEvent produces, sent with mode 1.
  SSendTaggedEvent(socket, TString("ping"), TString("x"));
  TBytes expected{4};
  const TBytes event = SEncodeIpcEvent(TString("ping"), TString("x"));
  expected.insert(expected.end(), event.begin(), event.end());
  EXPECT_EQ(socket.mSent, expected);
  EXPECT_EQ(socket.mMode, 1);
}

TEST(TIpcTextListTest, AnErrorTakesThePlaceOfTheTexts) {
  TIpcTextList list;
  list.mTexts = {"a", "b"};
  EXPECT_EQ(list.Count(), 2u);
  EXPECT_EQ(list.Text(1), "b");
  // An index past the end gives an empty text.
  EXPECT_EQ(list.Text(2), "");
  list.SetError("broken");
  // After SetError, Count reports 0xFFFFFFFF, the earlier texts are still there, and that same
  // index returns the error text; Clear removes texts and error alike.
  EXPECT_EQ(list.Count(), 0xFFFFFFFFu);
  EXPECT_EQ(list.Text(0), "a");
  EXPECT_EQ(list.Text(0xFFFFFFFF), "broken");
  list.Clear();
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(list.Text(0), "");
}

} // namespace
