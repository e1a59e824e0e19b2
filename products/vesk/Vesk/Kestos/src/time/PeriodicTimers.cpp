/*
 * Holds a mutex-guarded list of timer targets and calls each one in turn during a round. The lock
 * is released around each call, so a target may add or remove timers while the round is running.
 * The shared cursor always names the next entry to call. Removing that entry advances the cursor
 * first, so the round continues with the entry after it.
 */
#include "Kestos/time/PeriodicTimers.h"

#include <list>
#include <mutex>

namespace {

struct TPeriodicTimers {
  std::mutex mMutex;
  std::list<TTimerTarget> mEntries;
  // The entry the running round calls next; the end outside a round.
  std::list<TTimerTarget>::iterator mCursor = mEntries.end();
};

TPeriodicTimers& Timers() {
  static TPeriodicTimers timers;
  return timers;
}

[[maybe_unused]] const TPeriodicTimers& sTimersAtStartUp = Timers();

} // namespace

void SAddPeriodicTimer(const TTimerTarget& target) {
  TPeriodicTimers& timers = Timers();
  const std::lock_guard lock(timers.mMutex);
  timers.mEntries.push_back(target);
}

void SRemovePeriodicTimer(const TTimerTarget& target) {
  TPeriodicTimers& timers = Timers();
  const std::lock_guard lock(timers.mMutex);
  for (auto entry = timers.mEntries.begin(); entry != timers.mEntries.end(); ++entry) {
    if (!entry->IsSameTimer(target))
      continue;
    // Erasing the entry the cursor points at would leave the running round with an invalid
    // iterator, so the cursor steps past it first.
    if (timers.mCursor == entry)
      ++timers.mCursor;
    timers.mEntries.erase(entry);
    return;
  }
}

std::size_t SCountPeriodicTimers() {
  TPeriodicTimers& timers = Timers();
  const std::lock_guard lock(timers.mMutex);
  return timers.mEntries.size();
}

void SRunPeriodicTimers() {
  TPeriodicTimers& timers = Timers();
  std::unique_lock lock(timers.mMutex);
  timers.mCursor = timers.mEntries.begin();
  while (timers.mCursor != timers.mEntries.end()) {
    const TTimerTarget target = *timers.mCursor++;
    lock.unlock();
    try {
      target();
    } catch (...) {
      lock.lock();
      // An exception ends the round and puts the cursor back at the end before it is rethrown.
      timers.mCursor = timers.mEntries.end();
      throw;
    }
    lock.lock();
  }
}
