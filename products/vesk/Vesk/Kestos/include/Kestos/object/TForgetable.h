// TForgetable: an object owned through an intrusive reference count
// (TRefPtr, lists) and watched by weak references. When the last owner lets
// go, Forget runs (derived classes release their resources, then the base
// clears every weak reference) and the object is deleted.
//
// TForgetable::TWeakReference is one member of the circular list of weak
// references that watch a target; the target remembers the most recently
// attached one as the head. A weak reference is always a member or base of
// another object, never a heap object of its own.
//
// Thread-safety: none. Counts and rings are plain memory; an object, its weak
// references and its owners belong to one thread at a time.
#pragma once

#include "Kestos/memory/TNonAllocatable.h"
#include "Kestos/object/AObject.h"

#include <cstdint>

class TForgetable : public AObject {
public:
  class TWeakReference;

  TForgetable() noexcept = default;
  // A copy is a new object: no owners and nobody watching it.
  TForgetable(const TForgetable&) noexcept : AObject() {}
  TForgetable& operator=(const TForgetable&) noexcept { return *this; }
  // Clears the weak references left when the object dies without Forget.
  ~TForgetable() override;

  // Forget, then delete this.
  void Destroy() override;
  // Leaves whatever container holds the object; nothing in the base.
  virtual void Detach() {}
  // Clears every weak reference, oldest first. Overrides release their own
  // resources first and then call this.
  virtual void Forget();

  void Retain() noexcept { ++mReferenceCount; }
  // Drops one count; at 0 the object is forgotten and deleted.
  void Release() {
    if (--mReferenceCount == 0) {
      Forget();
      delete this;
    }
  }
  std::uint32_t GetReferenceCount() const noexcept { return mReferenceCount; }

private:
  friend class TWeakReference;

  void ClearWeakReferences() noexcept;

  std::uint32_t mReferenceCount = 0;
  TWeakReference* mWeakHead = nullptr;
};

class TForgetable::TWeakReference : public TNonAllocatable {
public:
  TWeakReference() noexcept = default;
  TWeakReference(const TWeakReference&) = delete;
  TWeakReference& operator=(const TWeakReference&) = delete;
  // Unlinks from the target's ring.
  ~TWeakReference() override { Unlink(); }

  // The target has been forgotten; the base clears the target pointer.
  // Called after the reference has left the ring.
  virtual void TargetGone() noexcept { mTarget = nullptr; }

  // Watches target (none when null), becoming the head of its ring. A
  // reference that is still linked elsewhere leaves that ring first.
  void Attach(TForgetable* target) noexcept;
  // Leaves the target's ring but keeps the target pointer.
  void Unlink() noexcept;

  TForgetable* GetTarget() const noexcept { return mTarget; }

protected:
  // Takes over other's place in its target's ring (and the head, when other
  // is the head); other ends empty. This reference must not be linked.
  void TakePlaceOf(TWeakReference& other) noexcept;

private:
  friend class TForgetable;

  TWeakReference* mNext = nullptr;
  TWeakReference* mPrevious = nullptr;
  TForgetable* mTarget = nullptr;
};
