// TInterfaceRefPtr<I>: an owning pointer to an interface that a TForgetable
// object implements. It holds the counted owner object and the interface
// pointer into it, so that an interface without a count of its own keeps its
// object alive; the last release forgets and deletes the owner.
//
// Thread-safety: none; counts are plain integers.
#pragma once

#include "Kestos/object/TForgetable.h"
#include "Kestos/object/TRefPtr.h"

#include <type_traits>
#include <utility>

template <typename I> class TInterfaceRefPtr {
public:
  TInterfaceRefPtr() noexcept = default;
  // Both null or both set; the owner gets one count.
  TInterfaceRefPtr(TForgetable* owner, I* object) noexcept : mOwner(owner), mObject(object) {
    if (mOwner)
      mOwner->Retain();
  }
  // An object that is both the owner and the interface.
  template <typename T, typename = std::enable_if_t<std::is_base_of_v<TForgetable, T> &&
                                                    std::is_convertible_v<T*, I*>>>
  TInterfaceRefPtr(T* object) noexcept : TInterfaceRefPtr(object, object) {}
  template <typename T, typename = std::enable_if_t<std::is_base_of_v<TForgetable, T> &&
                                                    std::is_convertible_v<T*, I*>>>
  TInterfaceRefPtr(const TRefPtr<T>& object) noexcept : TInterfaceRefPtr(object.Get()) {}
  TInterfaceRefPtr(const TInterfaceRefPtr& other) noexcept
      : TInterfaceRefPtr(other.mOwner, other.mObject) {}
  TInterfaceRefPtr(TInterfaceRefPtr&& other) noexcept
      : mOwner(std::exchange(other.mOwner, nullptr)),
        mObject(std::exchange(other.mObject, nullptr)) {}
  ~TInterfaceRefPtr() { Reset(); }

  TInterfaceRefPtr& operator=(const TInterfaceRefPtr& other) {
    // Counted before the old owner is released, so self-assignment is safe.
    TInterfaceRefPtr copy(other);
    Swap(copy);
    return *this;
  }
  TInterfaceRefPtr& operator=(TInterfaceRefPtr&& other) {
    TInterfaceRefPtr taken(std::move(other));
    Swap(taken);
    return *this;
  }

  // Releases the owner; both pointers become null.
  void Reset() {
    mObject = nullptr;
    if (TForgetable* owner = std::exchange(mOwner, nullptr))
      owner->Release();
  }
  void Swap(TInterfaceRefPtr& other) noexcept {
    std::swap(mOwner, other.mOwner);
    std::swap(mObject, other.mObject);
  }

  I* Get() const noexcept { return mObject; }
  I* operator->() const noexcept { return mObject; }
  I& operator*() const noexcept { return *mObject; }
  explicit operator bool() const noexcept { return mObject != nullptr; }
  TForgetable* GetOwner() const noexcept { return mOwner; }

private:
  TForgetable* mOwner = nullptr;
  I* mObject = nullptr;
};
