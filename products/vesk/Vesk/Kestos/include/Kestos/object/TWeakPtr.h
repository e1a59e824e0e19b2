// TWeakPtr<T>: a weak pointer to a TForgetable object. It reads as the target
// while the target lives and as null once the target has been forgotten or
// has died. TWeakPtrBase holds the untyped part; T may also be an interface
// implemented by a TForgetable, in which case the target is cast across.
//
// Thread-safety: none; a weak pointer and its target belong to one thread at
// a time.
#pragma once

#include "Kestos/object/TForgetable.h"

#include <type_traits>

class TWeakPtrBase : public TForgetable::TWeakReference {
public:
  TWeakPtrBase() noexcept = default;
  explicit TWeakPtrBase(TForgetable* target) noexcept { Attach(target); }
  TWeakPtrBase(const TWeakPtrBase& other) noexcept : TWeakReference() { Attach(other.GetTarget()); }
  TWeakPtrBase(TWeakPtrBase&& other) noexcept : TWeakReference() { TakePlaceOf(other); }

  TWeakPtrBase& operator=(const TWeakPtrBase& other) noexcept {
    if (this != &other)
      Attach(other.GetTarget());
    return *this;
  }
  TWeakPtrBase& operator=(TWeakPtrBase&& other) noexcept {
    if (this != &other) {
      Attach(nullptr);
      TakePlaceOf(other);
    }
    return *this;
  }

  explicit operator bool() const noexcept { return GetTarget() != nullptr; }
};

template <typename T> class TWeakPtr : public TWeakPtrBase {
public:
  TWeakPtr() noexcept = default;
  TWeakPtr(T* target) noexcept : TWeakPtrBase(ToForgetable(target)) {}
  TWeakPtr(const TWeakPtr&) noexcept = default;
  TWeakPtr(TWeakPtr&&) noexcept = default;
  TWeakPtr& operator=(const TWeakPtr&) noexcept = default;
  TWeakPtr& operator=(TWeakPtr&&) noexcept = default;

  TWeakPtr& operator=(T* target) noexcept {
    Attach(ToForgetable(target));
    return *this;
  }

  T* Get() const noexcept { return FromForgetable(GetTarget()); }
  T* operator->() const noexcept { return Get(); }

private:
  static TForgetable* ToForgetable(T* target) noexcept {
    if constexpr (std::is_base_of_v<TForgetable, T>)
      return target;
    else
      return dynamic_cast<TForgetable*>(target);
  }
  static T* FromForgetable(TForgetable* target) noexcept {
    if constexpr (std::is_base_of_v<TForgetable, T>)
      return static_cast<T*>(target);
    else
      return dynamic_cast<T*>(target);
  }
};
