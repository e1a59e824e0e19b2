//===- quorvan/vesk_library/LabelPattern.h - What label components share -*- C++ -*-===//
//
// The pieces every label component uses: the browser's hot-swap filter,
// the mask of all file kinds, and the full-text expression made from the
// user's search term. Whether a term is worth searching for at all is
// SIsSearchTermUsable's to decide, on the term as the user gave it; masks
// pass through SApplyExcludedFileKinds before they are bound.
//
// Thread-safety: plain values and pure functions.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_LABELPATTERN_H
#define QUORVAN_VESK_LIBRARY_LABELPATTERN_H

#include "quorvan/vesk_library/DeviceCategories.h"
#include "quorvan/vesk_library/filedb/LibrarySqlFunctions.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/// The browser's filter while a hot-swap target is active.
struct THotSwapFilter {
  /// 0 to 3.
  std::uint32_t mTargetKind = 0;
  /// 0 none, 1 instrument, 2 audio effect, 4 MIDI effect.
  std::uint32_t mDeviceType = 0;
  /// Bits as in the file_kind column.
  std::uint32_t mFileKindMask = 0;

  bool IsEmpty() const { return mTargetKind == 0 && mDeviceType == 0; }
};

/// Every file-kind bit.
inline constexpr std::uint32_t kAllFileKinds = 0x7FFF;

/// The most words of a search term that its expression keeps. A search box
/// holds a few words; 64 is far more than anyone types and far below the
/// 4,096 phrases at which FTS4 refuses an expression.
inline constexpr std::size_t kMaxSearchTermWords = 64;

/// The most bytes of words that an expression keeps. A word's tokens grow
/// with the square of its length (a piece and the rest of the word for each
/// piece) and FTS4 looks each of them up: 512 bytes, two of the longest
/// words or some eighty ordinary ones, keep the dearest search short.
inline constexpr std::size_t kMaxSearchTermBytes = 512;

/// The MATCH expression for a user's search term: each word (separated by
/// blanks and control bytes) becomes one quoted phrase in which '"' and '^'
/// are blanks (the search text splits words there too, so the words around
/// them stay adjacent), a trailing '*' stays the prefix mark (written as the
/// phrase's last character, where FTS4 reads it), phrases are joined by
/// blanks. Operators, parentheses and column filters in the term are thus
/// plain words. A word without a byte that the tokenizer keeps is left out.
/// A word longer than kMaxSearchWordBytes keeps, from its first word byte,
/// the runs that fit, or its first run cut where the search text's runs are
/// cut; words are kept while there are at most kMaxSearchTermWords of them
/// and kMaxSearchTermBytes of their phrases. Empty when no word is left; the
/// empty expression matches nothing.
std::string SMatchExpressionForSearchTerm(std::string_view term);

#endif // QUORVAN_VESK_LIBRARY_LABELPATTERN_H
