// TSocketManager: owns nanomsg sockets and reads them on a reader thread of
// its own ("IPC Channel Reader"), so that the owner never blocks on the link.
// The reader only polls, receives and queues; queued messages reach their
// handlers when the owner calls DispatchPending. Sockets come and go through a
// change list that the reader applies at the start of each pass; the owner
// uses each socket through the proxy that AddSocket returns. The queue is
// bounded by bytes: while it is full the reader receives nothing, so that
// nanomsg's flow control holds the peer back; nothing is dropped.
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

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class TSocketManager : public TForgetable {
public:
  class TSocketProxy;
  using TDataReady = std::function<void()>;

  // The reader stops receiving while this many bytes wait for dispatch.
  static constexpr std::size_t kMaxQueuedBytes = 64u << 20;
  // Dispatches nested deeper than this (a handler that sends or polls) hand
  // over nothing; the outer ones go on, so the order holds and the stack
  // stays bounded.
  static constexpr int kMaxDispatchDepth = 8;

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

  // Hands the messages queued when it is called, one at a time and in
  // arrival order, to the handler of its socket's proxy, on the calling
  // thread. A handler may dispatch again: the nested call goes on with the
  // next message, so the order holds. A handler's exception leaves here; the
  // messages not yet handed over stay queued.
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
  struct TQueued {
    TMessage message;
    std::uint64_t sequence;
  };

  void ReaderLoop();
  void ApplyPendingChanges();
  void RemoveSocket(quorvan::nanomsg::INanoMsgSocket* socket);
  bool PollAndRead(int timeoutMs);
  // False when the queue stays full for the timeout (or the manager stops).
  bool WaitForQueueSpace(int timeoutMs);
  // A receive that closed its socket ends the link for good: said on "dev".
  static void ReportLostLink(const quorvan::nanomsg::INanoMsgSocket& socket);
  // The front message if it was queued at or before the sequence number.
  std::optional<TMessage> TakeQueued(std::uint64_t last);
  // One pass: apply the changes, poll and read, then dispatch (synchronous)
  // or report to dataReady.
  void PumpOnce();
  void QueueChange(TChange change);
  void UpdateProxyMap(quorvan::nanomsg::INanoMsgSocket* socket, TSocketProxy* proxy);

  std::vector<std::unique_ptr<quorvan::nanomsg::INanoMsgSocket>> mSockets;
  std::list<TChange> mChanges;
  std::deque<TQueued> mPending;
  std::size_t mPendingBytes = 0;
  std::uint64_t mNextSequence = 0;
  std::condition_variable mQueueSpace;
  bool mStopping = false;
  int mDispatchDepth = 0;
  std::map<quorvan::nanomsg::INanoMsgSocket*, TSocketProxy*> mProxies;
  std::mutex mLock;
  std::unique_ptr<ISocketManagerConcurrencyStrategy> mStrategy;
  TDataReady mDataReady;
  bool mStarted = false;
};
