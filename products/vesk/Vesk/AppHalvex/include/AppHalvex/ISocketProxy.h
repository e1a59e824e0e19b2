// ISocketProxy: the owner's handle on one socket that a socket manager reads.
// Through it the owner sends and sets the handler that the manager's dispatch
// gives the socket's messages to; releasing or destroying it hands the socket
// back to the manager, which closes and destroys it.
//
// Thread-safety: the owner's thread only.
#pragma once

#include "AppHalvex/IIPCChannel.h"
#include "quorvan/nanomsg/INanoMsgSocket.h"

#include <vector>

class ISocketProxy {
public:
  virtual ~ISocketProxy() = default;
  virtual void SetReceiveHandler(NNanoMsgIPCChannel::TReceiveHandler handler) = 0;
  // After this only IsValid and destruction are meaningful.
  virtual void Release() = 0;
  // Still has a socket, and the socket is open.
  virtual bool IsValid() const = 0;
  virtual int Send(const std::vector<unsigned char>& message, int mode) = 0;
  virtual quorvan::nanomsg::SocketError LastError() const = 0;
  virtual bool IsOpen() const = 0;
  virtual void Open() = 0;
  virtual void Close() = 0;
};
