// IPCChannelWrapper: the object behind a Python IPCChannel. It holds the
// channel to Vesk and the socket manager that reads it; sending and polling
// dispatch what the reader has queued, so received events reach their
// callbacks only inside those calls. TStringIPCEvent is the handler that
// calls a function with the payload.
//
// Thread-safety: the interpreter's thread only (callbacks run on it).
#pragma once

#include "AppHalvex/IIPCChannel.h"
#include "AppHalvex/TNanoMsgIPCChannel.h"
#include "AppHalvex/TSocketManager.h"
#include "Kestos/object/TRefPtr.h"
#include "Kestos/text/TString.h"

#include <functional>
#include <string>

class TStringIPCEvent final : public IIPCEvent {
public:
  explicit TStringIPCEvent(std::function<void(const TString&)> function)
      : mFunction(std::move(function)) {}
  void Invoke(const TString& payload) override { mFunction(payload); }

private:
  std::function<void(const TString&)> mFunction;
};

namespace NIPCChannelWrapper {

class IPCChannelWrapper {
public:
  IPCChannelWrapper(TRefPtr<TNanoMsgIPCChannel> channel, TRefPtr<TSocketManager> manager);
  IPCChannelWrapper(const IPCChannelWrapper&) = delete;
  IPCChannelWrapper& operator=(const IPCChannelWrapper&) = delete;
  // Stops the reader thread before it returns (without the interpreter lock
  // while it waits), then drops the manager and the channel (and with it the
  // handlers).
  virtual ~IPCChannelWrapper();

  // Sends without waiting (or loses the message), then dispatches.
  void send(const TString& name, const TString& payload);
  void register_event(const TString& name, std::function<void(const TString&)> handler);
  void unregister_event(const TString& name);
  // A handler's exception leaves here; what was not handed over yet stays
  // queued for the next send or poll.
  void poll();

private:
  TRefPtr<TNanoMsgIPCChannel> mChannel;
  TRefPtr<TSocketManager> mManager;
};

} // namespace NIPCChannelWrapper

// "ipc://" followed by the name in UTF-8.
std::string MakeIpcAddress(const TString& name);

// A channel over a new PAIR socket to the address; a socket that does not
// open is logged on "dev" and the channel returned all the same.
NIPCChannelWrapper::IPCChannelWrapper* SCreateIpcChannel(const TString& name);
