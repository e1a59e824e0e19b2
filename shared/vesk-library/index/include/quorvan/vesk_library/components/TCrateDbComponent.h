//===- quorvan/vesk_library/components/TCrateDbComponent.h - Database component -*- C++ -*-===//
//
// TCrateDbComponent: the grandchildren of a browser folder under the
// browser's search term and hot-swap filter. A member of its file
// database; it keeps no state but its owner and registers its statements
// when the database opens.
//
// Thread-safety: as its database (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_COMPONENTS_TCRATEDBCOMPONENT_H
#define QUORVAN_VESK_LIBRARY_COMPONENTS_TCRATEDBCOMPONENT_H

#include "quorvan/vesk_library/FileDataColumns.h"
#include "quorvan/vesk_library/LabelPattern.h"
#include "quorvan/vesk_library/TFileData.h"
#include "quorvan/vesk_library/TNoopDatabaseComponent.h"

#include <cstdint>
#include <string_view>
#include <vector>

class TFileDatabase;

// Registered by TCrateDbComponent, in registration order. Each selects the
// browser columns of the searchable (flags & 2) grandchildren f of
// :grandparentid.

#define QUORVAN_CRATE_COLUMNS(directMatch)                                                         \
  "SELECT " QVN_FILE_DATA_COLUMNS("p", directMatch) QVN_FILE_DATA_FROM(                            \
      "p") " WHERE f.parent_id IN (SELECT file_id FROM files WHERE parent_id = :grandparentid)"    \
           " AND f.flags & 2 = 2"

#define QUORVAN_CRATE_OF_KINDS(row) " " row ".file_kind & :filekind <> 0"

#define QUORVAN_CRATE_BELOW_F(condition)                                                           \
  " EXISTS (SELECT 1 FROM ancestors AS a INDEXED BY ancestors_ancestor_id"                         \
  " INNER JOIN files AS d ON d.file_id = a.file_id WHERE a.ancestor_id = f.file_id AND" condition  \
  ")"

inline constexpr char KAllGrandChildrenHotSwapQuery[] =
    QUORVAN_CRATE_COLUMNS("1") " AND (" QUORVAN_CRATE_OF_KINDS("f") " OR" QUORVAN_CRATE_BELOW_F(
        QUORVAN_CRATE_OF_KINDS("d")) ")";

#define QUORVAN_CRATE_MATCHED(row)                                                                 \
  " " row ".aggr_id IN (SELECT ROWID FROM search_aggregation WHERE sys MATCH :searchstring )"
#define QUORVAN_CRATE_MATCHED_OF_KINDS(row)                                                        \
  QUORVAN_CRATE_MATCHED(row) " AND" QUORVAN_CRATE_OF_KINDS(row)
#define QUORVAN_CRATE_FOLDER_ARM                                                                   \
  QUORVAN_CRATE_COLUMNS("0")                                                                       \
  " AND f.file_kind & 0x300 <> 0 AND" QUORVAN_CRATE_BELOW_F(QUORVAN_CRATE_MATCHED_OF_KINDS("d"))

// A grandchild folder found through its content is not a direct match.
inline constexpr char KAllGrandChildrenSearchQuery[] = QVN_FILE_DATA_GROUPED(QUORVAN_CRATE_COLUMNS(
    "1") " AND" QUORVAN_CRATE_MATCHED_OF_KINDS("f") " UNION ALL " QUORVAN_CRATE_FOLDER_ARM);

inline constexpr char KAllGrandChildrenWithFileDataQuery[] =
    QUORVAN_CRATE_COLUMNS("1") " AND" QUORVAN_CRATE_OF_KINDS("f");

#undef QUORVAN_CRATE_COLUMNS
#undef QUORVAN_CRATE_OF_KINDS
#undef QUORVAN_CRATE_BELOW_F
#undef QUORVAN_CRATE_MATCHED
#undef QUORVAN_CRATE_MATCHED_OF_KINDS
#undef QUORVAN_CRATE_FOLDER_ARM

class TCrateDbComponent : public TNoopDatabaseComponent {
public:
  explicit TCrateDbComponent(TFileDatabase& owner);

  TFileDatabase& GetOwner() const { return *mOwner; }

  void RegisterStatements() override;

  /// The searchable grandchildren of \p grandparentId that fit \p filter
  /// and, when usable, \p searchTerm. Empty without a query for an id below
  /// 1, and for a filter that is neither target kind 2 nor device type 1.
  std::vector<TFileData> GetGrandChildren(std::int32_t grandparentId, std::string_view searchTerm,
                                          const THotSwapFilter& filter) const;

private:
  TFileDatabase* mOwner;
};

#endif // QUORVAN_VESK_LIBRARY_COMPONENTS_TCRATEDBCOMPONENT_H
