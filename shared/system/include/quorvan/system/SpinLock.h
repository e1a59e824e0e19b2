// A one-word lock for short critical sections in the allocators, where a
// system mutex would cost more than the work it guards. It spins briefly and
// then yields the processor while the lock stays taken.
//
// Thread-safety: that is its purpose. Satisfies Lockable, so std::lock_guard
// and std::unique_lock work with it. Not recursive. constexpr-constructible
// and trivially destructible, so it can guard process-wide state that must
// outlive static destruction.
#pragma once

#include <atomic>

namespace quorvan::system {

class SpinLock {
public:
  constexpr SpinLock() noexcept = default;
  SpinLock(const SpinLock&) = delete;
  SpinLock& operator=(const SpinLock&) = delete;

  void lock() noexcept {
    if (!mTaken.exchange(true, std::memory_order_acquire))
      return;
    lockContended();
  }

  bool try_lock() noexcept {
    return !mTaken.load(std::memory_order_relaxed) &&
           !mTaken.exchange(true, std::memory_order_acquire);
  }

  void unlock() noexcept { mTaken.store(false, std::memory_order_release); }

private:
  void lockContended() noexcept;

  std::atomic<bool> mTaken{false};
};

} // namespace quorvan::system
