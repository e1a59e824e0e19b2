//===- quorvan/vesk_library/components/TMatchFilesDbComponent.h -*- C++ -*-===//
//
// TMatchFilesDbComponent: the children of a browser folder under the
// browser's search term and hot-swap filter. Under a filter a child folder
// is listed only when something below it fits. A member of its file
// database; it keeps no state but its owner and registers its statements
// when the database opens.
//
// Thread-safety: as its database (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_COMPONENTS_TMATCHFILESDBCOMPONENT_H
#define QUORVAN_VESK_LIBRARY_COMPONENTS_TMATCHFILESDBCOMPONENT_H

#include "Kestos/object/TRefPtr.h"
#include "quorvan/vesk_library/FileDataColumns.h"
#include "quorvan/vesk_library/LabelPattern.h"
#include "quorvan/vesk_library/TFileData.h"
#include "quorvan/vesk_library/TNoopDatabaseComponent.h"

#include <cstdint>
#include <string_view>
#include <vector>

class TDbStatement;
class TFileDatabase;

// Registered by TMatchFilesDbComponent, in registration order. Each selects
// the browser columns of the children f of :fileid that are searchable
// (flags & 2); a search statement groups its arms so that a child found
// directly and through its content counts as a direct match.

#define QUORVAN_MATCH_COLUMNS(directMatch)                                                         \
  "SELECT " QVN_FILE_DATA_COLUMNS("p", directMatch)                                                \
      QVN_FILE_DATA_FROM("p") " WHERE f.parent_id = :fileid AND f.flags & 2 = 2"

#define QUORVAN_MATCH_MATCHED(row)                                                                 \
  " " row ".aggr_id IN (SELECT ROWID FROM search_aggregation WHERE sys MATCH :searchstring )"

#define QUORVAN_MATCH_PARENT_MATCHED(row)                                                          \
  " EXISTS (SELECT 1 FROM files AS mp WHERE mp.file_id = " row                                     \
  ".parent_id AND" QUORVAN_MATCH_MATCHED("mp") ")"

#define QUORVAN_MATCH_OF_KINDS(row) " " row ".file_kind & :filekind <> 0"

#define QUORVAN_MATCH_FOLDER(row) " " row ".file_kind & 0x300 <> 0"

#define QUORVAN_MATCH_SEARCHABLE(row) " " row ".flags & 2 = 2"

// A row below \p row (aliases \p link in ancestors, \p below in files) for
// which \p condition holds.
#define QUORVAN_MATCH_BELOW(row, link, below, condition)                                           \
  " EXISTS (SELECT 1 FROM ancestors AS " link " INDEXED BY ancestors_ancestor_id"                  \
  " INNER JOIN files AS " below " ON " below ".file_id = " link ".file_id WHERE " link             \
  ".ancestor_id = " row ".file_id AND" condition ")"

// The 'device-type' text of \p row is :devicetype: by value id in the
// plain statements, through the joined value in the search statements.
#define QUORVAN_MATCH_HAS_DEVICE_TYPE_ID(row)                                                      \
  " EXISTS (SELECT 1 FROM metadata AS tm WHERE tm.file_id = " row ".file_id"                       \
  " AND tm.key = metadatakeyid('device-type')"                                                     \
  " AND tm.value_id IN (SELECT id FROM metadata_values WHERE value = :devicetype))"

#define QUORVAN_MATCH_HAS_DEVICE_TYPE(row)                                                         \
  " EXISTS (SELECT 1 FROM metadata AS tm INNER JOIN metadata_values AS tv ON tv.id = tm.value_id"  \
  " WHERE tm.file_id = " row ".file_id AND tm.key = metadatakeyid('device-type')"                  \
  " AND tv.value = :devicetype)"

// Neither a Drum Kivet by its 'type' nor a folder of the Drum Kivet device.
// Written over the joined value: a value stored nowhere excludes nothing.
#define QUORVAN_MATCH_NOT_DRUM_KIVET(row)                                                          \
  " NOT EXISTS (SELECT 1 FROM metadata AS km INNER JOIN metadata_values AS kv"                     \
  " ON kv.id = km.value_id WHERE km.file_id = " row ".file_id"                                     \
  " AND ((km.key = metadatakeyid('type') AND kv.value = 'Drum Kivet')"                             \
  " OR (km.key = metadatakeyid('device-folder')"                                                   \
  " AND kv.value = 'device:quorvan:instr:RariRovezIzurid')))"

#define QUORVAN_MATCH_INSTRUMENT_ID(row)                                                           \
  " (" QUORVAN_MATCH_HAS_DEVICE_TYPE_ID(row) " OR" QUORVAN_MATCH_OF_KINDS(row) ")"

#define QUORVAN_MATCH_INSTRUMENT(row)                                                              \
  " (" QUORVAN_MATCH_HAS_DEVICE_TYPE(row) " OR" QUORVAN_MATCH_OF_KINDS(row) ")"

#define QUORVAN_MATCH_CHAIN_IN_ID(row)                                                             \
  QUORVAN_MATCH_INSTRUMENT_ID(row) " AND" QUORVAN_MATCH_NOT_DRUM_KIVET(row)

