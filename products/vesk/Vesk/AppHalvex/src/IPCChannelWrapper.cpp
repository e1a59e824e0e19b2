#include <Python.h>

#include "AppHalvex/IPCChannelWrapper.h"

#include "AppHalvex/TSocketProxyIPCSocket.h"
#include "quorvan/logging/LineFactory.h"
#include "quorvan/nanomsg/NanoMsgSocket.h"

#include <nanomsg/pair.h>

#include <memory>
#include <utility>

namespace {

// Lets other Python threads run while this one waits, when it holds the
// interpreter lock; a plain C++ caller holds none.
class TInterpreterLockRelease {
public:
  // mState is set only when an interpreter exists and this thread holds its lock; otherwise it
  // stays null and the destructor restores nothing.
  TInterpreterLockRelease()
      : mState(Py_IsInitialized() && PyGILState_Check() ? PyEval_SaveThread() : nullptr) {}
  TInterpreterLockRelease(const TInterpreterLockRelease&) = delete;
  TInterpreterLockRelease& operator=(const TInterpreterLockRelease&) = delete;
  ~TInterpreterLockRelease() {
    if (mState)
      PyEval_RestoreThread(mState);
  }

private:
  PyThreadState* mState;
};

} // namespace

namespace NIPCChannelWrapper {

IPCChannelWrapper::IPCChannelWrapper(TRefPtr<TNanoMsgIPCChannel> channel,
                                     TRefPtr<TSocketManager> manager)
    : mChannel(std::move(channel)), mManager(std::move(manager)) {}

IPCChannelWrapper::~IPCChannelWrapper() {
  {
    // The reader never takes the interpreter lock, so waiting for it without
    // the lock is safe.
    TInterpreterLockRelease unlocked;
    // The block ends here, so the lock is taken back before the references below are released.
    mManager->Stop();
  }
  mManager = nullptr;
  mChannel = nullptr;
}

// Dispatching right after the send means a caller that only sends still has pending work handled,
// as poll() does.
void IPCChannelWrapper::send(const TString& name, const TString& payload) {
  mChannel->Send(name, payload);
  mManager->DispatchPending();
}

void IPCChannelWrapper::register_event(const TString& name,
                                       std::function<void(const TString&)> handler) {
  mChannel->RegisterEvent(name, std::make_shared<TStringIPCEvent>(std::move(handler)));
}

void IPCChannelWrapper::unregister_event(const TString& name) {
  mChannel->UnregisterEvent(name);
}

void IPCChannelWrapper::poll() {
  mManager->DispatchPending();
}

} // namespace NIPCChannelWrapper

std::string MakeIpcAddress(const TString& name) {
  return "ipc://" + name.ToUtf8String();
}

NIPCChannelWrapper::IPCChannelWrapper* SCreateIpcChannel(const TString& name) {
  using TSocket = quorvan::nanomsg::NanoMsgSocket<quorvan::nanomsg::NanoMsgApi>;
  auto socket = std::make_unique<TSocket>(NN_PAIR, MakeIpcAddress(name));
  socket->open();
  // A socket that failed to open is still handed to the manager; the failure is only logged, with
  // the socket's last error text.
  if (!socket->isOpen()) {
    auto line = quorvan::logging::openDevErrorLine();
    line << "Failed to set up IPC channel." << socket->lastError().text;
  }
  TRefPtr<TSocketManager> manager(new TSocketManager(TSocketManager::TDataReady()));
  auto proxy = manager->AddSocket(std::move(socket), {});
  TRefPtr<TNanoMsgIPCChannel> channel = MakeNanoMsgIPCChannel(
      std::make_unique<NNanoMsgIPCChannel::TSocketProxyIPCSocket>(std::move(proxy)));
  // The caller owns the returned wrapper.
  return new NIPCChannelWrapper::IPCChannelWrapper(std::move(channel), std::move(manager));
}
