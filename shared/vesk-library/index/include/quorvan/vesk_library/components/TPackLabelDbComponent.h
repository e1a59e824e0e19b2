//===- quorvan/vesk_library/components/TPackLabelDbComponent.h - Database component -*- C++ -*-===//
//
// TPackLabelDbComponent: the pack label. Lists the content packs (available
// and unavailable packs below '<packs>', and the root folders of places of
// kind 0 or 6) with or without a search term and a hot-swap filter, and
// reads the two pack lists that the import and export component keeps in
// step with the installed packs. A member of its file database; it keeps
// no state but its owner and registers its statements when the database
// opens.
//
// Thread-safety: as its database (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_COMPONENTS_TPACKLABELDBCOMPONENT_H
#define QUORVAN_VESK_LIBRARY_COMPONENTS_TPACKLABELDBCOMPONENT_H

#include "Kestos/object/TRefPtr.h"
#include "Kestos/text/TString.h"
#include "quorvan/vesk_library/LabelPattern.h"
#include "quorvan/vesk_library/TFileData.h"
#include "quorvan/vesk_library/TNoopDatabaseComponent.h"

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <vector>

class TDbStatement;
class TFileDatabase;

// Registered by TPackLabelDbComponent, in registration order. Each selects
// per pack and metadata row: file_id, name, key, int_value, str_value,
// file_type, direct_match.

// The seven columns of pack row f with its metadata (md, mv).
#define QUORVAN_PACK_COLUMNS(directMatch)                                                          \
  "SELECT f.file_id AS file_id, f.name AS name, md.key AS key,"                                    \
  " (CASE WHEN metadatakeytype(md.key) = 'int' THEN md.value_id ELSE 0 END) AS int_value,"         \
  " (CASE WHEN metadatakeytype(md.key) = 'string' THEN mv.value ELSE '' END) AS str_value,"        \
  " f.file_type AS file_type, " directMatch " AS direct_match"                                     \
  " FROM files AS f LEFT JOIN metadata AS md ON md.file_id = f.file_id"                            \
  " LEFT JOIN metadata_values AS mv ON mv.id = md.value_id"

#define QUORVAN_PACK_BELOW_PACKS_ROOT(type)                                                        \
  " WHERE f.file_type = str2fourcc('" type "')"                                                    \
  " AND f.file_id IN (SELECT a.file_id FROM ancestors AS a"                                        \
  " INNER JOIN files AS r ON r.file_id = a.ancestor_id WHERE r.name = '<packs>')"

#define QUORVAN_PACK_PLACE_FOLDER                                                                  \
  " WHERE f.file_type = str2fourcc('lfld') AND f.flags & 2 = 2"                                    \
  " AND f.file_id IN (SELECT file_id FROM places WHERE folder_kind IN (0, 6))"

// A searchable row c of the place folder f.
#define QUORVAN_PACK_CONTENT_ROW                                                                   \
  " AND EXISTS (SELECT 1 FROM files AS c WHERE c.place_id = f.file_id AND c.flags & 2 = 2"

// The unary + keeps the planner from driving the pack rows from every
// match through idx_files_aggr_id; the few pack rows are checked instead.
#define QUORVAN_PACK_MATCHED(row)                                                                  \
  " AND +" row ".aggr_id IN (SELECT ROWID FROM search_aggregation WHERE sys MATCH :pattern )"

// A matched searchable row c of the place folder f, found from the matches
// so that the cost grows with them, not with the place's rows.
#define QUORVAN_PACK_MATCHED_CONTENT_ROW(condition)                                                \
  " AND f.file_id IN (SELECT c.place_id FROM files AS c WHERE c.flags & 2 = 2"                     \
  " AND c.aggr_id IN (SELECT ROWID FROM search_aggregation WHERE sys MATCH :pattern )" condition   \
  ")"

#define QUORVAN_PACK_NOT_DRUM_KIVET " AND c.device_id IS NOT 'device:quorvan:instr:RariRovezIzurid'"

// A pack found directly and through its content counts as a direct match.
#define QUORVAN_PACK_GROUPED(unionSql)                                                             \
  "SELECT file_id, name, key, int_value, str_value, file_type, max(direct_match) FROM (" unionSql  \
  ") GROUP BY file_id, name, key, int_value, str_value, file_type"

inline constexpr char KLoadAllAvailablePacksQuery[] =
    QUORVAN_PACK_COLUMNS("1") QUORVAN_PACK_BELOW_PACKS_ROOT("apck");

inline constexpr char KLoadAllPacksQuery[] = QUORVAN_PACK_COLUMNS("1")
    QUORVAN_PACK_BELOW_PACKS_ROOT("apck") " UNION ALL " QUORVAN_PACK_COLUMNS("1")
        QUORVAN_PACK_BELOW_PACKS_ROOT("upck") " UNION ALL " QUORVAN_PACK_COLUMNS("1")
            QUORVAN_PACK_PLACE_FOLDER;

inline constexpr char KLoadAllPacksQuery_FilterByFileTypeQuery[] = QUORVAN_PACK_GROUPED(
    QUORVAN_PACK_COLUMNS("0") QUORVAN_PACK_PLACE_FOLDER QUORVAN_PACK_CONTENT_ROW
    " AND c.file_kind & :filekind <> 0)");

