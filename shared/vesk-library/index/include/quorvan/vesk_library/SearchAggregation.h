//===- quorvan/vesk_library/SearchAggregation.h - Derived row data -*- C++ -*-===//
//
// What a library row derives from its item's metadata: the device columns,
// the subtype, the mask that hides an item from browsing, and the two texts
// of its full-text search row ("sys": name, type and device words; "tags":
// descriptive words).
//
// Thread-safety: pure functions; the key sets they use are function-local
// statics built once and only read afterwards.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_SEARCHAGGREGATION_H
#define QUORVAN_VESK_LIBRARY_SEARCHAGGREGATION_H

#include "Kestos/text/TString.h"

#include "quorvan/vesk_library/Metadata.h"

#include <cstdint>
#include <optional>
#include <set>

struct TFileRowDeviceData {
  /// 1 instrument, 2 audio effect, 4 MIDI effect, 0 none.
  std::uint32_t mDeviceType = 0;
  /// The format bits of the device id (column device_arch).
  std::uint32_t mDeviceArch = 0;
  /// Empty when the item names no device.
  TString mDeviceId;
  /// ANDed into the flags of a written row; present for hidden items.
  std::optional<std::uint32_t> mFlagsMask;
  /// A four-character code, 0 when none.
  std::uint32_t mSubtype = 0;
};

/// All zero without metadata.
TFileRowDeviceData
SFileRowDeviceData(const std::optional<quorvan::vesk_library::Metadata>& metadata);

/// Appends " " and the value for every value of the keys in \p keys, keys in
/// ascending id order, integers in decimal. A valueless set throws
/// estd::bad_variant_access.
void SAppendMetadataValuesForKeys(TString& text,
                                  const std::optional<quorvan::vesk_library::Metadata>& metadata,
                                  const std::set<std::uint32_t>& keys);
/// The name, the short name when given (not null, not empty), then the
/// device words. Here and in the tags text a run of word bytes longer than
/// kMaxSearchWordBytes (SearchTokenizer.h) is cut there, as search terms
/// are: the tokenizer's output grows with the square of a run's length.
TString SBuildSearchSysText(const TString& name, const char* shortName,
                            const std::optional<quorvan::vesk_library::Metadata>& metadata);
/// Descriptive words; starts with a blank unless empty.
TString SBuildSearchTagsText(const std::optional<quorvan::vesk_library::Metadata>& metadata);

#endif // QUORVAN_VESK_LIBRARY_SEARCHAGGREGATION_H
