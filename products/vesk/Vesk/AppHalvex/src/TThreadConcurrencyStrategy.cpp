#include "AppHalvex/TThreadConcurrencyStrategy.h"

#include "AppHalvex/PollSockets.h"

#include <nanomsg/pair.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace {

// Starts the thread with every signal blocked except the synchronous fault
// signals, so that asynchronous signals (and Python's handling of them) stay
// with the main thread while a fault on this thread still reaches the crash
// handler: a blocked fault signal would end the process without it.
bool StartWithSignalsBlocked(TThread& thread) {
  sigset_t blocked;
  sigfillset(&blocked);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
    sigdelset(&blocked, fault);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  const bool started = thread.Start();
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return started;
}

} // namespace

// The reader's end of the wake-up pair, polled beside the sockets: only its
// number counts, and receiving empties it.
class TThreadConcurrencyStrategy::TWakeSocket final : public quorvan::nanomsg::INanoMsgSocket {
public:
  explicit TWakeSocket(int number) : mNumber(number) {}
  TWakeSocket(const TWakeSocket&) = delete;
  TWakeSocket& operator=(const TWakeSocket&) = delete;
  ~TWakeSocket() override { close(); }

  bool isOpen() const override { return mNumber != -1; }
  int send(const std::vector<unsigned char>&, int) override {
    return quorvan::nanomsg::kSendFailed;
  }
  int receive(std::vector<unsigned char>&) override {
    void* message = nullptr;
    while (nn_recv(mNumber, &message, NN_MSG, NN_DONTWAIT) >= 0)
      nn_freemsg(message);
    return 0;
  }
  bool waitReadable(bool& readable, int) override {
    readable = false;
    return false;
  }
  void close() override {
    if (mNumber != -1)
      nn_close(mNumber);
    mNumber = -1;
  }
  void open() override {}
  int fd() const override { return mNumber; }
  quorvan::nanomsg::SocketError lastError() const override { return {}; }
  const std::string& address() const override { return mAddress; }
  int protocol() const override { return NN_PAIR; }
  int setSendTimeout(int) override { return 0; }

private:
  int mNumber;
  const std::string mAddress;
};

TThreadConcurrencyStrategy::TThreadConcurrencyStrategy() {
  // Without the pair the reader still ends, after its current pass.
  static std::atomic<unsigned> counter{0};
  const std::string address =
      "inproc://halvex-reader-wake-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  const int reader = nn_socket(AF_SP, NN_PAIR);
  if (reader < 0)
    return;
  if (nn_bind(reader, address.c_str()) < 0) {
    nn_close(reader);
    return;
  }
  mWake = std::make_unique<TWakeSocket>(reader);
  mWakeWriter = nn_socket(AF_SP, NN_PAIR);
  if (mWakeWriter >= 0 && nn_connect(mWakeWriter, address.c_str()) < 0) {
    nn_close(mWakeWriter);
    mWakeWriter = -1;
  }
}

TThreadConcurrencyStrategy::~TThreadConcurrencyStrategy() {
  try {
    Join();
  } catch (const std::system_error&) {
  }
  if (mWakeWriter >= 0)
    nn_close(mWakeWriter);
}

void TThreadConcurrencyStrategy::Start(const char* threadName, std::function<void()> loop) {
  if (mThread && mThread->IsJoinable())
    std::terminate();
  mRunning.store(true);
  mLoop = std::move(loop);
  mThread = std::make_unique<TThread>(
      this,
      [](void* object) {
        auto* self = static_cast<TThreadConcurrencyStrategy*>(object);
        self->mReaderId.store(std::this_thread::get_id());
        self->mLoop();
      },
      threadName);
  if (!StartWithSignalsBlocked(*mThread)) {
    mRunning.store(false);
    mThread.reset();
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                            threadName);
  }
}

void TThreadConcurrencyStrategy::Join() {
  mRunning.store(false);
  if (!mThread)
    return;
  // Decided here rather than by the thread record: the thread may ask before
  // its record has taken note of it.
  if (mReaderId.load() == std::this_thread::get_id())
    throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                            "IPC reader joining itself");
  WakeReader();
  mThread->Join();
  mThread.reset();
}

void TThreadConcurrencyStrategy::WakeReader() {
  {
    // Taken so that a Sleep between its test and its wait cannot miss this.
    std::lock_guard<std::mutex> lock(mSleepLock);
  }
  mSleepEnd.notify_all();
  const unsigned char wake = 0;
  if (mWakeWriter >= 0)
    nn_send(mWakeWriter, &wake, 1, NN_DONTWAIT);
}

void TThreadConcurrencyStrategy::Sleep(int milliseconds) {
  std::unique_lock<std::mutex> lock(mSleepLock);
  mSleepEnd.wait_for(lock, std::chrono::milliseconds(milliseconds),
                     [this] { return !mRunning.load(); });
}

std::vector<quorvan::nanomsg::INanoMsgSocket*>
TThreadConcurrencyStrategy::Poll(const std::vector<quorvan::nanomsg::INanoMsgSocket*>& sockets,
                                 int timeoutMs) {
  std::vector<quorvan::nanomsg::INanoMsgSocket*> watched = sockets;
  if (mWake)
    watched.push_back(mWake.get());
  std::vector<quorvan::nanomsg::INanoMsgSocket*> readable;
  try {
    readable = SPollSockets(mApi, watched, timeoutMs);
  } catch (const std::runtime_error& error) {
    std::printf("Poller.pollread failed: %s\n", error.what());
    return {};
  }
  const auto wake = std::find(readable.begin(), readable.end(), mWake.get());
  if (mWake && wake != readable.end()) {
    std::vector<unsigned char> ignored;
    mWake->receive(ignored);
    readable.erase(wake);
  }
  return readable;
}
