// TNanoMsgIPCChannel: the program's half of the message link to Vesk. It turns
// events into messages (IpcEventMessage.h) for its socket, and hands every
// received event to the handler registered under the event's name.
//
// Thread-safety: none, and none needed: sending, registering and receiving
// all run on the thread that dispatches the socket manager (the Python
// thread), never on its reader thread.
#pragma once

#include "AppHalvex/IIPCChannel.h"
#include "Kestos/object/TForgetable.h"
#include "Kestos/object/TRefPtr.h"
#include "Kestos/text/TString.h"

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class TNanoMsgIPCChannel : public TForgetable, public IIPCChannel {
public:
  // Takes the socket and installs a receive handler on it that leads to
  // OnReceive; the handler dies with the socket, and so with the channel.
  TNanoMsgIPCChannel(std::unique_ptr<NNanoMsgIPCChannel::IIPCSocket> socket, const char* label);

  // Sends without waiting; a message the socket cannot take at once is lost.
  void Send(const TString& name, const TString& payload) override;
  void RegisterEvent(const TString& name, std::shared_ptr<IIPCEvent> event) override;
  void UnregisterEvent(const TString& name) override;

  // Malformed messages and names without a handler are dropped silently; a
  // handler's exception goes to the caller.
  void OnReceive(const std::vector<unsigned char>& message);

  const std::string& GetLabel() const { return mLabel; }

private:
  struct THash {
    std::size_t operator()(const TString& name) const noexcept { return name.GetHash(); }
  };

  // Destroyed in reverse: the label, the handlers, then the socket.
  std::unique_ptr<NNanoMsgIPCChannel::IIPCSocket> mSocket;
  std::unordered_map<TString, std::shared_ptr<IIPCEvent>, THash> mEvents;
  std::string mLabel;
};

// A new channel labelled "halvex->vesk" over the socket.
TRefPtr<TNanoMsgIPCChannel>
MakeNanoMsgIPCChannel(std::unique_ptr<NNanoMsgIPCChannel::IIPCSocket> socket);
