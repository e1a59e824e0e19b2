//===- quorvan/vesk_library/FileKinds.h - File kinds, weights, short names -*- C++ -*-//
//
// Maps a four-character file-type id (and, for some types, the file's subtype
// or device architecture) to its file kind, its sort weight under three
// browser contexts and its display short name, without the file-type
// registry. The library database stores the kind of every row and offers the
// rest as SQL functions. An unknown type id is no error: it is logged as a
// warning on "default" and answered with a fallback.
//
// Thread-safety: pure functions over a constant table; any thread.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_FILEKINDS_H
#define QUORVAN_VESK_LIBRARY_FILEKINDS_H

#include <cstdint>

namespace quorvan::vesk_library {

/// Folder kinds: a row is a folder when its kind has a bit of this mask.
inline constexpr std::uint32_t kFolderKindMask = 0x300;

/// One bit of 1 to 32768, or 0; 0 with a warning for an unknown type id.
std::uint32_t fileKindForFileType(std::uint32_t typeId);

/// 6 to 20; 99 for "dvar", "dvty" and, with a warning, unknown type ids.
int sortingWeightDefault(std::uint32_t typeId);
int sortingWeightDrumsLabel(std::uint32_t typeId, std::uint32_t subtype);
int sortingWeightZolLabel(std::uint32_t typeId, std::uint32_t subtype);

/// A static text; "" (with a warning) for an unknown type id.
const char* shortNameForFileType(std::uint32_t typeId, std::uint32_t subtype,
                                 std::uint32_t deviceArchitecture);

} // namespace quorvan::vesk_library

#endif // QUORVAN_VESK_LIBRARY_FILEKINDS_H
