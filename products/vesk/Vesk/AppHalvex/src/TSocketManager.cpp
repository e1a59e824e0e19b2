/*
 * Multiplexes nanomsg sockets for IPC channels. A reader polls all open sockets and queues
 * received messages with sequence numbers; the reader is a thread from the concurrency strategy,
 * or the caller itself when the strategy is synchronous. Queued messages are either dispatched at
 * once or announced through mDataReady, after which the owner calls DispatchPending. Sockets are
 * added and removed only through mChanges, which the pumping code applies at the start of each
 * pump, and only that code touches mSockets. Each socket is handed out through a TSocketProxy that
 * holds its receive handler and its entry in mProxies; releasing the proxy queues the socket's
 * removal. mLock guards the change list, the pending queue and its byte count.
 */
#include "AppHalvex/TSocketManager.h"

#include "AppHalvex/TThreadConcurrencyStrategy.h"
#include "quorvan/logging/LineFactory.h"

#include <algorithm>
#include <chrono>
#include <utility>

using quorvan::nanomsg::INanoMsgSocket;

// The constructor and Release keep mProxies in step through mUpdateMap. Release acts only once,
// because it clears mSocket.
class TSocketManager::TSocketProxy final : public ISocketProxy {
public:
  using TRemove = std::function<void()>;
  using TUpdateMap = std::function<void(INanoMsgSocket*, TSocketProxy*)>;

  TSocketProxy(INanoMsgSocket* socket, TRemove remove, TUpdateMap updateMap)
      : mSocket(socket), mRemove(std::move(remove)), mUpdateMap(std::move(updateMap)) {
    if (mUpdateMap)
      mUpdateMap(mSocket, this);
  }
  ~TSocketProxy() override { Release(); }

  void SetReceiveHandler(NNanoMsgIPCChannel::TReceiveHandler handler) override {
    mReceiveHandler = std::move(handler);
  }

  void Release() override {
    if (!mSocket)
      return;
    // The map entry goes before the removal is queued. In synchronous mode mRemove pumps at once,
    // and no handler of this proxy can be found while that happens.
    if (mUpdateMap)
      mUpdateMap(mSocket, nullptr);
    if (mRemove)
      mRemove();
    mSocket = nullptr;
  }

  bool IsValid() const override { return mSocket && mSocket->isOpen(); }

  int Send(const std::vector<unsigned char>& message, int mode) override {
    // A released proxy returns kSendFailed without touching the socket.
    return mSocket ? mSocket->send(message, mode) : quorvan::nanomsg::kSendFailed;
  }
  quorvan::nanomsg::SocketError LastError() const override {
    return mSocket ? mSocket->lastError() : quorvan::nanomsg::SocketError{};
  }
  bool IsOpen() const override { return mSocket && mSocket->isOpen(); }
  void Open() override {
    if (mSocket)
      mSocket->open();
  }
  void Close() override {
    if (mSocket)
      mSocket->close();
  }

  // Stop releases the proxies and clears the map itself.
  void DropMapUpdate() { mUpdateMap = nullptr; }
  // Returned by reference; DispatchPending copies it before calling it.
  const NNanoMsgIPCChannel::TReceiveHandler& ReceiveHandler() const { return mReceiveHandler; }

private:
  INanoMsgSocket* mSocket;
  TRemove mRemove;
  TUpdateMap mUpdateMap;
  NNanoMsgIPCChannel::TReceiveHandler mReceiveHandler;
};

TSocketManager::TSocketManager(TDataReady dataReady)
    : TSocketManager(std::make_unique<TThreadConcurrencyStrategy>(), std::move(dataReady)) {}

TSocketManager::TSocketManager(std::unique_ptr<ISocketManagerConcurrencyStrategy> strategy,
                               TDataReady dataReady)
    : mStrategy(std::move(strategy)), mDataReady(std::move(dataReady)) {
  // With a synchronous strategy no thread starts; pumping happens inside AddSocket, QueueChange
  // and Stop.
  if (!mStrategy->IsSynchronous())
    mStrategy->Start("IPC Channel Reader", [this] { ReaderLoop(); });
  // Lets Stop do its work only once.
  mStarted = true;
}

TSocketManager::~TSocketManager() {
  Stop();
}

