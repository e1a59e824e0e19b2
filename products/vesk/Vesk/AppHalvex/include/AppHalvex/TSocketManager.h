// TSocketManager: owns nanomsg sockets and reads them on a reader thread of
// its own ("IPC Channel Reader"), so that the owner never blocks on the link.
// The reader only polls, receives and queues; queued messages reach their
// handlers when the owner calls DispatchPending. Sockets come and go through a
// change list that the reader applies at the start of each pass; the owner
// uses each socket through the proxy that AddSocket returns.
//
// Thread-safety: one lock guards the change list and the queue of received
// messages, and is never held while a socket or a handler is called. The
// socket vector belongs to the reader; the proxy map, the proxies and
// everything public belong to the owner's thread.
#pragma once

#include "AppHalvex/IIPCChannel.h"
#include "AppHalvex/ISocketManagerConcurrencyStrategy.h"
#include "AppHalvex/ISocketProxy.h"
#include "Kestos/object/TForgetable.h"
#include "quorvan/nanomsg/INanoMsgSocket.h"

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class TSocketManager : public TForgetable {
public:
  class TSocketProxy;
  using TDataReady = std::function<void()>;

  // With a TThreadConcurrencyStrategy: the reader thread starts here.
  explicit TSocketManager(TDataReady dataReady);
  TSocketManager(std::unique_ptr<ISocketManagerConcurrencyStrategy> strategy, TDataReady dataReady);
  TSocketManager(const TSocketManager&) = delete;
  TSocketManager& operator=(const TSocketManager&) = delete;
  // Stops first.
  ~TSocketManager() override;

  // Takes the socket over; the reader polls it from its next pass on.
  std::unique_ptr<ISocketProxy> AddSocket(std::unique_ptr<quorvan::nanomsg::INanoMsgSocket> socket,
                                          NNanoMsgIPCChannel::TReceiveHandler handler);

  // Hands every queued message, in arrival order, to the handler of its
  // socket's proxy, on the calling thread. A handler's exception leaves here,
  // and the rest of that batch is lost.
  void DispatchPending();

  // Releases every proxy and waits for the reader to finish its pass, close
  // the sockets and end.
  void Stop();

private:
  enum class EChangeKind { kAdd = 0, kRemove = 1 };
  struct TChange {
    EChangeKind kind;
    quorvan::nanomsg::INanoMsgSocket* socket;
    // The socket itself while an addition waits to be applied.
    std::unique_ptr<quorvan::nanomsg::INanoMsgSocket> added;
  };
  using TMessage = std::pair<quorvan::nanomsg::INanoMsgSocket*, std::vector<unsigned char>>;

  void ReaderLoop();
  void ApplyPendingChanges();
  void RemoveSocket(quorvan::nanomsg::INanoMsgSocket* socket);
  bool PollAndRead(int timeoutMs);
  // One pass: apply the changes, poll and read, then dispatch (synchronous)
  // or report to dataReady.
  void PumpOnce();
  void QueueChange(TChange change);
  void UpdateProxyMap(quorvan::nanomsg::INanoMsgSocket* socket, TSocketProxy* proxy);

  std::vector<std::unique_ptr<quorvan::nanomsg::INanoMsgSocket>> mSockets;
  std::list<TChange> mChanges;
  std::vector<TMessage> mPending;
  std::map<quorvan::nanomsg::INanoMsgSocket*, TSocketProxy*> mProxies;
  std::mutex mLock;
  std::unique_ptr<ISocketManagerConcurrencyStrategy> mStrategy;
  TDataReady mDataReady;
  bool mStarted = false;
};