inline constexpr char KLoadAllPacks_ChainInInstrumentHotswapQuery[] = QUORVAN_PACK_GROUPED(
    QUORVAN_PACK_COLUMNS("0") QUORVAN_PACK_PLACE_FOLDER QUORVAN_PACK_CONTENT_ROW
    " AND (c.device_type = :devicetype OR c.file_kind & :filekind <> 0)" QUORVAN_PACK_NOT_DRUM_KIVET
    ")");

inline constexpr char KLoadAllPacks_ChainInInstrumentSearchHotswapQuery[] = QUORVAN_PACK_GROUPED(
    QUORVAN_PACK_COLUMNS("0") QUORVAN_PACK_PLACE_FOLDER QUORVAN_PACK_MATCHED_CONTENT_ROW(
        " AND (c.device_type = :devicetype OR"
        " c.file_kind & :filekind <> 0)" QUORVAN_PACK_NOT_DRUM_KIVET));

inline constexpr char KLoadAllPacks_HotswapQuery[] = QUORVAN_PACK_GROUPED(QUORVAN_PACK_COLUMNS(
    "0") QUORVAN_PACK_PLACE_FOLDER QUORVAN_PACK_CONTENT_ROW " AND c.device_type = :devicetype)");

inline constexpr char KLoadAllPacks_InstrumentHotswapQuery[] = QUORVAN_PACK_GROUPED(
    QUORVAN_PACK_COLUMNS("0") QUORVAN_PACK_PLACE_FOLDER QUORVAN_PACK_CONTENT_ROW
    " AND (c.device_type = :devicetype OR c.file_kind & :filekind <> 0))");

inline constexpr char KLoadAllPacks_InstrumentSearchHotswapQuery[] = QUORVAN_PACK_GROUPED(
    QUORVAN_PACK_COLUMNS("0") QUORVAN_PACK_PLACE_FOLDER QUORVAN_PACK_MATCHED_CONTENT_ROW(
        " AND (c.device_type = :devicetype OR c.file_kind & :filekind <> 0)"));

inline constexpr char KLoadAllPacks_SearchAndFilterByFileTypeQuery[] = QUORVAN_PACK_GROUPED(
    QUORVAN_PACK_COLUMNS("0") QUORVAN_PACK_PLACE_FOLDER QUORVAN_PACK_MATCHED_CONTENT_ROW(
        " AND c.file_kind & :filekind <> 0"));

inline constexpr char KLoadAllPacks_SearchHotswapQuery[] = QUORVAN_PACK_GROUPED(
    QUORVAN_PACK_COLUMNS("0") QUORVAN_PACK_PLACE_FOLDER QUORVAN_PACK_MATCHED_CONTENT_ROW(
        " AND c.device_type = :devicetype"));

inline constexpr char KLoadAllPacks_SearchQuery[] = QUORVAN_PACK_GROUPED(
    QUORVAN_PACK_COLUMNS("1") QUORVAN_PACK_BELOW_PACKS_ROOT("apck") QUORVAN_PACK_MATCHED(
        "f") " UNION ALL " QUORVAN_PACK_COLUMNS("1") QUORVAN_PACK_BELOW_PACKS_ROOT("upck")
        QUORVAN_PACK_MATCHED("f") " UNION ALL " QUORVAN_PACK_COLUMNS("1")
            QUORVAN_PACK_PLACE_FOLDER QUORVAN_PACK_MATCHED("f") " UNION ALL " QUORVAN_PACK_COLUMNS(
                "0") QUORVAN_PACK_PLACE_FOLDER QUORVAN_PACK_MATCHED_CONTENT_ROW(""));

inline constexpr char KLoadAllUnavailablePacksQuery[] =
    QUORVAN_PACK_COLUMNS("1") QUORVAN_PACK_BELOW_PACKS_ROOT("upck");

#undef QUORVAN_PACK_COLUMNS
#undef QUORVAN_PACK_BELOW_PACKS_ROOT
#undef QUORVAN_PACK_PLACE_FOLDER
#undef QUORVAN_PACK_CONTENT_ROW
#undef QUORVAN_PACK_MATCHED
#undef QUORVAN_PACK_MATCHED_CONTENT_ROW
#undef QUORVAN_PACK_NOT_DRUM_KIVET
#undef QUORVAN_PACK_GROUPED

class TPackLabelDbComponent : public TNoopDatabaseComponent {
public:
  struct TNameHash {
    std::size_t operator()(const TString& name) const noexcept { return name.GetHash(); }
  };
  using TPacksByName = std::unordered_map<TString, TPackData, TNameHash>;

  explicit TPackLabelDbComponent(TFileDatabase& owner);

  TFileDatabase& GetOwner() const { return *mOwner; }

  void RegisterStatements() override;

  /// The pack statement chosen by \p filter and by whether \p searchTerm is
  /// usable, with its parameters bound.
  static TRefPtr<TDbStatement> PreparePacksQuery(const TFileDatabase& owner,
                                                 std::string_view searchTerm,
                                                 const THotSwapFilter& filter);
  static std::vector<TPackData> LoadPacks(const TFileDatabase& owner, std::string_view searchTerm,
                                          const THotSwapFilter& filter);
  /// The packs of the registered statement \p sql (one of this component's
  /// parameterless ones) by name; of two packs with one name the first stays.
  static TPacksByName SQueryToFileDataMap(const char* sql, const TFileDatabase& owner);

private:
  TFileDatabase* mOwner;
};

#endif // QUORVAN_VESK_LIBRARY_COMPONENTS_TPACKLABELDBCOMPONENT_H
