// The tagged framing of the link to Vesk: the first byte says what a message
// is. Tags 0 to 3 are bare notifications (what follows is ignored); tag 4
// carries the bytes after it. A decoded message is a variant, and a receiver
// turns it into one of five Boost.Signals2 signals of its owner. The meaning
// of the four notifications is still to be agreed with the peer.
//
// Thread-safety: the codec is pure; a receiver and its signals are used on the
// thread that dispatches.
#pragma once

#include "AppHalvex/IIPCChannel.h"
#include "Kestos/text/TString.h"
#include "quorvan/estd/Variant.h"
#include "quorvan/utility/ArrayView.h"

#include <boost/signals2/signal.hpp>

#include <vector>

inline constexpr unsigned char kIpcBytesTag = 4;

// Index 0: empty message or unknown tag.
struct TInvalidIpcMessage {};
// Indexes 1 to 4: the bare tags 0 to 3.
template <int Tag> struct TIpcNotification {};
// Index 5: the bytes after tag 4, pointing into the received message.
using TIpcBytesView = quorvan::utility::array_view<const unsigned char>;

using TIpcMessage =
    quorvan::estd::variant<TInvalidIpcMessage, TIpcNotification<0>, TIpcNotification<1>,
                           TIpcNotification<2>, TIpcNotification<3>, TIpcBytesView>;

// The byte 4 followed by the bytes.
std::vector<unsigned char> SEncodeTaggedBytes(TIpcBytesView bytes);

// A view of tag 4 points into the message; with nothing after the tag it is
// empty (no pointer, length 0).
TIpcMessage SDecodeIpcMessage(TIpcBytesView message);

// The owner's signals: one per bare tag and one for carried bytes.
struct TIpcMessageSignals {
  boost::signals2::signal<void()> mNotification0;
  boost::signals2::signal<void()> mNotification1;
  boost::signals2::signal<void()> mNotification2;
  boost::signals2::signal<void()> mNotification3;
  // The view is valid only during the emission.
  boost::signals2::signal<void(TIpcBytesView)> mBytesReceived;
};

// Emits the message's signal (none for index 0), then resets the message.
// Throws quorvan::estd::bad_variant_access when the message is valueless.
void SEmitIpcMessage(TIpcMessageSignals& signals, TIpcMessage& message);

// A receive handler that decodes each message and emits it on the signals,
// which must outlive the handler.
NNanoMsgIPCChannel::TReceiveHandler SMakeIpcMessageReceiver(TIpcMessageSignals& signals);

// The event message of name and payload behind tag 4, sent without waiting;
// the send result is not looked at.
void SSendTaggedEvent(NNanoMsgIPCChannel::IIPCSocket& socket, const TString& name,
                      const TString& payload);
