// A timer dispatcher for tests: installed for the life of the object, it
// keeps added targets in the periodic-timer list and runs rounds on request,
// the way a real dispatcher's clock would.
#pragma once

#include "Kestos/time/PeriodicTimers.h"
#include "Kestos/time/TimerDispatcher.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace timertest {

class TTestDispatcher : public TForgetable, public ITimerDispatcher {
public:
  struct TAdded {
    std::uint32_t interval;
    TTimerTarget target;
    std::uintptr_t argument;
  };

  void AddTimer(std::uint32_t interval, const TTimerTarget& target,
                std::uintptr_t argument) override {
    mAdded.push_back({interval, target, argument});
    SAddPeriodicTimer(target);
  }
  void RemoveTimer(const TTimerTarget& target) override {
    ++mRemoved;
    SRemovePeriodicTimer(target);
  }

  std::vector<TAdded> mAdded;
  int mRemoved = 0;
};

// Installs a TTestDispatcher and puts the previous dispatcher back.
class TInstalledDispatcher {
public:
  TInstalledDispatcher()
      : mDispatcher(new TTestDispatcher),
        mPrevious(SSetTimerDispatcher(TTimerDispatcherHolder(mDispatcher.Get()))) {}
  ~TInstalledDispatcher() { SSetTimerDispatcher(std::move(mPrevious)); }
  TInstalledDispatcher(const TInstalledDispatcher&) = delete;
  TInstalledDispatcher& operator=(const TInstalledDispatcher&) = delete;

  TTestDispatcher& operator*() const { return *mDispatcher; }
  TTestDispatcher* operator->() const { return mDispatcher.Get(); }

private:
  TRefPtr<TTestDispatcher> mDispatcher;
  TTimerDispatcherHolder mPrevious;
};

} // namespace timertest
