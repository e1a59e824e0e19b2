/*
 * Frames IPC messages with a one-byte tag. Tags 0 to 3 are bare notifications, and kIpcBytesTag
 * carries the rest of the message as a byte payload. Decoding yields a variant, which
 * SEmitIpcMessage visits with TEmitter to fire the matching signal; invalid messages fire none.
 * SMakeIpcMessageReceiver turns this into a socket receive handler, and SSendTaggedEvent sends a
 * named event wrapped as a tagged byte payload.
 */
#include "AppHalvex/TaggedIpcMessage.h"

#include "AppHalvex/IpcEventMessage.h"
#include "quorvan/nanomsg/INanoMsgSocket.h"

#include <utility>

namespace {

struct TEmitter {
  TIpcMessageSignals& signals;

  // Empty messages and unknown tags emit nothing.
  void operator()(const TInvalidIpcMessage&) const {}
  void operator()(const TIpcNotification<0>&) const { signals.mNotification0(); }
  void operator()(const TIpcNotification<1>&) const { signals.mNotification1(); }
  void operator()(const TIpcNotification<2>&) const { signals.mNotification2(); }
  void operator()(const TIpcNotification<3>&) const { signals.mNotification3(); }
  void operator()(const TIpcBytesView& bytes) const { signals.mBytesReceived(bytes); }
};

} // namespace

std::vector<unsigned char> SEncodeTaggedBytes(TIpcBytesView bytes) {
  std::vector<unsigned char> message;
  message.reserve(bytes.size() + 1);
  message.push_back(kIpcBytesTag);
  message.insert(message.end(), bytes.begin(), bytes.end());
  return message;
}

TIpcMessage SDecodeIpcMessage(TIpcBytesView message) {
  if (message.empty())
    return TInvalidIpcMessage{};
  switch (message[0]) {
  // Bytes after a notification tag are ignored: {2, 7, 7} is notification 2.
  case 0:
    return TIpcNotification<0>{};
  case 1:
    return TIpcNotification<1>{};
  case 2:
    return TIpcNotification<2>{};
  case 3:
    return TIpcNotification<3>{};
  case kIpcBytesTag:
    // A tag with nothing after it gives an empty view. Otherwise the view points into the message
    // and is valid only while the message exists.
    return message.size() == 1 ? TIpcBytesView() : message.subspan(1);
  default:
    return TInvalidIpcMessage{};
  }
}

void SEmitIpcMessage(TIpcMessageSignals& signals, TIpcMessage& message) {
  quorvan::estd::visit(TEmitter{signals}, message);
  message.reset();
}

NNanoMsgIPCChannel::TReceiveHandler SMakeIpcMessageReceiver(TIpcMessageSignals& signals) {
  // Captures the signals by reference, so they must outlive the handler.
  return [&signals](const std::vector<unsigned char>& bytes) {
    TIpcMessage message = SDecodeIpcMessage(bytes);
    SEmitIpcMessage(signals, message);
  };
}

void SSendTaggedEvent(NNanoMsgIPCChannel::IIPCSocket& socket, const TString& name,
                      const TString& payload) {
  // Two layers: the event encoding inside, with the bytes tag in front.
  socket.Send(SEncodeTaggedBytes(SEncodeIpcEvent(name, payload)), quorvan::nanomsg::kSendNoWait);
}
