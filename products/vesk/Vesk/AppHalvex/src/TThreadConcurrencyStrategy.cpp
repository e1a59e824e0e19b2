#include "AppHalvex/TThreadConcurrencyStrategy.h"

#include "AppHalvex/PollSockets.h"

#include <pthread.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <stdexcept>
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

TThreadConcurrencyStrategy::~TThreadConcurrencyStrategy() {
  try {
    Join();
  } catch (const std::system_error&) {
  }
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
  mThread->Join();
  mThread.reset();
}

void TThreadConcurrencyStrategy::Sleep(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::vector<quorvan::nanomsg::INanoMsgSocket*>
TThreadConcurrencyStrategy::Poll(const std::vector<quorvan::nanomsg::INanoMsgSocket*>& sockets,
                                 int timeoutMs) {
  try {
    return SPollSockets(mApi, sockets, timeoutMs);
  } catch (const std::runtime_error& error) {
    std::printf("Poller.pollread failed: %s\n", error.what());
    return {};
  }
}
