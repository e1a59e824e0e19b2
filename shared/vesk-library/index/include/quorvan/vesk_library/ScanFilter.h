//===- quorvan/vesk_library/ScanFilter.h - What the library indexes -*- C++ -*-//
//
// Decides whether a path may go into the library database: recycle bins,
// names beginning with "." or '<', the preset and project side folders,
// symbolic links and files of a type the library does not index stay out;
// inside a "Quorvan Folder Info" folder only its own side files go in. An
// existing item is judged by its components; a missing one by its text.
// A path decoded from a name on disk that a path cannot hold (not UTF-8,
// or holding a '\') stays out too: it names nothing, or another item. A
// scanner that walks folders can leave such entries out at once with
// quorvan::filesystem::path_round_trips. Never throws for any path text.
//
// Thread-safety: functions of the path and the disk state, any thread; the
// folders with left-out names that scans met, and the file-type registry
// (filled once), are kept under guards of their own.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_SCANFILTER_H
#define QUORVAN_VESK_LIBRARY_SCANFILTER_H

#include "Kestos/files/AFileTypes.h"
#include "Kestos/text/TString.h"
#include "quorvan/filesystem/Path.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace scan_filter_detail {
constexpr AFileTypes::TFileTypeSet fileTypeSet(std::initializer_list<std::uint32_t> numbers) {
  AFileTypes::TFileTypeSet set;
  for (const std::uint32_t n : numbers)
    set.mWords[n / 64] |= std::uint64_t(1) << (n % 64);
  return set;
}
} // namespace scan_filter_detail

/// The file types the library indexes.
inline constexpr AFileTypes::TFileTypeSet kScannableFileTypes = scan_filter_detail::fileTypeSet(
    {1,  2,  3,  4,  5,  6,  7,  8,  10, 11, 12, 13, 14, 15, 16, 17,
     22, 24, 25, 26, 27, 31, 32, 33, 34, 35, 36, 39, 40, 41, 42, 43,
     44, 45, 46, 47, 48, 49, 50, 51, 54, 56, 59, 60, 63, 67, 68, 70});
/// The types indexed inside a "Quorvan Folder Info" folder: 'pref', 'qzp-'
/// and 'xmp-'.
inline constexpr AFileTypes::TFileTypeSet kFolderInfoFileTypes =
    scan_filter_detail::fileTypeSet({10, 51, 67});

/// Whether the file-type number is in the set; numbers past 127 never are.
bool SFileTypeSetContains(const AFileTypes::TFileTypeSet& set, std::uint32_t fileType) noexcept;

/// Whether the path may be indexed. An existing item is judged by its
/// components; a missing one (it may have been deleted) by its text alone,
/// unless it was decoded from a name on disk that a path cannot hold: that
/// answers false. Such names cost one listing of their folder, and one
/// warning per folder gives their count and the first few (their bytes
/// escaped): again after the folder itself passed here, which a scan of it
/// does first, or after it changed. Any other status error answers false.
bool SIsScannablePath(const quorvan::filesystem::path& path);

/// The decision for an existing item given as the components of its path,
/// the root first ("C:\", or "/" on a path with a root directory only).
bool SIsScannableComponents(const std::vector<TString>& components, bool isFolder);

/// A drive root first and "$recycle.bin", "recycled" or "recycler" (any
/// case) second.
bool SIsInRecycleBin(const std::vector<TString>& components);

/// A name beginning with "." or '<', ".QuorvanPresetInfo" or "Quorvan
/// Project Info". '<' keeps out names equal to the virtual roots such as
/// "<keywords>", which the library finds by name.
bool SIsExcludedLibraryName(const TString& component);
/// The same rule for one element of a path.
bool SIsExcludedPathElement(const quorvan::filesystem::path& element);
/// Some name on the path is excluded; the root and "." elements are no
/// names.
bool SHasExcludedPathElement(const quorvan::filesystem::path& path);

/// Some component, or name on the path, is exactly "Quorvan Folder Info".
bool SHasFolderInfoComponent(const std::vector<TString>& components);
bool SPathHasFolderInfoElement(const quorvan::filesystem::path& path);

#endif // QUORVAN_VESK_LIBRARY_SCANFILTER_H
