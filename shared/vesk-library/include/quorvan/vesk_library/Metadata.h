//===- quorvan/vesk_library/Metadata.h - Metadata records and updates -*- C++ -*-//
//
// A metadata record maps four-character key ids to a set of integers or a
// set of strings, and carries the version of the reader that produced it and
// the item's file-type id. A metadata update is a sorted list of changes
// (additions and deletions of several breadths) with an optional version and
// file type; it is applied to a record, or computed as the difference of two
// records. Keys and value types must come from the key registry: using a key
// with the other value type is a programming error that aborts.
//
// Thread-safety: records, value sets and updates are plain values used by one
// thread at a time. values<T> may run on any thread: the empty sets it
// answers are function-local statics, created once and only read.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_METADATA_H
#define QUORVAN_VESK_LIBRARY_METADATA_H

#include "quorvan/Assert.h"
#include "quorvan/estd/Variant.h"
#include "quorvan/vesk_library/MetadataKeys.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorvan::vesk_library {

using MetadataValues = estd::variant<std::set<std::int64_t>, std::set<std::string>>;

} // namespace quorvan::vesk_library

// Value sets are an alias of the variant, so their operators live where
// argument-dependent look-up finds them.
namespace quorvan::estd {

/// Equal when both hold the same alternative with equal sets.
bool operator==(const vesk_library::MetadataValues& a, const vesk_library::MetadataValues& b);
/// Alternative index first (valueless first), then the sets
/// lexicographically.
bool operator<(const vesk_library::MetadataValues& a, const vesk_library::MetadataValues& b);
std::ostream& operator<<(std::ostream& os, const vesk_library::MetadataValues& values);

} // namespace quorvan::estd

namespace quorvan::vesk_library {

/// 0 for integers, 1 for strings (the numbering of MetadataKey::mType); a
/// valueless set gives 0xFFFFFFFF, which matches no key.
inline std::uint32_t metadataValueType(const MetadataValues& values) noexcept {
  return static_cast<std::uint32_t>(values.index());
}

/// The file-type id "----": no file type.
inline constexpr std::uint32_t kNoFileType = 0x2D2D2D2Du;

namespace detail {

// The assertion reports name the metadata sources by these texts.
inline constexpr const char* kMetadataTemplatesSource =
    "shared/vesk-library/include/quorvan/vesk_library/Metadata";
inline constexpr const char* kMetadataSource = "shared/vesk-library/src/Metadata";

template <class T>
concept MetadataValue = std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::string>;

template <MetadataValue T> const std::set<T>& emptyMetadataValues() {
  static const std::set<T> empty;
  return empty;
}

template <MetadataValue T> void checkHoldsValues(const MetadataValues& values, int line) {
  if (!estd::holds_alternative<std::set<T>>(values))
    failAssertion("estd::holds_alternative<std::set<T>>(iKey->second)", kMetadataTemplatesSource,
                  line);
}

} // namespace detail

class Metadata {
public:
  using ValueMap = std::map<std::uint32_t, MetadataValues>;

  /// The key's set of T; the process-wide empty set of T when the key is
  /// absent or holds the other type.
  template <detail::MetadataValue T> const std::set<T>& values(std::uint32_t key) const {
    auto iKey = mValues.find(key);
    if (iKey != mValues.end())
      if (const std::set<T>* set = estd::get_if<std::set<T>>(&iKey->second))
        return *set;
    return detail::emptyMetadataValues<T>();
  }

  /// The smallest string of the key, or \p fallback.
  std::string stringValueOr(std::uint32_t key, std::string fallback) const;

  /// Inserts \p value; a present key must hold T.
  template <detail::MetadataValue T>
  void addValue(std::uint32_t key, std::type_identity_t<T> value) {
    auto iKey = mValues.find(key);
    if (iKey == mValues.end()) {
      enter<T>(key, std::move(value));
      return;
    }
    detail::checkHoldsValues<T>(iKey->second, 74);
    estd::get<std::set<T>>(iKey->second).insert(std::move(value));
  }

  /// Makes the key's set exactly {value}; a present key must hold T.
  template <detail::MetadataValue T>
  void setValue(std::uint32_t key, std::type_identity_t<T> value) {
    auto iKey = mValues.find(key);
    if (iKey == mValues.end()) {
      enter<T>(key, std::move(value));
      return;
    }
    detail::checkHoldsValues<T>(iKey->second, 140);
    std::set<T>& set = estd::get<std::set<T>>(iKey->second);
    set.clear();
    set.insert(std::move(value));
  }

  /// Removes \p value and, when the set is then empty, the key; a present
  /// key must hold T.
  template <detail::MetadataValue T>
  void removeValue(std::uint32_t key, const std::type_identity_t<T>& value) {
    auto iKey = mValues.find(key);
    if (iKey == mValues.end())
      return;
    detail::checkHoldsValues<T>(iKey->second, 204);
    std::set<T>& set = estd::get<std::set<T>>(iKey->second);
    set.erase(value);
    if (set.empty())
      mValues.erase(iKey);
  }

  /// Each answers whether anything was removed.
  bool eraseKey(std::uint32_t key);
  bool clear();
  /// Removes every key whose registry row is transient (unknown keys are).
  bool eraseTransientKeys();

  friend bool operator==(const Metadata&, const Metadata&) = default;

