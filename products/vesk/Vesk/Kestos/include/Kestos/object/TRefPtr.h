// TRefPtr<T>: owning pointer to a TForgetable object. Holding a non-null
// pointer means owning one count of the object; releasing the last count
// forgets and deletes it.
//
// Thread-safety: none; counts are plain integers.
#pragma once

#include "Kestos/object/TForgetable.h"

#include <type_traits>
#include <utility>

template <typename T> class TRefPtr {
public:
  TRefPtr() noexcept = default;
  TRefPtr(T* object) noexcept : mObject(object) { Retain(mObject); }
  TRefPtr(const TRefPtr& other) noexcept : TRefPtr(other.mObject) {}
  TRefPtr(TRefPtr&& other) noexcept : mObject(std::exchange(other.mObject, nullptr)) {}
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  TRefPtr(const TRefPtr<U>& other) noexcept : TRefPtr(other.Get()) {}
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  TRefPtr(TRefPtr<U>&& other) noexcept : mObject(std::exchange(other.mObject, nullptr)) {}
  ~TRefPtr() { ReleaseObject(mObject); }

  // The new object is counted before the old one is released, so assigning
  // the held object never deletes it.
  TRefPtr& operator=(T* object) {
    Retain(object);
    T* old = std::exchange(mObject, object);
    ReleaseObject(old);
    return *this;
  }
  TRefPtr& operator=(const TRefPtr& other) { return *this = other.mObject; }
  TRefPtr& operator=(TRefPtr&& other) {
    if (this != &other) {
      T* old = std::exchange(mObject, std::exchange(other.mObject, nullptr));
      ReleaseObject(old);
    }
    return *this;
  }

  T* Get() const noexcept { return mObject; }
  T* operator->() const noexcept { return mObject; }
  T& operator*() const noexcept { return *mObject; }
  explicit operator bool() const noexcept { return mObject != nullptr; }

private:
  template <typename> friend class TRefPtr;

  static void Retain(T* object) noexcept {
    if (object)
      object->TForgetable::Retain();
  }
  static void ReleaseObject(T* object) {
    if (object)
      object->TForgetable::Release();
  }

  T* mObject = nullptr;
};
