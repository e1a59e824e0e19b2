#include "Kestos/time/TimerDispatcher.h"

#include "Kestos/errors/FatalError.h"

#include <utility>

namespace {

TTimerDispatcherHolder& Holder() {
  static TTimerDispatcherHolder holder(new TEarlyBoundTimerDispatcher);
  return holder;
}

// The placeholder is installed during static initialisation.
[[maybe_unused]] const TTimerDispatcherHolder& sHolderAtStartUp = Holder();

// The installed dispatcher, when it is not \p placeholder; a call before a
// real one is installed ends the process instead of recursing.
ITimerDispatcher& InstalledInsteadOf(const ITimerDispatcher* placeholder) {
  ITimerDispatcher* installed = Holder().Get();
  if (installed == nullptr || installed == placeholder)
    SFatalExit();
  return *installed;
}

} // namespace

TTimerDispatcherHolder SGetTimerDispatcher() {
  return Holder();
}

TTimerDispatcherHolder SSetTimerDispatcher(TTimerDispatcherHolder dispatcher) {
  return std::exchange(Holder(), std::move(dispatcher));
}

void TEarlyBoundTimerDispatcher::AddTimer(std::uint32_t intervalMilliSeconds,
                                          const TTimerTarget& target, std::uintptr_t argument) {
  InstalledInsteadOf(this).AddTimer(intervalMilliSeconds, target, argument);
}

void TEarlyBoundTimerDispatcher::RemoveTimer(const TTimerTarget& target) {
  InstalledInsteadOf(this).RemoveTimer(target);
}
