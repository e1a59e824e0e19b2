// Periodic calls: ITimerDispatcher is the interface through which objects
// ask for them, and one process-wide holder keeps the dispatcher in use. From
// static initialisation until a real dispatcher is installed the holder
// contains TEarlyBoundTimerDispatcher, a placeholder that forwards every call
// to whatever dispatcher is installed at the time of the call, and ends the
// process when that is still itself. So a holder copied early reaches the
// real dispatcher once there is one.
//
// Thread-safety: the holder is not locked. Install the dispatcher during
// start-up, before other threads use it, and use it from the main thread.
#pragma once

#include "Kestos/object/TForgetable.h"
#include "Kestos/object/TRefPtr.h"

#include <cstdint>

// The code to call and its object. The function word names the timer: two
// targets are the same timer when their function and object are equal.
struct TTimerTarget {
  using TFunction = void (*)(void* object);

  TFunction mFunction = nullptr;
  TFunction mInvoker = nullptr;
  void* mObject = nullptr;

  void operator()() const { mInvoker(mObject); }
  bool IsSameTimer(const TTimerTarget& other) const {
    return mFunction == other.mFunction && mObject == other.mObject;
  }
};

class ITimerDispatcher {
public:
  // Calls the target every \p intervalMilliSeconds until it is removed.
  // Callers pass 0 as \p argument.
  virtual void AddTimer(std::uint32_t intervalMilliSeconds, const TTimerTarget& target,
                        std::uintptr_t argument) = 0;
  virtual void RemoveTimer(const TTimerTarget& target) = 0;

protected:
  ~ITimerDispatcher() = default;
};

// A counted reference to a dispatcher object and its ITimerDispatcher.
class TTimerDispatcherHolder {
public:
  TTimerDispatcherHolder() = default;
  template <class T>
  explicit TTimerDispatcherHolder(T* dispatcher) : mObject(dispatcher), mDispatcher(dispatcher) {}

  ITimerDispatcher* operator->() const { return mDispatcher; }
  ITimerDispatcher* Get() const { return mDispatcher; }
  TForgetable* GetObject() const { return mObject.Get(); }
  explicit operator bool() const { return mDispatcher != nullptr; }

private:
  TRefPtr<TForgetable> mObject;
  ITimerDispatcher* mDispatcher = nullptr;
};

// A copy of the process-wide holder (one more count on the dispatcher).
TTimerDispatcherHolder SGetTimerDispatcher();
// Installs \p dispatcher in the process-wide holder; returns the previous
// content, so that it can be put back.
TTimerDispatcherHolder SSetTimerDispatcher(TTimerDispatcherHolder dispatcher);

class TEarlyBoundTimerDispatcher : public TForgetable, public ITimerDispatcher {
public:
  // Forwarded to the installed dispatcher; while none is installed the
  // process ends through SFatalExit.
  void AddTimer(std::uint32_t intervalMilliSeconds, const TTimerTarget& target,
                std::uintptr_t argument) override;
  void RemoveTimer(const TTimerTarget& target) override;
};
