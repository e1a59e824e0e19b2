// TThreadConcurrencyStrategy: runs a socket manager's reader loop on a thread
// of its own (normal priority) that waits in nn_poll for at most 500 ms per
// pass. Join wakes it at once: its poll also watches a private inproc socket
// that Join writes to, and its sleep waits on a condition that Join signals.
//
// Thread-safety: Start, Join and destruction on the owner's thread; the
// running flag is atomic; Sleep and Poll run on the reader thread.
#pragma once

#include "AppHalvex/ISocketManagerConcurrencyStrategy.h"
#include "Kestos/threads/TThread.h"
#include "quorvan/nanomsg/NanoMsgApi.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TThreadConcurrencyStrategy final : public ISocketManagerConcurrencyStrategy {
public:
  static constexpr int kPollTimeoutMs = 500;

  TThreadConcurrencyStrategy();
  TThreadConcurrencyStrategy(const TThreadConcurrencyStrategy&) = delete;
  TThreadConcurrencyStrategy& operator=(const TThreadConcurrencyStrategy&) = delete;
  // Joins a thread that is still running (unless this is that thread, which
  // is then detached).
  ~TThreadConcurrencyStrategy() override;

  bool IsSynchronous() const override { return false; }
  int PollTimeoutMs() const override { return kPollTimeoutMs; }
  bool IsRunning() const override { return mRunning.load(); }
  // Throws std::system_error (resource unavailable, try again) when no
  // thread can be made. The thread starts with asynchronous signals blocked.
  void Start(const char* threadName, std::function<void()> loop) override;
  // Clears the running flag and waits for the thread to end. Throws
  // std::system_error (resource deadlock would occur) on the thread itself.
  void Join() override;
  void Sleep(int milliseconds) override;
  // On a failed poll writes "Poller.pollread failed: " and the error to
  // standard output and returns no sockets.
  std::vector<quorvan::nanomsg::INanoMsgSocket*>
  Poll(const std::vector<quorvan::nanomsg::INanoMsgSocket*>& sockets, int timeoutMs) override;

private:
  class TWakeSocket;
  // Ends a Sleep or a Poll that is under way, or the next one.
  void WakeReader();

  std::unique_ptr<TThread> mThread;
  // Set by the thread itself, so that it can tell a join of its own.
  std::atomic<std::thread::id> mReaderId;
  std::atomic<bool> mRunning{false};
  std::function<void()> mLoop;
  quorvan::nanomsg::NanoMsgApi mApi;
  // The reader polls the first of the pair; WakeReader writes to the second.
  std::unique_ptr<TWakeSocket> mWake;
  int mWakeWriter = -1;
  std::mutex mSleepLock;
  std::condition_variable mSleepEnd;
};
