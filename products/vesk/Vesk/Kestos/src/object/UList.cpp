#include "Kestos/object/UList.h"

#include "Kestos/errors/ExceptionReport.h"
#include "Kestos/text/TString.h"

namespace {
// A broken list is not survivable: the rings would point into other lists
// or at freed elements.
[[noreturn]] void SListFatalError(const char* text) {
  SShowFatalError(TString(text));
}
} // namespace

void TListable::Unlink() {
  UList* owner = mOwner;
  if (!owner)
    return;
  --owner->mCount;
  mPrevious->mNext = mNext;
  mNext->mPrevious = mPrevious;
  mNext = mPrevious = nullptr;
  mOwner = nullptr;
  // Last, since it may delete this.
  Release();
}

UList::UList() noexcept {
  TListable::mNext = TListable::mPrevious = this;
}

UList::~UList() {
  Clear();
}

void UList::InsertBefore(TListable* position, TListable* element) {
  CheckInsertion(position, element, "UList::InsertBefore");
  Link(position->mPrevious, position, element);
}

void UList::InsertAfter(TListable* position, TListable* element) {
  CheckInsertion(position, element, "UList::InsertAfter");
  Link(position, position->mNext, element);
}

void UList::Clear() {
  while (mCount != 0)
    TListable::mNext->Unlink();
}

void UList::CheckInsertion(const TListable* position, const TListable* element,
                           const char* operation) const {
  const bool positionInList = position && (position == this || position->mOwner == this);
  // A linked element is in a list already, or is a list (its links are its
  // sentinel).
  const bool elementFree = element && !element->mNext && !element->mOwner;
  if (!positionInList || !elementFree)
    SListFatalError(operation);
}

void UList::Link(TListable* previous, TListable* next, TListable* element) {
  element->mNext = next;
  element->mPrevious = previous;
  next->mPrevious = element;
  previous->mNext = element;
  element->Retain();
  element->mOwner = this;
  ++mCount;
}

void UConstIterator::SetToObject(TListable* element) {
  if (!element || element->mOwner != mList)
    SListFatalError("UConstIterator::SetToObject");
  mCurrent = element;
}

void UConstIterator::Next() noexcept {
  if (mCurrent)
    mCurrent = mList->ElementOrNull(mCurrent->mNext);
}

void UConstIterator::Previous() noexcept {
  if (mCurrent)
    mCurrent = mList->ElementOrNull(mCurrent->mPrevious);
}
