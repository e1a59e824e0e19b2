/*
 * Keeps a process-wide multiset of TOrderedEntry values sorted by mThird and then by mFirst.
 * Entries that tie on both keys can be stored side by side, and erasing one such value removes
 * every entry that ties with it.
 */
#include "Kestos/time/OrderedEntries.h"

#include <set>

namespace {

struct TThirdThenFirst {
  bool operator()(const TOrderedEntry& a, const TOrderedEntry& b) const {
    if (a.mThird != b.mThird)
      return a.mThird < b.mThird;
    return a.mFirst < b.mFirst;
  }
};

using TOrderedEntries = std::multiset<TOrderedEntry, TThirdThenFirst>;

TOrderedEntries& Entries() {
  static TOrderedEntries entries;
  return entries;
}

// Calling Entries here builds the set during static initialisation.
[[maybe_unused]] const TOrderedEntries& sEntriesAtStartUp = Entries();

} // namespace

void SInsertOrderedEntry(const TOrderedEntry& entry) {
  Entries().insert(entry);
}

void SEraseOrderedEntries(const TOrderedEntry& entry) {
  Entries().erase(entry);
}

std::size_t SCountOrderedEntries() {
  return Entries().size();
}
