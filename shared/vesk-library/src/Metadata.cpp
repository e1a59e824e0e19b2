//===- Metadata.cpp - Metadata records and updates ------------------------===//

#include "quorvan/vesk_library/Metadata.h"

#include <algorithm>
#include <iomanip>
#include <ostream>

namespace quorvan::estd {

// Different alternatives are unequal. Two valueless variants have the same index and count as
// equal. Otherwise the sets held by the same alternative are compared.
bool operator==(const vesk_library::MetadataValues& a, const vesk_library::MetadataValues& b) {
  if (a.index() != b.index())
    return false;
  if (a.valueless_by_exception())
    return true;
  return a.with_index([&](auto i) {
    constexpr std::size_t I = decltype(i)::value;
    return a.template raw<I>() == b.template raw<I>();
  });
}

// Orders by alternative index first, then by the contents of the same alternative. A valueless
// variant is never less than another valueless one.
bool operator<(const vesk_library::MetadataValues& a, const vesk_library::MetadataValues& b) {
  if (a.index() != b.index())
    return a.index() < b.index();
  if (a.valueless_by_exception())
    return false;
  return a.with_index([&](auto i) {
    constexpr std::size_t I = decltype(i)::value;
    return a.template raw<I>() < b.template raw<I>();
  });
}

std::ostream& operator<<(std::ostream& os, const vesk_library::MetadataValues& values) {
  vesk_library::printMetadataValues(os, values);
  return os;
}

} // namespace quorvan::estd

