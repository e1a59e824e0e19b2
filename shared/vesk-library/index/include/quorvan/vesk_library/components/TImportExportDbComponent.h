//===- quorvan/vesk_library/components/TImportExportDbComponent.h -*- C++ -*-===//
//
// TImportExportDbComponent: import and export of colours and keywords.
// A member of its file database, called in the database's component order;
// it registers its statements, sets and clears colour bits, keeps the
// pending-export (flags 32) and pending re-import (flags 64) marks, lists
// what must be exported or re-imported, and syncs the pack rows with a list
// from outside. It holds no state between calls.
//
// Thread-safety: as its database (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_COMPONENTS_TIMPORTEXPORTDBCOMPONENT_H
#define QUORVAN_VESK_LIBRARY_COMPONENTS_TIMPORTEXPORTDBCOMPONENT_H

#include "quorvan/vesk_library/TFileData.h"
#include "quorvan/vesk_library/TNoopDatabaseComponent.h"

#include <cstdint>
#include <optional>
#include <vector>

class TFileDatabase;

// Export rows: file_id, parent_id, file_type, name, colors, keyword text,
// key. The plain arm gives '' and 0, the keyword arm one row per value.
#define QVN_EXPORT_KEYWORD_ROWS                                                                    \
  "SELECT f.file_id, f.parent_id, f.file_type, f.name, f.colors, mv.value, md.key"                 \
  "  FROM files AS f  JOIN metadata AS md ON md.file_id = f.file_id"                               \
  "  JOIN metadata_values AS mv ON mv.id = md.value_id"                                            \
  " WHERE md.key IN (metadatakeyid('keyword'), metadatakeyid('user-keyword'))"
#define QVN_EXPORT_PLAIN_ROWS                                                                      \
  "SELECT f.file_id, f.parent_id, f.file_type, f.name, f.colors, '', 0  FROM files AS f"

// In registration order.
inline constexpr char KFileWithColorExistsQuery[] =
    "SELECT 1 FROM files WHERE colors & :colormask <> 0 LIMIT 1";
inline constexpr char KGetAllFoldersNeedingReimportQuery[] =
    "SELECT file_id   FROM files  WHERE flags & 64 = 64";
inline constexpr char KGetAllNonExportedItemsQuery[] =
    QVN_EXPORT_PLAIN_ROWS " WHERE f.flags & 32 = 32"
                          " UNION " QVN_EXPORT_KEYWORD_ROWS "   AND f.flags & 32 = 32";
inline constexpr char KDescendantFilesWithColorsQuery[] =
    "SELECT f.file_id  FROM files AS f  JOIN ancestors AS a ON a.file_id = f.file_id"
    " WHERE a.ancestor_id = :placeid    AND f.colors <> 1";
inline constexpr char KGetNonFolderChildrenWithColorsQuery[] =
    "SELECT file_id  FROM files"
    " WHERE parent_id = :parentid    AND file_kind & 0x300 = 0    AND colors <> 1";
inline constexpr char KGetUserKeywordAssignedItemsForPlaceQuery[] =
    "SELECT a.file_id  FROM ancestors AS a"
    " WHERE a.ancestor_id = :placeid"
    "   AND EXISTS (SELECT 1 FROM metadata AS md"
    "                WHERE md.file_id = a.file_id AND md.key = str2fourcc('UKey'))";
inline constexpr char KGetNonFolderChildrenWithUserKeywordsQuery[] =
    "SELECT f.file_id  FROM files AS f  JOIN metadata AS md ON md.file_id = f.file_id"
    " WHERE f.parent_id = :parentid    AND f.file_kind & 0x300 = 0"
    "   AND md.key = str2fourcc('UKey')";
inline constexpr char KGetExportDataForFolderQuery[] = QVN_EXPORT_PLAIN_ROWS
    " WHERE f.parent_id = :parentid AND f.file_kind & 0x300 = 0"
    " UNION " QVN_EXPORT_KEYWORD_ROWS "   AND f.parent_id = :parentid AND f.file_kind & 0x300 = 0";
inline constexpr char KGetExportDataForPlaceQuery[] = QVN_EXPORT_PLAIN_ROWS
    " WHERE f.file_id IN (SELECT file_id FROM ancestors WHERE ancestor_id = :placeid)"
    " UNION " QVN_EXPORT_KEYWORD_ROWS
    "   AND f.file_id IN (SELECT file_id FROM ancestors WHERE ancestor_id = :placeid)";
inline constexpr char KGetExportableMetadataQuery[] =
    "SELECT mv.value, md.key  FROM metadata AS md"
    "  JOIN metadata_values AS mv ON mv.id = md.value_id"
    " WHERE md.file_id = :fileid"
    "   AND md.key IN (metadatakeyid('keyword'), metadatakeyid('user-keyword'))";
// The row in its place, the row as a place itself, the row as a plug-in
// ('plug', folder kind 10).
inline constexpr char KGetFileExportDataQuery[] =
    "SELECT f.file_id, f.parent_id, f.file_type, f.place_id, p.folder_kind, f.name, f.colors"
    "  FROM files AS f  JOIN places AS p ON p.file_id = f.place_id  WHERE f.file_id = :fileid"
    " UNION "
    "SELECT f.file_id, f.parent_id, f.file_type, f.file_id, p.folder_kind, f.name, f.colors"
    "  FROM files AS f  JOIN places AS p ON p.file_id = f.file_id  WHERE f.file_id = :fileid"
    " UNION "
    "SELECT f.file_id, f.parent_id, f.file_type, f.place_id, 10, f.name, f.colors"
    "  FROM files AS f  WHERE f.file_id = :fileid AND f.file_type = 1886156135";
