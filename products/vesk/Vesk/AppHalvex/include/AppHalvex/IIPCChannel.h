// The event channel to Vesk as its users see it (IIPCChannel, with handlers
// IIPCEvent registered by event name) and what a channel needs of the socket
// under it (NNanoMsgIPCChannel::IIPCSocket).
//
// Thread-safety: none of its own; a channel and its socket's receive handler
// are used on the thread that dispatches (the Python thread).
#pragma once

#include "Kestos/text/TString.h"

#include <functional>
#include <memory>
#include <vector>

class IIPCEvent {
public:
  virtual ~IIPCEvent() = default;
  virtual void Invoke(const TString& payload) = 0;
};

class IIPCChannel {
public:
  virtual void Send(const TString& name, const TString& payload) = 0;
  // Installs the handler of the name, replacing an earlier one.
  virtual void RegisterEvent(const TString& name, std::shared_ptr<IIPCEvent> event) = 0;
  // A name without a handler changes nothing.
  virtual void UnregisterEvent(const TString& name) = 0;

protected:
  ~IIPCChannel() = default;
};

namespace NNanoMsgIPCChannel {

using TReceiveHandler = std::function<void(const std::vector<unsigned char>& message)>;

class IIPCSocket {
public:
  virtual ~IIPCSocket() = default;
  virtual bool IsOpen() const = 0;
  // Every received message is given to the handler.
  virtual void SetReceiveHandler(TReceiveHandler handler) = 0;
  // Mode 0 waits, 1 does not; 0 sent, 1 failed, 2 would block, 3 timed out.
  virtual int Send(const std::vector<unsigned char>& message, int mode) = 0;
};

} // namespace NNanoMsgIPCChannel
