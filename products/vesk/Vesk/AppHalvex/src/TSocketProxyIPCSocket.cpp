/*
 * Adapts an ISocketProxy to the IIPCSocket interface: it owns the proxy and forwards the open
 * state, the receive handler and sends to it, doing no work of its own.
 */
#include "AppHalvex/TSocketProxyIPCSocket.h"

#include <utility>

namespace NNanoMsgIPCChannel {

TSocketProxyIPCSocket::TSocketProxyIPCSocket(std::unique_ptr<ISocketProxy> proxy)
    : mProxy(std::move(proxy)) {}

bool TSocketProxyIPCSocket::IsOpen() const {
  return mProxy->IsOpen();
}

void TSocketProxyIPCSocket::SetReceiveHandler(TReceiveHandler handler) {
  mProxy->SetReceiveHandler(std::move(handler));
}

int TSocketProxyIPCSocket::Send(const std::vector<unsigned char>& message, int mode) {
  return mProxy->Send(message, mode);
}

} // namespace NNanoMsgIPCChannel
