// The ordered entry set of the timer queue: entries of three words, ordered
// by the third word and then by the first, for a timer dispatcher to keep
// scheduled work in. Entries that agree in those two words may coexist.
//
// Thread-safety: none; the set belongs to the main thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct TOrderedEntry {
  std::uintptr_t mFirst = 0;
  std::uintptr_t mSecond = 0;
  std::uintptr_t mThird = 0;
};

void SInsertOrderedEntry(const TOrderedEntry& entry);
// Erases every entry equal to \p entry in its first and third words.
void SEraseOrderedEntries(const TOrderedEntry& entry);
std::size_t SCountOrderedEntries();

// SEraseOrderedEntries for later: calling it erases the entries then.
class TOrderedEntriesEraser {
public:
  explicit TOrderedEntriesEraser(const TOrderedEntry& entry) : mEntry(entry) {}
  void operator()() const { SEraseOrderedEntries(mEntry); }

private:
  TOrderedEntry mEntry;
};