namespace quorvan::vesk_library {

namespace {

// These report positions are passed to failAssertion with detail::kMetadataSource by applyAdd and
// applyDeleteValues, one pair for each.
constexpr int kAddedKeyLine = 543;
constexpr int kAddedTypeLine = 544;
constexpr int kDeletedKeyLine = 562;
constexpr int kDeletedTypeLine = 563;

// The order rank of each alternative, by alternative index.
constexpr int kRankOfIndex[] = {4, 2, 3, 0, 1};

// The rank, not the alternative index, sets the sort order of changes. Alternative index 3 has
// rank 0 and sorts first. A valueless change throws rather than reading the table with an
// out-of-range index.
int rankOf(const MetadataChange& change) {
  if (change.valueless_by_exception())
    throw estd::bad_variant_access();
  return kRankOfIndex[change.index()];
}

// An id that is not registered comes back as a key whose mId is kNoMetadataKey, and that triggers
// the assertion.
const MetadataKey& registeredKey(std::uint32_t id, int line) {
  const MetadataKey& key = metadataKeys().keyForId(id);
  if (key.mId == kNoMetadataKey)
    failAssertion("key", detail::kMetadataSource, line);
  return key;
}

// The values' type must match the registered key type. A multi-valued key gets every value added.
// A single-valued key gets only the last value in set order. An empty set changes nothing.
void applyAdd(Metadata& record, const AddChange& addChange) {
  const MetadataKey& key = registeredKey(addChange.mKey, kAddedKeyLine);
  if (key.mType != metadataValueType(addChange.mValues))
    failAssertion("key.mType == metadataValueType(addChange.mValues)", detail::kMetadataSource,
                  kAddedTypeLine);
  estd::visit(
      [&](const auto& set) {
        using T = typename std::decay_t<decltype(set)>::value_type;
        if (key.mIsMultiValued) {
          for (const T& value : set)
            record.addValue<T>(addChange.mKey, value);
        } else if (!set.empty()) {
          // A single-valued key keeps only the largest value.
          record.setValue<T>(addChange.mKey, *set.rbegin());
        }
      },
      addChange.mValues);
}

// Removes each listed value, whether or not the key is multi-valued. The type must match the
// registered key first.
void applyDeleteValues(Metadata& record, const DeleteValuesChange& valChange) {
  const MetadataKey& key = registeredKey(valChange.mKey, kDeletedKeyLine);
  if (key.mType != metadataValueType(valChange.mValues))
    failAssertion("key.mType == metadataValueType(valChange.mValues)", detail::kMetadataSource,
                  kDeletedTypeLine);
  estd::visit(
      [&](const auto& set) {
        using T = typename std::decay_t<decltype(set)>::value_type;
        for (const T& value : set)
          record.removeValue<T>(valChange.mKey, value);
      },
      valChange.mValues);
}

// Walks both sorted sets together: values only in the old set are removed, values only in the new
// set are added, and shared values are skipped. For example, new {1,3} and old {2,3} give add 1,
// then remove 2.
template <class T>
void diffSets(MetadataUpdate& update, std::uint32_t key, const std::set<T>& newSet,
              const std::set<T>& oldSet) {
  auto n = newSet.begin();
  auto o = oldSet.begin();
  while (n != newSet.end() || o != oldSet.end()) {
    if (n == newSet.end() || (o != oldSet.end() && *o < *n)) {
      update.remove<T>(key, *o++);
    } else if (o == oldSet.end() || *n < *o) {
      update.add<T>(key, *n++);
    } else {
      ++n;
      ++o;
    }
  }
}

} // namespace

// Returns the first value in set order, which is the smallest string. An empty set returns the
// fallback.
std::string Metadata::stringValueOr(std::uint32_t key, std::string fallback) const {
  const std::set<std::string>& set = values<std::string>(key);
  return set.empty() ? std::move(fallback) : *set.begin();
}

bool Metadata::eraseKey(std::uint32_t key) {
  // Returns whether the key was present, so applyMetadataUpdate's callers could tell whether
  // anything changed.
  return mValues.erase(key) != 0;
}

bool Metadata::clear() {
  const bool hadKeys = !mValues.empty();
  mValues.clear();
  return hadKeys;
}

bool Metadata::eraseTransientKeys() {
  const MetadataKeyRegistry& keys = metadataKeys();
  const std::size_t before = mValues.size();
  // Keys are judged through the registry, so transience follows the key definition rather than
  // anything stored in the record.
  std::erase_if(mValues,
                [&](const auto& entry) { return keys.keyForId(entry.first).mIsTransient; });
  return mValues.size() != before;
}

// Changes sort by rank, then by key, then by values. Each rank belongs to one alternative, so once
// a's alternative is known, b holds the same one and get_if on b cannot fail. The two alternatives
// with no fields compare equal when their ranks match.
bool operator<(const MetadataChange& a, const MetadataChange& b) {
  const int rankA = rankOf(a);
  const int rankB = rankOf(b);
  if (rankA != rankB)
    return rankA < rankB;
  if (const auto* addA = estd::get_if<AddChange>(&a)) {
    const auto& addB = *estd::get_if<AddChange>(&b);
    if (addA->mKey != addB.mKey)
      return addA->mKey < addB.mKey;
    return addA->mValues < addB.mValues;
  }
  if (const auto* delA = estd::get_if<DeleteValuesChange>(&a)) {
    const auto& delB = *estd::get_if<DeleteValuesChange>(&b);
    if (delA->mKey != delB.mKey)
      return delA->mKey < delB.mKey;
    return delA->mValues < delB.mValues;
  }
  if (const auto* allA = estd::get_if<DeleteAllForChange>(&a))
    return allA->mKey < estd::get_if<DeleteAllForChange>(&b)->mKey;
  return false;
}

// A DeleteAllChange equals any other DeleteAllChange, and the same holds for
// DeleteAllTransientChange. The other alternatives also compare key and values.
bool operator==(const MetadataChange& a, const MetadataChange& b) {
  if (a.index() != b.index())
    return false;
  if (const auto* addA = estd::get_if<AddChange>(&a)) {
    const auto& addB = *estd::get_if<AddChange>(&b);
    return addA->mKey == addB.mKey && addA->mValues == addB.mValues;
  }
  if (const auto* delA = estd::get_if<DeleteValuesChange>(&a)) {
    const auto& delB = *estd::get_if<DeleteValuesChange>(&b);
    return delA->mKey == delB.mKey && delA->mValues == delB.mValues;
  }
  if (const auto* allA = estd::get_if<DeleteAllForChange>(&a))
    return allA->mKey == estd::get_if<DeleteAllForChange>(&b)->mKey;
  return true;
}

bool MetadataUpdate::isTransientKey(std::uint32_t key) {
  return metadataKeys().keyForId(key).mIsTransient;
}

void MetadataUpdate::insertChange(MetadataChange change) {
  // Where the change is inserted does not matter, because the full sort that follows restores rank
  // order.
  mChanges.insert(mChanges.begin(), std::move(change));
  sortChanges();
}

void MetadataUpdate::sortChanges() {
  std::sort(mChanges.begin(), mChanges.end(),
            [](const MetadataChange& a, const MetadataChange& b) { return a < b; });
}

// Pending value deletions for the key are dropped, since deleting the whole key covers them. No
// change is added if a broader delete is already queued: one for the same key, a delete-all, or a
// delete-all-transient when the key is transient. Adds for the key are kept.
void MetadataUpdate::deleteAllFor(std::uint32_t key) {
  std::erase_if(mChanges, [&](const MetadataChange& change) {
    const auto* del = estd::get_if<DeleteValuesChange>(&change);
    return del && del->mKey == key;
  });
  const bool transient = isTransientKey(key);
  for (const MetadataChange& change : mChanges) {
    const auto* all = estd::get_if<DeleteAllForChange>(&change);
    if ((all && all->mKey == key) || estd::holds_alternative<DeleteAllChange>(change) ||
        (transient && estd::holds_alternative<DeleteAllTransientChange>(change)))
      return;
  }
  insertChange(DeleteAllForChange{key});
}

void MetadataUpdate::deleteAll() {
  // A delete-all covers per-key, per-value and transient deletions, so those are dropped. Adds are
  // kept, and only one DeleteAllChange is ever queued.
  std::erase_if(mChanges, [](const MetadataChange& change) {
    return estd::holds_alternative<DeleteAllForChange>(change) ||
           estd::holds_alternative<DeleteValuesChange>(change) ||
           estd::holds_alternative<DeleteAllTransientChange>(change);
  });
  if (std::none_of(mChanges.begin(), mChanges.end(), [](const MetadataChange& change) {
        return estd::holds_alternative<DeleteAllChange>(change);
      }))
    insertChange(DeleteAllChange{});
}

void MetadataUpdate::deleteAllTransient() {
  // Only deletions on transient keys are covered by the transient delete. Deletions on other keys
  // stay queued.
  std::erase_if(mChanges, [](const MetadataChange& change) {
    if (const auto* all = estd::get_if<DeleteAllForChange>(&change))
      return isTransientKey(all->mKey);
    if (const auto* del = estd::get_if<DeleteValuesChange>(&change))
      return isTransientKey(del->mKey);
    return false;
  });
  if (std::none_of(mChanges.begin(), mChanges.end(), [](const MetadataChange& change) {
        return estd::holds_alternative<DeleteAllTransientChange>(change);
      }))
    insertChange(DeleteAllTransientChange{});
}

// The record is taken by value and returned changed. Version and file type are overwritten only
// when the update sets them. Changes are applied in their stored order.
Metadata applyMetadataUpdate(Metadata record, const MetadataUpdate& update) {
  if (update.mVersion)
    record.mVersion = *update.mVersion;
  if (update.mFileType)
    record.mFileType = *update.mFileType;
  for (const MetadataChange& change : update.mChanges) {
    if (const auto* add = estd::get_if<AddChange>(&change))
      applyAdd(record, *add);
    else if (const auto* all = estd::get_if<DeleteAllForChange>(&change))
      record.eraseKey(all->mKey);
    else if (const auto* del = estd::get_if<DeleteValuesChange>(&change))
      applyDeleteValues(record, *del);
    else if (estd::holds_alternative<DeleteAllChange>(change))
      record.clear();
    else if (estd::holds_alternative<DeleteAllTransientChange>(change))
      record.eraseTransientKeys();
    else
      throw estd::bad_variant_access();
  }
  return record;
}

// Builds an update that turns oldRecord into newRecord. The version is set whenever it differs,
// and the file type only when the new one is not kNoFileType. A key missing or empty in the new
// record becomes deleteAllFor, a key in both gets a per-value diff, and a key only in the new
// record gets every value added.
MetadataUpdate diffMetadata(const Metadata& newRecord, const Metadata& oldRecord) {
  MetadataUpdate update;
  if (newRecord.mVersion != oldRecord.mVersion)
    update.mVersion = newRecord.mVersion;
  if (newRecord.mFileType != oldRecord.mFileType && newRecord.mFileType != kNoFileType)
    update.mFileType = newRecord.mFileType;

  for (const auto& [oldKey, oldValues] : oldRecord.mValues) {
    const std::uint32_t key = oldKey;
    estd::visit(
        [&](const auto& oldSet) {
          using T = typename std::decay_t<decltype(oldSet)>::value_type;
          if (!newRecord.mValues.count(key)) {
            update.deleteAllFor(key);
            return;
          }
          const std::set<T>& newSet = newRecord.values<T>(key);
          if (newSet.empty())
            update.deleteAllFor(key);
          else
            diffSets(update, key, newSet, oldSet);
        },
        oldValues);
  }

  for (const auto& [newKey, newValues] : newRecord.mValues) {
    const std::uint32_t key = newKey;
    if (oldRecord.mValues.count(key))
      continue;
    estd::visit(
        [&](const auto& newSet) {
          using T = typename std::decay_t<decltype(newSet)>::value_type;
          for (const T& value : newSet)
            update.add<T>(key, value);
        },
        newValues);
  }
  return update;
}

std::ostream& operator<<(std::ostream& os, MetadataKeyText key) {
  // Prints the key as eight hex digits, then its four bytes from the top, with bytes outside
  // 0x20..0x7F shown as a space. For example, 0x41420001 prints "0x41420001 (AB  )". The stream is
  // left in hex mode afterwards.
  os << "0x" << std::hex << std::setfill('0') << std::setw(8) << key.mKey << " (";
  for (int shift = 24; shift >= 0; shift -= 8) {
    const unsigned byte = (key.mKey >> shift) & 0xFFu;
    os << (byte >= 0x20 && byte <= 0x7F ? static_cast<char>(byte) : ' ');
  }
  return os << ')';
}

// A single value is printed bare, several go in brackets separated by ", ", and strings are
// quoted. An empty set prints "[]".
void printMetadataValues(std::ostream& os, const MetadataValues& values) {
  if (const auto* numbers = estd::get_if<std::set<std::int64_t>>(&values)) {
    if (numbers->size() == 1) {
      // std::dec is needed here because MetadataKeyText's printer leaves the stream in hex, and
      // change output prints the values right after it.
      os << std::dec << *numbers->begin();
      return;
    }
    os << '[';
    const char* separator = "";
    for (std::int64_t number : *numbers) {
      os << separator << std::dec << number;
      separator = ", ";
    }
    os << ']';
  } else if (const auto* texts = estd::get_if<std::set<std::string>>(&values)) {
    if (texts->size() == 1) {
      os << '\'' << *texts->begin() << '\'';
      return;
    }
    os << '[';
    const char* separator = "";
    for (const std::string& text : *texts) {
      os << separator << '\'' << text << '\'';
      separator = ", ";
    }
    os << ']';
  } else {
    os << "(valueless)";
  }
}

void printMetadataChange(std::ostream& os, const MetadataChange& change, std::string_view prefix) {
  // The prefix is written first, then one phrase for each alternative, naming keys through
  // MetadataKeyText.
  os << prefix;
  if (const auto* add = estd::get_if<AddChange>(&change)) {
    os << "add ";
    printMetadataValues(os, add->mValues);
    os << " to " << MetadataKeyText{add->mKey};
  } else if (const auto* all = estd::get_if<DeleteAllForChange>(&change)) {
    os << "delete all for " << MetadataKeyText{all->mKey};
  } else if (const auto* del = estd::get_if<DeleteValuesChange>(&change)) {
    os << "delete ";
    printMetadataValues(os, del->mValues);
    os << " from " << MetadataKeyText{del->mKey};
  } else if (estd::holds_alternative<DeleteAllChange>(change)) {
    os << "delete all";
  } else if (estd::holds_alternative<DeleteAllTransientChange>(change)) {
    os << "delete all transient keys";
  } else {
    os << "(valueless change)";
  }
}

std::ostream& operator<<(std::ostream& os, const MetadataChange& change) {
  printMetadataChange(os, change);
  return os;
}

} // namespace quorvan::vesk_library
