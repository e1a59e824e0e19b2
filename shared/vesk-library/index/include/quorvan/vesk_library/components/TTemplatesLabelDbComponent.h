//===- quorvan/vesk_library/components/TTemplatesLabelDbComponent.h -*- C++ -*-===//
//
// TTemplatesLabelDbComponent: the templates label. Lists the song
// documents below templates folders ('tmpl') that are places or lie in
// one, shown or not. A member of its file database; it keeps no state but
// its owner and registers its statements when the database opens.
//
// Thread-safety: as its database (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_COMPONENTS_TTEMPLATESLABELDBCOMPONENT_H
#define QUORVAN_VESK_LIBRARY_COMPONENTS_TTEMPLATESLABELDBCOMPONENT_H

#include "Kestos/object/TRefPtr.h"
#include "quorvan/vesk_library/FileDataColumns.h"
#include "quorvan/vesk_library/TFileData.h"
#include "quorvan/vesk_library/TNoopDatabaseComponent.h"

#include <string_view>
#include <vector>

class TDbStatement;
class TFileDatabase;

// Registered by TTemplatesLabelDbComponent, in registration order. 'tmpl'
// is 1953329260, qvs- 1903588141.

#define QUORVAN_TEMPLATE_SONGS                                                                     \
  "WITH templ_folder_ids AS (SELECT file_id FROM files WHERE file_type = 1953329260)"              \
  " SELECT " QVN_FILE_DATA_COLUMNS("p", "1")                                                       \
      QVN_FILE_DATA_FROM("p") " WHERE f.file_type = 1903588141 AND f.file_id IN (SELECT "          \
                              "a.file_id FROM ancestors AS a"                                      \
                              " WHERE a.ancestor_id IN templ_folder_ids)"                          \
                              " AND (f.file_id IN (SELECT file_id FROM places) OR f.place_id IN "  \
                              "(SELECT file_id FROM places))"

inline constexpr char KAllSongsFromProjectTemplatesFilteredQuery[] = QUORVAN_TEMPLATE_SONGS
    " AND f.aggr_id IN (SELECT ROWID FROM search_aggregation WHERE sys MATCH :pattern )";
inline constexpr char KAllSongsFromProjectTemplatesQuery[] = QUORVAN_TEMPLATE_SONGS;

#undef QUORVAN_TEMPLATE_SONGS

class TTemplatesLabelDbComponent : public TNoopDatabaseComponent {
public:
  explicit TTemplatesLabelDbComponent(TFileDatabase& owner);

  TFileDatabase& GetOwner() const { return *mOwner; }

  void RegisterStatements() override;

  /// The bound statement that GetTemplateSongs reads.
  TRefPtr<TDbStatement> PrepareTemplateSongsQuery(std::string_view searchTerm) const;
  std::vector<TFileData> GetTemplateSongs(std::string_view searchTerm) const;

private:
  TFileDatabase* mOwner;
};

#endif // QUORVAN_VESK_LIBRARY_COMPONENTS_TTEMPLATESLABELDBCOMPONENT_H
