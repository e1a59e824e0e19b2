// How a socket manager runs: on a reader thread of its own, or (synchronous)
// inside the owner's calls. The strategy owns the thread and the waiting.
//
// Thread-safety: IsRunning, Sleep and Poll are called on the reader thread,
// the rest on the owner's thread.
#pragma once

#include "quorvan/nanomsg/INanoMsgSocket.h"

#include <functional>
#include <vector>

class ISocketManagerConcurrencyStrategy {
public:
  virtual ~ISocketManagerConcurrencyStrategy() = default;
  virtual bool IsSynchronous() const = 0;
  virtual int PollTimeoutMs() const = 0;
  virtual bool IsRunning() const = 0;
  virtual void Start(const char* threadName, std::function<void()> loop) = 0;
  virtual void Join() = 0;
  virtual void Sleep(int milliseconds) = 0;
  // The sockets that have a message to read.
  virtual std::vector<quorvan::nanomsg::INanoMsgSocket*>
  Poll(const std::vector<quorvan::nanomsg::INanoMsgSocket*>& sockets, int timeoutMs) = 0;
};
