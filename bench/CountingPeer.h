// A bound nanomsg PAIR socket whose thread counts the messages that arrive,
// for the benchmarks that measure how many events reach Vesk's side.
//
// Thread-safety: the counters are atomics read by the benchmark's thread
// while the peer's own thread receives.
#pragma once

#include <nanomsg/nn.h>
#include <nanomsg/pair.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace halvex_bench {

class CountingPeer {
public:
  using Clock = std::chrono::steady_clock;
  using Bytes = std::vector<unsigned char>;

  // Counts every message, or only those equal to \p counted; answers any
  // other message with \p reply when one is given.
  explicit CountingPeer(const std::string& address, Bytes counted = {}, Bytes reply = {})
      : mSocket(nn_socket(AF_SP, NN_PAIR)), mCounted(std::move(counted)), mReply(std::move(reply)) {
    mBound = mSocket >= 0 && nn_bind(mSocket, address.c_str()) >= 0;
    const int timeoutMs = 20;
    nn_setsockopt(mSocket, NN_SOL_SOCKET, NN_RCVTIMEO, &timeoutMs, sizeof timeoutMs);
    mThread = std::thread([this] { Run(); });
  }
  ~CountingPeer() {
    mStop = true;
    mThread.join();
    nn_close(mSocket);
  }
  CountingPeer(const CountingPeer&) = delete;
  CountingPeer& operator=(const CountingPeer&) = delete;

  bool Bound() const { return mBound; }
  long Count() const { return mCount.load(); }
  void Reset() { mCount = 0; }
  // Waits until nothing has arrived for a while; the time of the last
  // counted arrival.
  Clock::time_point Drained() const {
    for (;;) {
      const long before = mCount.load();
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      if (mCount.load() == before)
        return Clock::time_point(Clock::duration(mLast.load()));
    }
  }

private:
  bool IsCounted(const void* message, int size) const {
    return mCounted.empty() || (static_cast<std::size_t>(size) == mCounted.size() &&
                                std::memcmp(message, mCounted.data(), mCounted.size()) == 0);
  }

  void Run() {
    while (!mStop) {
      void* message = nullptr;
      const int size = nn_recv(mSocket, &message, NN_MSG, 0);
      if (size < 0)
        continue;
      if (IsCounted(message, size)) {
        mLast = Clock::now().time_since_epoch().count();
        ++mCount;
      } else if (!mReply.empty()) {
        nn_send(mSocket, mReply.data(), mReply.size(), NN_DONTWAIT);
      }
      nn_freemsg(message);
    }
  }

  int mSocket;
  bool mBound = false;
  const Bytes mCounted;
  const Bytes mReply;
  std::atomic<bool> mStop{false};
  std::atomic<long> mCount{0};
  std::atomic<Clock::rep> mLast{0};
  std::thread mThread;
};

} // namespace halvex_bench