#define QUORVAN_MATCH_CHAIN_IN(row)                                                                \
  QUORVAN_MATCH_INSTRUMENT(row) " AND" QUORVAN_MATCH_NOT_DRUM_KIVET(row)

// A searchable row d below f for which \p condition holds.
#define QUORVAN_MATCH_SEARCHABLE_BELOW(condition)                                                  \
  QUORVAN_MATCH_BELOW("f", "a", "d", QUORVAN_MATCH_SEARCHABLE("d") " AND" condition)

// Each child once; the direct arm of a search statement first.
#define QUORVAN_MATCH_DIRECT(condition) QUORVAN_MATCH_COLUMNS("1") " AND" condition
#define QUORVAN_MATCH_INDIRECT(condition) QUORVAN_MATCH_COLUMNS("0") " AND" condition
#define QUORVAN_MATCH_UNION(direct, indirect)                                                      \
  QVN_FILE_DATA_GROUPED(QUORVAN_MATCH_DIRECT(direct) " UNION ALL " QUORVAN_MATCH_INDIRECT(indirect))

// A searchable row below that fits and is matched, or whose parent is.
#define QUORVAN_MATCH_FITS_BELOW_MATCHED(fits)                                                     \
  QUORVAN_MATCH_SEARCHABLE_BELOW(                                                                  \
      fits " AND (" QUORVAN_MATCH_MATCHED("d") " OR" QUORVAN_MATCH_PARENT_MATCHED("d") ")")

inline constexpr char KAllChildrenHotSwapByDeviceTypeAndSearchQuery[] = QUORVAN_MATCH_UNION(
    QUORVAN_MATCH_MATCHED("f") " AND (" QUORVAN_MATCH_HAS_DEVICE_TYPE(
        "f") " OR" QUORVAN_MATCH_SEARCHABLE_BELOW(QUORVAN_MATCH_HAS_DEVICE_TYPE("d")) ")",
    QUORVAN_MATCH_FITS_BELOW_MATCHED(QUORVAN_MATCH_HAS_DEVICE_TYPE("d")));

inline constexpr char KAllChildrenHotSwapByDeviceTypeQuery[] =
    QUORVAN_MATCH_DIRECT(" (" QUORVAN_MATCH_HAS_DEVICE_TYPE_ID(
        "f") " OR" QUORVAN_MATCH_SEARCHABLE_BELOW(QUORVAN_MATCH_HAS_DEVICE_TYPE_ID("d")) ")");

#define QUORVAN_MATCH_MATCHED_OF_KINDS(row)                                                        \
  QUORVAN_MATCH_MATCHED(row) " AND" QUORVAN_MATCH_OF_KINDS(row)
#define QUORVAN_MATCH_MATCHED_FOLDER(row)                                                          \
  QUORVAN_MATCH_MATCHED(row) " AND" QUORVAN_MATCH_FOLDER(row)

// A matched folder d below f with a searchable row e of the kinds below it.
#define QUORVAN_MATCH_KINDS_IN_MATCHED_FOLDER_BELOW                                                \
  QUORVAN_MATCH_BELOW(                                                                             \
      "f", "a", "d",                                                                               \
      QUORVAN_MATCH_MATCHED_FOLDER("d") " AND" QUORVAN_MATCH_BELOW(                                \
          "d", "a2", "e", QUORVAN_MATCH_SEARCHABLE("e") " AND e.file_kind & :filekind <> 0"))

// Matched folders count directly when something below is of the kinds.
#define QUORVAN_MATCH_FOLDER_ARM                                                                   \
  QUORVAN_MATCH_DIRECT(QUORVAN_MATCH_MATCHED_FOLDER("f") " AND" QUORVAN_MATCH_SEARCHABLE_BELOW(    \
      QUORVAN_MATCH_OF_KINDS("d")))
#define QUORVAN_MATCH_CONTENT_ARM                                                                  \
  QUORVAN_MATCH_INDIRECT(" (" QUORVAN_MATCH_SEARCHABLE_BELOW(                                      \
      QUORVAN_MATCH_MATCHED_OF_KINDS("d")) " OR" QUORVAN_MATCH_KINDS_IN_MATCHED_FOLDER_BELOW ")")

inline constexpr char KAllChildrenHotSwapByFileTypeAndSearchQuery[] =
    QVN_FILE_DATA_GROUPED(QUORVAN_MATCH_DIRECT(QUORVAN_MATCH_MATCHED_OF_KINDS(
        "f")) " UNION ALL " QUORVAN_MATCH_FOLDER_ARM " UNION ALL " QUORVAN_MATCH_CONTENT_ARM);

inline constexpr char KAllChildrenHotSwapByFileTypeQuery[] =
    QUORVAN_MATCH_DIRECT(" (" QUORVAN_MATCH_OF_KINDS("f") " OR" QUORVAN_MATCH_SEARCHABLE_BELOW(
        QUORVAN_MATCH_OF_KINDS("d")) ")");