std::unique_ptr<ISocketProxy>
TSocketManager::AddSocket(std::unique_ptr<INanoMsgSocket> socket,
                          NNanoMsgIPCChannel::TReceiveHandler handler) {
  INanoMsgSocket* added = socket.get();
  {
    std::lock_guard<std::mutex> lock(mLock);
    // Ownership of the socket moves into the change list and later into mSockets; the proxy keeps
    // only the raw pointer.
    mChanges.push_back(TChange{EChangeKind::kAdd, added, std::move(socket)});
  }
  // Building the proxy registers it in mProxies through the third callable.
  auto proxy = std::make_unique<TSocketProxy>(
      added,
      [this, added] {
        QueueChange(TChange{EChangeKind::kRemove, added, nullptr});
      },
      [this](INanoMsgSocket* target, TSocketProxy* owner) { UpdateProxyMap(target, owner); });
  proxy->SetReceiveHandler(std::move(handler));
  // A synchronous strategy applies the addition and polls once, right here.
  if (mStrategy->IsSynchronous())
    PumpOnce();
  return proxy;
}

void TSocketManager::DispatchPending() {
  // Bounds the nesting when a handler calls DispatchPending again; a call that is too deep returns
  // and leaves the messages queued.
  if (mDispatchDepth >= kMaxDispatchDepth)
    return;
  // Restores mDispatchDepth on every exit, including a throwing handler.
  struct TDepth {
    int& depth;
    explicit TDepth(int& d) : depth(++d) {}
    ~TDepth() { --depth; }
  } depth(mDispatchDepth);
  std::uint64_t last = 0;
  {
    std::lock_guard<std::mutex> lock(mLock);
    if (mPending.empty())
      return;
    // What arrives meanwhile waits for the next call, so a steady flood
    // cannot keep this one from returning.
    last = mPending.back().sequence;
  }
  // One at a time from the shared queue: a throwing handler leaves the rest
  // queued, and a nested dispatch continues in order.
  while (std::optional<TMessage> message = TakeQueued(last)) {
    const auto found = mProxies.find(message->first);
    // Messages whose proxy is gone are discarded.
    if (found == mProxies.end())
      continue;
    // A copy: the handler may drop its own proxy.
    const NNanoMsgIPCChannel::TReceiveHandler handler = found->second->ReceiveHandler();
    if (handler)
      handler(message->second);
  }
}

std::optional<TSocketManager::TMessage> TSocketManager::TakeQueued(std::uint64_t last) {
  std::optional<TMessage> taken;
  bool freedSpace = false;
  {
    std::lock_guard<std::mutex> lock(mLock);
    // Stops at the snapshot: with pending sequences 4, 5 and 6 and last = 5, two calls return 4
    // and 5 and the third returns empty.
    if (mPending.empty() || mPending.front().sequence > last)
      return taken;
    // The reader is woken only when this pop takes the byte count from at or above kMaxQueuedBytes
    // to below it, not on every pop.
    const bool wasFull = mPendingBytes >= kMaxQueuedBytes;
    taken = std::move(mPending.front().message);
    mPending.pop_front();
    mPendingBytes -= taken->second.size();
    freedSpace = wasFull && mPendingBytes < kMaxQueuedBytes;
  }
  if (freedSpace)
    mQueueSpace.notify_all();
  return taken;
}

void TSocketManager::Stop() {
  if (!mStarted)
    return;
  {
    std::lock_guard<std::mutex> lock(mLock);
    // Set under the lock, so a reader waiting in WaitForQueueSpace sees it when woken.
    mStopping = true;
  }
  mQueueSpace.notify_all();
  // DropMapUpdate comes first; otherwise Release would erase from mProxies while this loop walks
  // it. Each Release still queues its socket's removal.
  for (const auto& [socket, proxy] : mProxies) {
    proxy->DropMapUpdate();
    proxy->Release();
  }
  mProxies.clear();
  // Synchronous: one pump applies the queued removals. Threaded: Join ends the reader, and
  // ReaderLoop applies them on its way out.
  if (mStrategy->IsSynchronous())
    PumpOnce();
  else
    mStrategy->Join();
  mStarted = false;
}

void TSocketManager::ReaderLoop() {
  while (mStrategy->IsRunning())
    PumpOnce();
  // Closes the sockets whose removal Stop queued.
  ApplyPendingChanges();
}

void TSocketManager::ApplyPendingChanges() {
  // Swapped out under the lock and applied without it, so new changes can be queued meanwhile.
  std::list<TChange> changes;
  {
    std::lock_guard<std::mutex> lock(mLock);
    changes.swap(mChanges);
  }
  for (TChange& change : changes) {
    // An addition that carries no socket is skipped.
    if (change.kind == EChangeKind::kAdd && change.added)
      mSockets.push_back(std::move(change.added));
    else if (change.kind == EChangeKind::kRemove)
      RemoveSocket(change.socket);
  }
}

