/*
 * A channel that sends named events over one socket and routes incoming events to handlers
 * registered by name. Outgoing events are encoded with SEncodeIpcEvent. The socket hands received
 * bytes to OnReceive, which decodes them and invokes at most one handler. Registering a name again
 * replaces the earlier handler.
 */
#include "AppHalvex/TNanoMsgIPCChannel.h"

#include "AppHalvex/IpcEventMessage.h"
#include "quorvan/nanomsg/INanoMsgSocket.h"

#include <utility>

TNanoMsgIPCChannel::TNanoMsgIPCChannel(std::unique_ptr<NNanoMsgIPCChannel::IIPCSocket> socket,
                                       const char* label)
    : mSocket(std::move(socket)), mLabel(label ? label : "") {
  // All incoming messages reach OnReceive through this handler.
  mSocket->SetReceiveHandler(
      [this](const std::vector<unsigned char>& message) { OnReceive(message); });
}

void TNanoMsgIPCChannel::Send(const TString& name, const TString& payload) {
  // The send does not wait, and its result is not checked.
  mSocket->Send(SEncodeIpcEvent(name, payload), quorvan::nanomsg::kSendNoWait);
}

void TNanoMsgIPCChannel::RegisterEvent(const TString& name, std::shared_ptr<IIPCEvent> event) {
  mEvents[name] = std::move(event);
}

void TNanoMsgIPCChannel::UnregisterEvent(const TString& name) {
  const auto found = mEvents.find(name);
  if (found == mEvents.end())
    return;
  // Released after the map is whole again: the handler's end may run code
  // that uses the channel.
  const std::shared_ptr<IIPCEvent> released = std::move(found->second);
  mEvents.erase(found);
}

void TNanoMsgIPCChannel::OnReceive(const std::vector<unsigned char>& message) {
  auto event = SDecodeIpcEvent(message);
  // Undecodable messages and names with no handler are dropped without notice.
  if (!event)
    return;
  const auto found = mEvents.find(event->first);
  if (found == mEvents.end())
    return;
  // The handler may unregister or replace itself while it runs.
  const std::shared_ptr<IIPCEvent> handler = found->second;
  if (handler)
    handler->Invoke(event->second);
}

TRefPtr<TNanoMsgIPCChannel>
MakeNanoMsgIPCChannel(std::unique_ptr<NNanoMsgIPCChannel::IIPCSocket> socket) {
  return TRefPtr<TNanoMsgIPCChannel>(new TNanoMsgIPCChannel(std::move(socket), "halvex->vesk"));
}