inline constexpr char KResetColorForItemAndDescendantsStmt[] =
    "UPDATE files    SET colors = 1"
    "  WHERE file_id = :rootid     OR file_id IN (SELECT file_id FROM ancestors"
    " WHERE ancestor_id = :rootid)";
inline constexpr char KResetColorForItemAndNonFolderChildrenStmt[] =
    "UPDATE files    SET colors = 1  WHERE (parent_id = :folderid         OR file_id = :folderid)"
    "    AND file_kind <> 0x300 ";
inline constexpr char KResetPendingExportFlagStmt[] =
    "UPDATE files    SET flags = flags & ~32  WHERE file_id = :fileid";
inline constexpr char KResetPendingReimportFlagStmt[] =
    "UPDATE files    SET flags = flags & ~64  WHERE file_id = :fileid";
inline constexpr char KSetAllColorsAndPendingExportStmt[] =
    "UPDATE files    SET colors = :colors | 1,        flags = flags | 32  WHERE file_id = :fileid";
inline constexpr char KSetAllColorsStmt[] =
    "UPDATE files    SET colors = :colors | 1  WHERE file_id = :fileid";
inline constexpr char KSetColorAndPendingExportStmt[] =
    "UPDATE files    SET colors = colors | :colormask | 1,        flags = flags | 32"
    "  WHERE file_id = :fileid";
inline constexpr char KSetColorStmt[] =
    "UPDATE files    SET colors = colors | :colormask | 1  WHERE file_id = :fileid";
inline constexpr char KSetPendingExportFlagForColoredFileStmt[] =
    "UPDATE files    SET flags = flags | 32  WHERE colors <> 1    AND file_id = :fileid";
inline constexpr char KSetPendingReimportFlagForFolderStmt[] =
    "UPDATE files    SET flags = flags | 64  WHERE file_id = :fileid";
inline constexpr char KUnsetColorAndPendingExportStmt[] =
    "UPDATE files    SET colors = colors & ~:colormask | 1,        flags = flags | 32"
    "  WHERE file_id = :fileid";
inline constexpr char KUnsetColorStmt[] =
    "UPDATE files    SET colors = colors & ~:colormask | 1  WHERE file_id = :fileid";

#undef QVN_EXPORT_KEYWORD_ROWS
#undef QVN_EXPORT_PLAIN_ROWS

class TImportExportDbComponent : public TNoopDatabaseComponent {
public:
  explicit TImportExportDbComponent(TFileDatabase& owner);

  TFileDatabase& GetOwner() const { return *mOwner; }

  void RegisterStatements() override;

  // Both run in the caller's transaction; ids below 1 do nothing.
  // Flag 64: the folder's side data must be read again.
  void SetPendingReimportFlagForFolder(std::int32_t fileId);
  // Flag 32, only on a row that has colours.
  void SetPendingExportFlagForColoredFile(std::int32_t fileId);

  // Each in its own transaction. Colour writes keep bit 0 set.
  // Replaces the row's colours, flag 32 too when \p markPendingExport.
  void SetAllColors(std::int32_t fileId, std::uint32_t colors, bool markPendingExport);
  // Sets or clears bit (index mod 32) and marks the row for export. A
  // negative index is reported as a failed assertion and nothing is done.
  void SetColor(std::int32_t fileId, std::int32_t colorIndex, bool set);
  void ResetPendingExportFlag(const std::vector<std::int32_t>& fileIds);
  void ResetPendingReimportFlag(const std::vector<std::int32_t>& fileIds);
  // The folder itself and its children that are not folders.
  void ResetColorForItemAndNonFolderChildren(std::int32_t folderId);
  void ResetColorForItemAndDescendants(std::int32_t rootId);

  // Reads. A negative index is reported and answers false.
  bool FileWithColorExists(std::int32_t colorIndex);
  // Empty for an id below 1 or without a row.
  std::optional<TExportData> GetFileExportData(std::int32_t fileId);
  // Ids below 1 answer empty without a query.
  std::vector<TExportData> GetExportDataForFolder(std::int32_t parentId);
  std::vector<TExportData> GetExportDataForPlace(std::int32_t placeId);
  std::vector<TExportData> GetAllNonExportedItems();
  std::vector<std::int32_t> GetAllFoldersNeedingReimport();
  std::vector<std::int32_t> GetNonFolderChildrenWithColors(std::int32_t parentId);
  std::vector<std::int32_t> GetDescendantFilesWithColors(std::int32_t placeId);
  // A child comes once per user keyword.
  std::vector<std::int32_t> GetNonFolderChildrenWithUserKeywords(std::int32_t parentId);
  std::vector<std::int32_t> GetUserKeywordAssignedItemsForPlace(std::int32_t placeId);

  // Makes the packs that \p packsQuery (a registered pack-list query) yields
  // equal to \p packs in one transaction: equal packs are not written,
  // changed or new ones are (re)added, the rest removed. A stored URL that
  // cannot be parsed throws and rolls back.
  void SynchronizePacks(const char* packsQuery, const std::vector<TPackData>& packs);

private:
  TFileDatabase* mOwner;
};

#endif // QUORVAN_VESK_LIBRARY_COMPONENTS_TIMPORTEXPORTDBCOMPONENT_H
