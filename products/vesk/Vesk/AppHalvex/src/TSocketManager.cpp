#include "AppHalvex/TSocketManager.h"

#include "AppHalvex/TThreadConcurrencyStrategy.h"

#include <algorithm>
#include <iterator>
#include <utility>

using quorvan::nanomsg::INanoMsgSocket;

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
    if (mUpdateMap)
      mUpdateMap(mSocket, nullptr);
    if (mRemove)
      mRemove();
    mSocket = nullptr;
  }

  bool IsValid() const override { return mSocket && mSocket->isOpen(); }

  int Send(const std::vector<unsigned char>& message, int mode) override {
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
  if (!mStrategy->IsSynchronous())
    mStrategy->Start("IPC Channel Reader", [this] { ReaderLoop(); });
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
    mChanges.push_back(TChange{EChangeKind::kAdd, added, std::move(socket)});
  }
  auto proxy = std::make_unique<TSocketProxy>(
      added,
      [this, added] {
        QueueChange(TChange{EChangeKind::kRemove, added, nullptr});
      },
      [this](INanoMsgSocket* target, TSocketProxy* owner) { UpdateProxyMap(target, owner); });
  proxy->SetReceiveHandler(std::move(handler));
  if (mStrategy->IsSynchronous())
    PumpOnce();
  return proxy;
}

void TSocketManager::DispatchPending() {
  std::vector<TMessage> batch;
  {
    std::lock_guard<std::mutex> lock(mLock);
    batch.swap(mPending);
  }
  for (const auto& [socket, bytes] : batch) {
    const auto found = mProxies.find(socket);
    if (found == mProxies.end())
      continue;
    // A copy: the handler may drop its own proxy.
    const NNanoMsgIPCChannel::TReceiveHandler handler = found->second->ReceiveHandler();
    if (handler)
      handler(bytes);
  }
}

void TSocketManager::Stop() {
  if (!mStarted)
    return;
  for (const auto& [socket, proxy] : mProxies) {
    proxy->DropMapUpdate();
    proxy->Release();
  }
  mProxies.clear();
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
  std::list<TChange> changes;
  {
    std::lock_guard<std::mutex> lock(mLock);
    changes.swap(mChanges);
  }
  for (TChange& change : changes) {
    if (change.kind == EChangeKind::kAdd && change.added)
      mSockets.push_back(std::move(change.added));
    else if (change.kind == EChangeKind::kRemove)
      RemoveSocket(change.socket);
  }
}

void TSocketManager::RemoveSocket(INanoMsgSocket* socket) {
  const auto found = std::find_if(mSockets.begin(), mSockets.end(),
                                  [socket](const auto& owned) { return owned.get() == socket; });
  if (found == mSockets.end())
    return;
  {
    // Its queued messages go too, before a new socket can take its address.
    std::lock_guard<std::mutex> lock(mLock);
    std::erase_if(mPending, [socket](const TMessage& message) { return message.first == socket; });
  }
  (*found)->close();
  mSockets.erase(found);
}

bool TSocketManager::PollAndRead(int timeoutMs) {
  std::vector<INanoMsgSocket*> open;
  for (const auto& socket : mSockets) {
    if (socket->isOpen())
      open.push_back(socket.get());
  }
  if (open.empty()) {
    mStrategy->Sleep(timeoutMs);
    return false;
  }

  std::vector<TMessage> received;
  for (INanoMsgSocket* socket : mStrategy->Poll(open, timeoutMs)) {
    std::vector<unsigned char> bytes;
    // A socket that ever failed contributes nothing more.
    if (socket->receive(bytes) >= 0 && socket->lastError().code == 0)
      received.emplace_back(socket, std::move(bytes));
  }
  if (received.empty())
    return false;

  std::lock_guard<std::mutex> lock(mLock);
  mPending.insert(mPending.end(), std::make_move_iterator(received.begin()),
                  std::make_move_iterator(received.end()));
  return true;
}

void TSocketManager::PumpOnce() {
  ApplyPendingChanges();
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
  if (mStrategy->IsSynchronous())
    PumpOnce();
}

void TSocketManager::UpdateProxyMap(INanoMsgSocket* socket, TSocketProxy* proxy) {
  if (proxy)
    mProxies[socket] = proxy;
  else
    mProxies.erase(socket);
}
