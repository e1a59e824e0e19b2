// Intrusive doubly-linked lists of TForgetable objects. A TListable knows the
// list that holds it; the list holds one count of each element, so unlinking
// the last owned element deletes it. UList is the untyped ring: its own next
// and previous links are the sentinel (first and last element), and passing
// the list itself as a position means its end. TList<T> adds typed access;
// UConstIterator walks a list.
//
// Thread-safety: none; a list and its elements belong to one thread at a
// time.
#pragma once

#include "Kestos/object/TForgetable.h"

#include <cstdint>
#include <iterator>

class UList;

class TListable : public TForgetable {
public:
  TListable() noexcept = default;
  // A copy is in no list.
  TListable(const TListable& other) noexcept : TForgetable(other) {}
  TListable& operator=(const TListable&) noexcept { return *this; }

  void Detach() override { Unlink(); }
  // Leaves the owner list, which then drops its count of the element (at 0
  // the element is forgotten and deleted). Nothing when in no list.
  void Unlink();

  UList* GetOwnerList() const noexcept { return mOwner; }

private:
  friend class UList;
  friend class UConstIterator;

  TListable* mNext = nullptr;
  TListable* mPrevious = nullptr;
  UList* mOwner = nullptr;
};

class UList : public TListable {
public:
  UList() noexcept;
  UList(const UList&) = delete;
  UList& operator=(const UList&) = delete;
  // Unlinks every element.
  ~UList() override;

  // Inserts element before position, an element of this list or the list
  // itself (the end: append), and counts it. The element must be in no list;
  // a list's own links are its sentinel, so a list cannot be an element.
  // Breaking either rule is a fatal error.
  void InsertBefore(TListable* position, TListable* element);
  // As InsertBefore, after position; the list itself is the beginning
  // (prepend).
  void InsertAfter(TListable* position, TListable* element);
  // Unlinks the first element until the list is empty.
  void Clear();

  std::uint32_t GetCount() const noexcept { return mCount; }
  bool IsEmpty() const noexcept { return mCount == 0; }
  // The first and the last element, or null when the list is empty.
  TListable* GetFirst() const noexcept { return ElementOrNull(mNext); }
  TListable* GetLast() const noexcept { return ElementOrNull(mPrevious); }

private:
  friend class TListable;
  friend class UConstIterator;

  TListable* ElementOrNull(TListable* link) const noexcept { return link == this ? nullptr : link; }
  void CheckInsertion(const TListable* position, const TListable* element,
                      const char* operation) const;
  void Link(TListable* previous, TListable* next, TListable* element);

  std::uint32_t mCount = 0;
};

template <typename T> class TList : public UList {
public:
  void InsertBefore(TListable* position, T* element) { UList::InsertBefore(position, element); }
  void InsertAfter(TListable* position, T* element) { UList::InsertAfter(position, element); }

  T* GetFirst() const noexcept { return static_cast<T*>(UList::GetFirst()); }
  T* GetLast() const noexcept { return static_cast<T*>(UList::GetLast()); }

  // Forward iteration in list order; unlinking the current element ends it.
  class UIterator;
  UIterator begin() const noexcept { return UIterator(*this); }
  std::default_sentinel_t end() const noexcept { return {}; }
};

// An iterator over one list: the list and the current element, or no
// element past the end.
class UConstIterator {
public:
  // At the first element (past the end when the list is empty).
  explicit UConstIterator(const UList& list) noexcept : mList(&list), mCurrent(list.GetFirst()) {}

  // Points at element; an element of another list (or none) is a fatal
  // error.
  void SetToObject(TListable* element);

  // The current element, or null past the end.
  TListable* GetCurrent() const noexcept { return mCurrent; }
  // The neighbours of the current element; nothing past the end.
  void Next() noexcept;
  void Previous() noexcept;

private:
  const UList* mList;
  TListable* mCurrent;
};

template <typename T> class TList<T>::UIterator {
public:
  explicit UIterator(const TList& list) noexcept : mIterator(list) {}

  T* operator*() const noexcept { return static_cast<T*>(mIterator.GetCurrent()); }
  UIterator& operator++() noexcept {
    mIterator.Next();
    return *this;
  }
  bool operator==(std::default_sentinel_t) const noexcept {
    return mIterator.GetCurrent() == nullptr;
  }

private:
  UConstIterator mIterator;
};
