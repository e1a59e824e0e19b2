// TScopeExit: a scope guard. The function given at construction runs once
// when the guard is destroyed, at the end of the scope or during unwinding.
// A guard whose function was moved away does nothing.
//
// Thread-safety: a guard belongs to the thread whose scope it guards.
#pragma once

#include <functional>
#include <utility>

class TScopeExit {
public:
  explicit TScopeExit(std::function<void()> function) : mFunction(std::move(function)) {}
  TScopeExit(TScopeExit&& other) noexcept : mFunction(std::exchange(other.mFunction, nullptr)) {}
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;
  TScopeExit& operator=(TScopeExit&&) = delete;

  ~TScopeExit() {
    // An empty function would throw bad_function_call out of a destructor.
    if (mFunction)
      mFunction();
  }

private:
  std::function<void()> mFunction;
};
