// File comparators: TFileComparator decides whether two files have the same
// contents; TFileComparatorRegistry holds one comparator per type id, and
// TGenericFileComparator (type id 0) compares byte for byte.
//
// Thread-safety: register during start-up on one thread; afterwards the
// registry is only read. A comparator holds no state of its own.
#pragma once

#include "Kestos/object/TForgetable.h"
#include "Kestos/object/TRefPtr.h"

#include "quorvan/filesystem/Path.h"

#include <cstdint>

class TFileComparator : public TForgetable {
public:
  virtual std::int32_t TypeId() const = 0;
  // True when the two files have the same contents.
  virtual bool Compare(const quorvan::filesystem::path& a, const quorvan::filesystem::path& b) = 0;
};

class TGenericFileComparator : public TFileComparator {
public:
  std::int32_t TypeId() const override { return 0; }
  // A file that cannot be opened compares unequal.
  bool Compare(const quorvan::filesystem::path& a, const quorvan::filesystem::path& b) override;
};

class TFileComparatorRegistry {
public:
  TFileComparatorRegistry() = delete;

  // Stores the comparator under its type id, releasing the one stored
  // there before.
  static void Register(const TRefPtr<TFileComparator>& comparator);
  // Null when none is registered under the id.
  static TRefPtr<TFileComparator> Find(std::int32_t typeId);
};