  ValueMap mValues;
  std::uint32_t mVersion = 0;
  std::uint32_t mFileType = kNoFileType;

private:
  template <class T> void enter(std::uint32_t key, T value) {
    std::set<T> set;
    set.insert(std::move(value));
    mValues.emplace(key, MetadataValues(std::move(set)));
  }
};

struct AddChange {
  std::uint32_t mKey = kNoMetadataKey;
  MetadataValues mValues;
};

struct DeleteAllForChange {
  std::uint32_t mKey = kNoMetadataKey;
};

struct DeleteValuesChange {
  std::uint32_t mKey = kNoMetadataKey;
  MetadataValues mValues;
};

struct DeleteAllChange {};

struct DeleteAllTransientChange {};

using MetadataChange = estd::variant<AddChange, DeleteAllForChange, DeleteValuesChange,
                                     DeleteAllChange, DeleteAllTransientChange>;

/// Deletions sort before additions, the broadest deletion first: ranks
/// DeleteAll 0, DeleteAllTransient 1, DeleteAllFor 2, DeleteValues 3, Add 4,
/// then key ids and value sets. A valueless change throws
/// estd::bad_variant_access.
bool operator<(const MetadataChange& a, const MetadataChange& b);
bool operator==(const MetadataChange& a, const MetadataChange& b);

class MetadataUpdate {
public:
  /// Records that \p value is added to the key; merges into the key's first
  /// addition, which must hold T.
  template <detail::MetadataValue T> void add(std::uint32_t key, std::type_identity_t<T> value) {
    for (MetadataChange& change : mChanges) {
      AddChange* pChange = estd::get_if<AddChange>(&change);
      if (!pChange || pChange->mKey != key)
        continue;
      if (!estd::holds_alternative<std::set<T>>(pChange->mValues))
        failAssertion("estd::holds_alternative<std::set<T>>(pChange->mValues)",
                      detail::kMetadataTemplatesSource, 497);
      estd::get<std::set<T>>(pChange->mValues).insert(std::move(value));
      return;
    }
    std::set<T> set;
    set.insert(std::move(value));
    mChanges.push_back(AddChange{key, MetadataValues(std::move(set))});
    sortChanges();
  }

  /// Records that \p value is deleted from the key, unless a change in the
  /// list covers it already.
  template <detail::MetadataValue T> void remove(std::uint32_t key, std::type_identity_t<T> value) {
    if (removalIsCovered<T>(key, value))
      return;
    std::set<T> set;
    set.insert(std::move(value));
    insertChange(DeleteValuesChange{key, MetadataValues(std::move(set))});
  }

  void deleteAllFor(std::uint32_t key);
  void deleteAll();
  void deleteAllTransient();

  friend bool operator==(const MetadataUpdate&, const MetadataUpdate&) = default;

  std::optional<std::uint32_t> mVersion;
  std::optional<std::uint32_t> mFileType;
  std::vector<MetadataChange> mChanges;

private:
  template <class T> bool removalIsCovered(std::uint32_t key, const T& value) const {
    for (const MetadataChange& change : mChanges) {
      if (const AddChange* add = estd::get_if<AddChange>(&change)) {
        if (add->mKey != key)
          continue;
        const std::set<T>* set = estd::get_if<std::set<T>>(&add->mValues);
        if (set && set->count(value))
          return true;
      } else if (const auto* all = estd::get_if<DeleteAllForChange>(&change)) {
        if (all->mKey == key)
          return true;
      } else if (const auto* del = estd::get_if<DeleteValuesChange>(&change)) {
        if (del->mKey == key && estd::get<std::set<T>>(del->mValues).count(value))
          return true;
      } else if (estd::holds_alternative<DeleteAllChange>(change)) {
        return true;
      } else if (estd::holds_alternative<DeleteAllTransientChange>(change)) {
        if (isTransientKey(key))
          return true;
      }
    }
    return false;
  }

  static bool isTransientKey(std::uint32_t key);
  /// Puts \p change at the front, then sorts.
  void insertChange(MetadataChange change);
  void sortChanges();
};

/// The record after the update's changes, in list order.
Metadata applyMetadataUpdate(Metadata record, const MetadataUpdate& update);

/// The update that turns \p oldRecord into \p newRecord; a new file type
/// "----" is not recorded.
MetadataUpdate diffMetadata(const Metadata& newRecord, const Metadata& oldRecord);

/// A key id as text: "0x44764964 (DvId)". Leaves the stream in hexadecimal
/// with the fill character '0'.
struct MetadataKeyText {
  std::uint32_t mKey;
};
std::ostream& operator<<(std::ostream& os, MetadataKeyText key);

/// A value set as text: one value alone, else "[1, 2]" or "['a', 'b']".
void printMetadataValues(std::ostream& os, const MetadataValues& values);

/// A change as text after \p prefix: "add 1 to 0x...", "delete all for
/// 0x...", "delete ['a'] from 0x...", "delete all", "delete all transient
/// keys". Never throws for a valueless change or set.
void printMetadataChange(std::ostream& os, const MetadataChange& change,
                         std::string_view prefix = {});
std::ostream& operator<<(std::ostream& os, const MetadataChange& change);

} // namespace quorvan::vesk_library

#endif // QUORVAN_VESK_LIBRARY_METADATA_H
