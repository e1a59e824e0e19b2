//===- quorvan/vesk_library/components/TByFileTypeLabelDbComponent.h -*- C++ -*-===//
//
// TByFileTypeLabelDbComponent: the by-file-type labels. Lists every visible
// file or folder below a library place whose file kind is in a mask (all
// samples, all clips, ...). A member of its file database; it keeps no
// state but its owner and registers its statements when the database
// opens.
//
// Thread-safety: as its database (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_COMPONENTS_TBYFILETYPELABELDBCOMPONENT_H
#define QUORVAN_VESK_LIBRARY_COMPONENTS_TBYFILETYPELABELDBCOMPONENT_H

#include "Kestos/object/TRefPtr.h"
#include "quorvan/vesk_library/FileDataColumns.h"
#include "quorvan/vesk_library/TFileData.h"
#include "quorvan/vesk_library/TNoopDatabaseComponent.h"

#include <cstdint>
#include <string_view>
#include <vector>

class TDbStatement;
class TFileDatabase;

// Registered by TByFileTypeLabelDbComponent, in registration order.

#define QUORVAN_BY_TYPE_COLUMNS "SELECT " QVN_FILE_DATA_COLUMNS("p", "1")

#define QUORVAN_BY_TYPE_LIBRARY_PLACE(place) place ".folder_kind IN (0, 6, 1, 4, 5, 7, 8, 9)"

#define QUORVAN_BY_TYPE_SHOWN " f.flags & 1 = 1 AND f.file_kind & :filekind <> 0"

// One row per library place above the file.
inline constexpr char KAllFilesOrFoldersForMaskFilteredQuery[] =
    QUORVAN_BY_TYPE_COLUMNS " FROM files AS f INNER JOIN search_aggregation AS sa"
                            " ON f.aggr_id = sa.rowid INNER JOIN ancestors AS a"
                            " ON a.file_id = f.file_id INNER JOIN places AS lp"
                            " ON lp.file_id = a.ancestor_id"
                            " LEFT JOIN places AS p ON p.file_id = f.place_id"
                            " WHERE sa.sys MATCH :pattern AND " QUORVAN_BY_TYPE_LIBRARY_PLACE(
                                "lp") " AND" QUORVAN_BY_TYPE_SHOWN;

inline constexpr char KAllFilesOrFoldersForMaskQuery[] = QUORVAN_BY_TYPE_COLUMNS QVN_FILE_DATA_FROM(
    "p") " WHERE" QUORVAN_BY_TYPE_SHOWN " AND EXISTS (SELECT 1 FROM ancestors AS a"
         " INNER JOIN places AS lp ON lp.file_id = a.ancestor_id"
         " WHERE a.file_id = f.file_id AND " QUORVAN_BY_TYPE_LIBRARY_PLACE("lp") ")";

#undef QUORVAN_BY_TYPE_COLUMNS
#undef QUORVAN_BY_TYPE_LIBRARY_PLACE
#undef QUORVAN_BY_TYPE_SHOWN

class TByFileTypeLabelDbComponent : public TNoopDatabaseComponent {
public:
  explicit TByFileTypeLabelDbComponent(TFileDatabase& owner);

  TFileDatabase& GetOwner() const { return *mOwner; }

  void RegisterStatements() override;

  /// The bound statement that GetFilesOrFoldersForMask reads; the mask
  /// loses the excluded file kinds first.
  TRefPtr<TDbStatement> PrepareMaskQuery(std::string_view searchTerm,
                                         std::uint32_t fileKindMask) const;
  /// With a usable term a file comes once per library place above it.
  std::vector<TFileData> GetFilesOrFoldersForMask(std::string_view searchTerm,
                                                  std::uint32_t fileKindMask) const;

private:
  TFileDatabase* mOwner;
};

#endif // QUORVAN_VESK_LIBRARY_COMPONENTS_TBYFILETYPELABELDBCOMPONENT_H