inline constexpr char KAllChildrenHotSwapChainInKivetAndSearchQuery[] = QUORVAN_MATCH_UNION(
    QUORVAN_MATCH_MATCHED("f") " AND" QUORVAN_MATCH_CHAIN_IN("f"),
    QUORVAN_MATCH_SEARCHABLE_BELOW(QUORVAN_MATCH_MATCHED("d") " AND" QUORVAN_MATCH_CHAIN_IN("d")));

inline constexpr char KAllChildrenHotSwapChainInKivetQuery[] =
    QUORVAN_MATCH_DIRECT(" ((" QUORVAN_MATCH_CHAIN_IN_ID("f") ") OR" QUORVAN_MATCH_SEARCHABLE_BELOW(
        QUORVAN_MATCH_CHAIN_IN_ID("d")) ")");

inline constexpr char KAllChildrenHotSwapInstrumentAndSearchQuery[] = QUORVAN_MATCH_UNION(
    QUORVAN_MATCH_MATCHED("f") " AND (" QUORVAN_MATCH_INSTRUMENT(
        "f") " OR" QUORVAN_MATCH_SEARCHABLE_BELOW(QUORVAN_MATCH_INSTRUMENT("d")) ")",
    QUORVAN_MATCH_FITS_BELOW_MATCHED(QUORVAN_MATCH_INSTRUMENT("d")));

inline constexpr char KAllChildrenHotSwapInstrumentQuery[] =
    QUORVAN_MATCH_DIRECT(" (" QUORVAN_MATCH_INSTRUMENT_ID("f") " OR" QUORVAN_MATCH_SEARCHABLE_BELOW(
        QUORVAN_MATCH_INSTRUMENT_ID("d")) ")");

inline constexpr char KAllChildrenSearchQuery[] = QUORVAN_MATCH_UNION(
    QUORVAN_MATCH_MATCHED("f") " AND" QUORVAN_MATCH_OF_KINDS("f"),
    QUORVAN_MATCH_SEARCHABLE_BELOW(QUORVAN_MATCH_MATCHED("d") " AND" QUORVAN_MATCH_OF_KINDS("d")));

inline constexpr char KAllChildrenWithFileDataQuery[] =
    QUORVAN_MATCH_DIRECT(QUORVAN_MATCH_OF_KINDS("f"));

#undef QUORVAN_MATCH_COLUMNS
#undef QUORVAN_MATCH_MATCHED
#undef QUORVAN_MATCH_PARENT_MATCHED
#undef QUORVAN_MATCH_OF_KINDS
#undef QUORVAN_MATCH_FOLDER
#undef QUORVAN_MATCH_SEARCHABLE
#undef QUORVAN_MATCH_BELOW
#undef QUORVAN_MATCH_HAS_DEVICE_TYPE_ID
#undef QUORVAN_MATCH_HAS_DEVICE_TYPE
#undef QUORVAN_MATCH_NOT_DRUM_KIVET
#undef QUORVAN_MATCH_INSTRUMENT_ID
#undef QUORVAN_MATCH_INSTRUMENT
#undef QUORVAN_MATCH_CHAIN_IN_ID
#undef QUORVAN_MATCH_CHAIN_IN
#undef QUORVAN_MATCH_SEARCHABLE_BELOW
#undef QUORVAN_MATCH_DIRECT
#undef QUORVAN_MATCH_INDIRECT
#undef QUORVAN_MATCH_UNION
#undef QUORVAN_MATCH_FITS_BELOW_MATCHED
#undef QUORVAN_MATCH_MATCHED_OF_KINDS
#undef QUORVAN_MATCH_MATCHED_FOLDER
#undef QUORVAN_MATCH_KINDS_IN_MATCHED_FOLDER_BELOW
#undef QUORVAN_MATCH_FOLDER_ARM
#undef QUORVAN_MATCH_CONTENT_ARM

class TMatchFilesDbComponent : public TNoopDatabaseComponent {
public:
  explicit TMatchFilesDbComponent(TFileDatabase& owner);

  TFileDatabase& GetOwner() const { return *mOwner; }

  void RegisterStatements() override;

  /// The searchable children of \p fileId (0: the top-level rows) that fit
  /// \p filter and, when usable, \p searchTerm.
  std::vector<TFileData> GetChildren(std::uint32_t fileId, std::string_view searchTerm,
                                     const THotSwapFilter& filter) const;
  /// The plain statement for \p filter, bound; null for a target kind above 3.
  static TRefPtr<TDbStatement> PrepareHotSwapQuery(const TFileDatabase& owner, std::uint32_t fileId,
                                                   const THotSwapFilter& filter);
  /// The search statement for \p filter with \p searchTerm, bound; null for a
  /// target kind above 3.
  static TRefPtr<TDbStatement> PrepareHotSwapSearchQuery(const TFileDatabase& owner,
                                                         std::uint32_t fileId,
                                                         std::string_view searchTerm,
                                                         const THotSwapFilter& filter);

private:
  TFileDatabase* mOwner;
};

#endif // QUORVAN_VESK_LIBRARY_COMPONENTS_TMATCHFILESDBCOMPONENT_H
