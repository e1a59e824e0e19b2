#include "quorvan/system/SpinLock.h"

#include <sched.h>

namespace quorvan::system {

namespace {
inline void CpuRelax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}
} // namespace

void SpinLock::lockContended() noexcept {
  // Spin on a plain load so that waiters share the cache line until the
  // holder releases it; a holder that was preempted gets the processor back
  // through sched_yield.
  for (unsigned spins = 0;; ++spins) {
    if (!mTaken.load(std::memory_order_relaxed) &&
        !mTaken.exchange(true, std::memory_order_acquire))
      return;
    if (spins < 64)
      CpuRelax();
    else
      sched_yield();
  }
}

} // namespace quorvan::system
