// TSocketProxyIPCSocket: a channel's socket over a socket manager's proxy;
// the channel then sends through the proxy and receives from the manager's
// dispatch.
//
// Thread-safety: the owner's thread, as the proxy.
#pragma once

#include "AppHalvex/IIPCChannel.h"
#include "AppHalvex/ISocketProxy.h"

#include <memory>
#include <vector>

namespace NNanoMsgIPCChannel {

class TSocketProxyIPCSocket final : public IIPCSocket {
public:
  explicit TSocketProxyIPCSocket(std::unique_ptr<ISocketProxy> proxy);
  // Destroys the proxy, which hands the socket back to its manager.
  ~TSocketProxyIPCSocket() override = default;

  bool IsOpen() const override;
  void SetReceiveHandler(TReceiveHandler handler) override;
  int Send(const std::vector<unsigned char>& message, int mode) override;

private:
  std::unique_ptr<ISocketProxy> mProxy;
};

} // namespace NNanoMsgIPCChannel