void TSocketManager::RemoveSocket(INanoMsgSocket* socket) {
  // A pointer that is not owned (already removed, or never added) is ignored.
  const auto found = std::find_if(mSockets.begin(), mSockets.end(),
                                  [socket](const auto& owned) { return owned.get() == socket; });
  if (found == mSockets.end())
    return;
  {
    // Its queued messages go too, before a new socket can take its address.
    std::lock_guard<std::mutex> lock(mLock);
    std::erase_if(mPending, [this, socket](const TQueued& queued) {
      if (queued.message.first != socket)
        return false;
      mPendingBytes -= queued.message.second.size();
      return true;
    });
  }
  (*found)->close();
  mSockets.erase(found);
}

bool TSocketManager::PollAndRead(int timeoutMs) {
  // Only open sockets are polled; closed ones stay in mSockets until their proxy is released.
  std::vector<INanoMsgSocket*> open;
  for (const auto& socket : mSockets) {
    if (socket->isOpen())
      open.push_back(socket.get());
  }
  if (open.empty()) {
    // With nothing to poll, the reader sleeps for the timeout so that the loop does not spin.
    mStrategy->Sleep(timeoutMs);
    return false;
  }

  // When the queue holds kMaxQueuedBytes or more, nothing is read on this pass; a threaded reader
  // first waits up to timeoutMs for space.
  if (!WaitForQueueSpace(timeoutMs))
    return false;

  std::vector<TMessage> received;
  for (INanoMsgSocket* socket : mStrategy->Poll(open, timeoutMs)) {
    std::vector<unsigned char> bytes;
    const bool wasOpen = socket->isOpen();
    // A socket that ever failed contributes nothing more.
    if (socket->receive(bytes) >= 0 && socket->lastError().code == 0)
      received.emplace_back(socket, std::move(bytes));
    else if (wasOpen && !socket->isOpen())
      ReportLostLink(*socket);
  }
  if (received.empty())
    return false;

  // All messages of one pass are queued together, in poll order, with rising sequence numbers. A
  // single pass can take the byte count past kMaxQueuedBytes.
  std::lock_guard<std::mutex> lock(mLock);
  for (TMessage& message : received) {
    mPendingBytes += message.second.size();
    mPending.push_back(TQueued{std::move(message), mNextSequence++});
  }
  return true;
}

bool TSocketManager::WaitForQueueSpace(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mLock);
  const auto hasSpace = [this] { return mPendingBytes < kMaxQueuedBytes; };
  // A synchronous strategy cannot wait, because only its own caller drains the queue; it just
  // reports whether there is space.
  if (hasSpace() || mStrategy->IsSynchronous())
    return hasSpace();
  // Wakes early when a dispatch frees space or Stop sets mStopping.
  mQueueSpace.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                       [&] { return hasSpace() || mStopping; });
  return hasSpace();
}

void TSocketManager::ReportLostLink(const INanoMsgSocket& socket) {
  const quorvan::nanomsg::SocketError error = socket.lastError();
  // A socket without an error code leaves nothing to report.
  if (error.code == 0)
    return;
  auto line = quorvan::logging::openDevErrorLine();
  line << "IPC channel receive failed" << error.text;
}

void TSocketManager::PumpOnce() {
  ApplyPendingChanges();
  // Synchronous: dispatch right here. Threaded: notify the owner, which must call DispatchPending
  // itself.
  if (PollAndRead(mStrategy->PollTimeoutMs())) {
    if (mStrategy->IsSynchronous())
      DispatchPending();
    else if (mDataReady)
      mDataReady();
  }
}

void TSocketManager::QueueChange(TChange change) {
  {
    std::lock_guard<std::mutex> lock(mLock);
    mChanges.push_back(std::move(change));
  }
  // In synchronous mode the change takes effect at once through a pump.
  if (mStrategy->IsSynchronous())
    PumpOnce();
}

void TSocketManager::UpdateProxyMap(INanoMsgSocket* socket, TSocketProxy* proxy) {
  // A null proxy erases the socket's entry; otherwise the socket maps to this proxy, replacing any
  // earlier one.
  if (proxy)
    mProxies[socket] = proxy;
  else
    mProxies.erase(socket);
}
