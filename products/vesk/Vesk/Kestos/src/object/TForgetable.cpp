#include "Kestos/object/TForgetable.h"

TForgetable::~TForgetable() {
  // Without this, references left behind by an object that dies without
  // Forget would point at freed memory.
  ClearWeakReferences();
}

void TForgetable::Destroy() {
  Forget();
  delete this;
}

void TForgetable::Forget() {
  ClearWeakReferences();
}

// The head's successor is the oldest reference, so they are told oldest
// first and the head last. The head is re-read after each call because
// TargetGone may drop further references.
void TForgetable::ClearWeakReferences() noexcept {
  while (TWeakReference* head = mWeakHead) {
    TWeakReference* reference = head->mNext;
    if (reference == head) {
      mWeakHead = nullptr;
    } else {
      reference->mNext->mPrevious = reference->mPrevious;
      reference->mPrevious->mNext = reference->mNext;
    }
    reference->mNext = nullptr;
    reference->mPrevious = nullptr;
    reference->TargetGone();
  }
}

void TForgetable::TWeakReference::Attach(TForgetable* target) noexcept {
  Unlink();
  mNext = mPrevious = nullptr;
  mTarget = target;
  if (!target)
    return;
  if (TWeakReference* head = target->mWeakHead) {
    mNext = head->mNext;
    mPrevious = head;
    head->mNext->mPrevious = this;
    head->mNext = this;
  } else {
    mNext = mPrevious = this;
  }
  target->mWeakHead = this;
}

void TForgetable::TWeakReference::Unlink() noexcept {
  if (!mNext)
    return;
  if (mNext == this) {
    mTarget->mWeakHead = nullptr;
  } else {
    mNext->mPrevious = mPrevious;
    mPrevious->mNext = mNext;
    if (mTarget->mWeakHead == this)
      mTarget->mWeakHead = mPrevious;
  }
  mNext = mPrevious = nullptr;
}

void TForgetable::TWeakReference::TakePlaceOf(TWeakReference& other) noexcept {
  mTarget = other.mTarget;
  if (other.mNext) {
    if (other.mNext == &other) {
      mNext = mPrevious = this;
    } else {
      mNext = other.mNext;
      mPrevious = other.mPrevious;
      mNext->mPrevious = this;
      mPrevious->mNext = this;
    }
    if (mTarget->mWeakHead == &other)
      mTarget->mWeakHead = this;
  }
  other.mNext = other.mPrevious = nullptr;
  other.mTarget = nullptr;
}
