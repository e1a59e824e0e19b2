//===- quorvan/vesk_library/FileDbStatements.h - File db statements -*- C++ -*-===//
//
// The named statements of the file database. Each SQL text is one array
// constant: registration and every use share it, and the statement registry
// finds a statement by the constant's address, never by its text.
// kFileDatabaseStatements lists them in registration order. Parameters appear
// in each text in the order its callers list them.
//
// Thread-safety: constants only.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_FILEDBSTATEMENTS_H
#define QUORVAN_VESK_LIBRARY_FILEDBSTATEMENTS_H

#include "quorvan/database/TDbStatementRegistry.h"
#include "quorvan/vesk_library/FileDataColumns.h"

#include <array>

// Fragments shared by several texts; undefined at the end of this header.

// The place of a row under the parent P: 0 under no parent, the parent when
// it is a place, else the parent's place.
#define QVN_FILEDB_PLACE_UNDER(P)                                                                  \
  "(CASE  WHEN " P " = 0 THEN 0               WHEN " P " IN (SELECT file_id FROM places) THEN " P  \
  "               ELSE (SELECT place_id FROM files AS parent WHERE parent.file_id = " P ") END)"

// The row P and every row below it.
#define QVN_FILEDB_TREE_OF(P)                                                                      \
  "(file_id = " P " OR file_id IN (SELECT file_id FROM ancestors WHERE ancestor_id = " P "))"

// Every folder named 'Quorvan Folder Info' and every row below one.
#define QVN_FILEDB_FOLDER_INFO_TREES                                                               \
  "(SELECT qfi.file_id FROM files AS qfi"                                                          \
  " WHERE qfi.name = 'Quorvan Folder Info' AND (qfi.file_kind & 0x300) <> 0"                       \
  " UNION SELECT qa.file_id FROM ancestors AS qa INNER JOIN files AS qfi"                          \
  " ON qfi.file_id = qa.ancestor_id"                                                               \
  " WHERE qfi.name = 'Quorvan Folder Info' AND (qfi.file_kind & 0x300) <> 0)"

// Two key ids, in parentheses for use after IN. The registered SQL function metadatakeyid turns
// the names into ids on every run, so a connection without it cannot prepare any statement that
// uses this fragment.
#define QVN_FILEDB_DEVICE_FOLDER_KEYS                                                              \
  "(metadatakeyid('device-folder'), metadatakeyid('device-folder-equivalent'))"

// Device ids of the patching-product devices ('qzp-' rows with product ids)
// that do not list :productid among their product ids.
#define QVN_FILEDB_FOREIGN_PRODUCT_DEVICE_IDS                                                      \
  "(SELECT dev.device_id FROM files AS dev WHERE dev.file_type = 1903849517"                       \
  " AND dev.file_id IN (SELECT file_id FROM metadata"                                              \
  " WHERE key = metadatakeyid('patch-product-ids'))"                                               \
  " AND dev.file_id NOT IN (SELECT file_id FROM metadata"                                          \
  " WHERE key = metadatakeyid('patch-product-ids') AND value_id = :productid))"

// The columns of a browser row (TFileData), from "files AS f".
#define QVN_FILEDB_FILE_DATA_FROM "SELECT " QVN_FILE_DATA_COLUMNS("p", "1") QVN_FILE_DATA_FROM("p")

// The rescan columns after file_id: the folder-info date is the mod_date of
// 'Properties.cfg' in the row's child 'Quorvan Folder Info', else 0. CROSS
// JOIN keeps the child first: many folders hold a 'Properties.cfg'.
#define QVN_FILEDB_RESCAN_DATES_FLAGS                                                              \
  " f.md_version, f.scanner_version, f.fe_version,"                                                \
  " COALESCE((SELECT pc.mod_date FROM files AS qfi CROSS JOIN files AS pc"                         \
  " ON pc.parent_id = qfi.file_id WHERE qfi.parent_id = f.file_id"                                 \
  " AND qfi.name = 'Quorvan Folder Info' AND pc.name = 'Properties.cfg' LIMIT 1), 0),"             \
  " f.flags, f.colors FROM files AS f"

// Only the direct children of :fileid. The ancestors queries below reach every level.
inline constexpr char KAllChildrenQuery[] = "SELECT file_id FROM files WHERE parent_id = :fileid";

// Reaches every row below :ancestorid through its pairs in ancestors. Unlike QVN_FILEDB_TREE_OF,
// the join returns only rows that have a pair naming :ancestorid, so the ancestor itself is not
// included. The six columns match KGetFileQuery.
inline constexpr char KAllDescendantFilesQuery[] =
    "SELECT f.file_id, f.parent_id, f.file_type, f.mod_date, f.file_size, f.name"
    " FROM files AS f INNER JOIN ancestors AS a ON a.file_id = f.file_id"
    " WHERE a.ancestor_id = :ancestorid";

// The same set of rows as KAllDescendantFilesQuery, ids only.
inline constexpr char KAllDescendantIdsQuery[] =
    "SELECT file_id FROM ancestors WHERE ancestor_id = :ancestorid";

// The ancestors of a row, so that a new row below it is linked pair by pair.
inline constexpr char KAncestorIdsOfFileQuery[] =
    "SELECT ancestor_id FROM ancestors WHERE file_id = :fileid";

// keyw_id is the file_id of a keyword row, one of the rows below '<keywords>' that
// KDeleteUnreferencedKeywordsStmt prunes.
inline constexpr char KAssignKeywordToFileStmt[] =
    "INSERT INTO keywords (file_id, keyw_id) VALUES (:fileid, :keywid)";

// Collects the string values of the two device-id keys of :fileid into devices. OR IGNORE turns a
// value that a constraint rejects into a no-op instead of an error. This must run before
// KCopyFileDeviceReferencesFromMetadataIntoFileDevicesForFileIdStmt, whose join finds only device
// rows that already exist.
inline constexpr char KCopyDeviceIdsFromMetadataIntoDevicesForFileIdStmt[] =
    "INSERT OR IGNORE INTO devices (dev_identifier)"
    " SELECT mv.value FROM metadata AS md INNER JOIN metadata_values AS mv ON mv.id = md.value_id"
    " WHERE md.file_id = :fileid"
    " AND md.key IN (metadatakeyid('cont-device-id'), metadatakeyid('device-id'))";

// Gives :newfileid a copy of every fe_values row of :fileid.
inline constexpr char KCopyFeValuesStmt[] =
    "INSERT INTO fe_values (file_id, data, hash)"
    " SELECT :newfileid, data, hash FROM fe_values WHERE file_id = :fileid";

// Links :fileid to each devices row whose dev_identifier equals one of its device-id values.
// Earlier links are left in place; KDeleteAllFileDevicesForFileStmt removes them.
inline constexpr char KCopyFileDeviceReferencesFromMetadataIntoFileDevicesForFileIdStmt[] =
    "INSERT INTO file_devices (file_id, devices_id)"
    " SELECT md.file_id, d.id FROM metadata AS md"
    " INNER JOIN metadata_values AS mv ON mv.id = md.value_id"
    " INNER JOIN devices AS d ON d.dev_identifier = mv.value"
    " WHERE md.file_id = :fileid"
    " AND md.key IN (metadatakeyid('cont-device-id'), metadatakeyid('device-id'))";

// Copies the row :fileid under :newparentid and works out place_id from the new parent. flags,
// use_count, colors, edit data and aggr_id are not listed, so they take what the schema gives new
// rows. Metadata, features and ancestor pairs are copied by separate statements.
inline constexpr char KCopyFileIntoQuery[] =
    "INSERT INTO files (parent_id, file_type, subtype, file_kind, mod_date, file_size, name,"
    " device_type, device_arch, device_id, scanner_version, fe_version, place_id)"
    " SELECT :newparentid, source.file_type, source.subtype, source.file_kind, source.mod_date,"
    " source.file_size, source.name, source.device_type, source.device_arch, source.device_id,"
    " source.scanner_version, source.fe_version, " QVN_FILEDB_PLACE_UNDER(
        ":newparentid") " FROM files AS source WHERE source.file_id = :fileid";

// The copy shares value_id. A string value therefore stays a single metadata_values row that both
// files point at, and KDeleteUnreferencedMetadataValuesStmt keeps it while either file refers to
// it.
inline constexpr char KCopyMetadataRefIntoQuery[] =
    "INSERT INTO metadata (file_id, key, value_id)"
    " SELECT :newfileid, key, value_id FROM metadata WHERE file_id = :fileid";

// Direct children only.
inline constexpr char KCountChildrenQuery[] =
    "SELECT COUNT(*) FROM files WHERE parent_id = :fileid";

// For each subfolder of :parentid, its name and its number of direct children. The inner join
// drops empty subfolders. Grouping by name merges the counts of two subfolders that share a name.
inline constexpr char KCountSubfolderChildrenQuery[] =
    "SELECT sub.name, COUNT(*) FROM files AS sub"
    " INNER JOIN files AS child ON child.parent_id = sub.file_id"
    " WHERE sub.parent_id = :parentid GROUP BY sub.name";

// Clears the links of :fileid before they are copied again from its metadata.
inline constexpr char KDeleteAllFileDevicesForFileStmt[] =
    "DELETE FROM file_devices WHERE file_id = :fileid";

// Empties places. Rows in files are not touched.
inline constexpr char KDeleteAllFromLibraryFoldersStmt[] = "DELETE FROM places";

// unavail_places is one of the temporary tables every connection makes, so this clears only this
// connection's copy.
inline constexpr char KDeleteAllFromUnavailPlaceStmt[] = "DELETE FROM unavail_places";

// Detaches a subtree from its old ancestors before a move. It deletes the pairs whose ancestor
// lies above :fileid and whose file is :fileid or below it. Example: in A>B>C>D, moving C deletes
// (C,A), (C,B), (D,A) and (D,B) and keeps (D,C). KInsertAncestorRelationStmt then links the
// subtree under the new parent.
inline constexpr char KDeleteAncestorBottomRelationStmt[] =
    "DELETE FROM ancestors"
    " WHERE ancestor_id IN (SELECT ancestor_id FROM ancestors WHERE file_id = :fileid)"
    " AND " QVN_FILEDB_TREE_OF(":fileid");

// Only the pairs in which :fileid is the descendant. A leaf is never anyone's ancestor, so this is
// all of its pairs.
inline constexpr char KDeleteAncestorRelationsForLeafStmt[] =
    "DELETE FROM ancestors WHERE file_id = :fileid";

// Removes every pair whose file is :fileid or below it. That includes each pair that names :fileid
// as an ancestor, because such a pair's file lies below it.
inline constexpr char KDeleteAncestorRelationsForNodeStmt[] =
    "DELETE FROM ancestors WHERE " QVN_FILEDB_TREE_OF(":fileid");

// Keyword links left behind by deleted files.
inline constexpr char KDeleteDanglingKeywords[] =
    "DELETE FROM keywords WHERE file_id NOT IN (SELECT file_id FROM files)";

// Finds the tree through ancestors, so the pairs must still exist when this runs. The metadata,
// fe_values and search_aggregation tree deletes go through the same pairs, or through these rows,
// and so must run first.
inline constexpr char KDeleteDescendantTreeStmt[] =
    "DELETE FROM files WHERE " QVN_FILEDB_TREE_OF(":fileid");

// Features of :fileid and of every row below it.
inline constexpr char KDeleteFeValuesTreeStmt[] =
    "DELETE FROM fe_values WHERE " QVN_FILEDB_TREE_OF(":fileid");

// Only this row. Its pairs, metadata and keyword links are removed by their own statements.
inline constexpr char KDeleteFileStmt[] = "DELETE FROM files WHERE file_id = :fileid";

// One keyword link.
inline constexpr char KDeleteKeywordMappingStmt[] =
    "DELETE FROM keywords WHERE file_id = :fileid AND keyw_id = :keywid";

// Every metadata row of :fileid. Shared string values stay until
// KDeleteUnreferencedMetadataValuesStmt.
inline constexpr char KDeleteMetadataRefStmt[] = "DELETE FROM metadata WHERE file_id = :fileid";

// The metadata of the row and of every row below it; needs the ancestor pairs still present.
inline constexpr char KDeleteMetadataRefTreeStmt[] =
    "DELETE FROM metadata WHERE " QVN_FILEDB_TREE_OF(":fileid");

// Removes other files' references to :fileid. For these four keys value_id holds a file id rather
// than a value id, as the joins of KGetMetadataSampleDataForFileId and
// KSqlFilesWithBrokenPatchRefQuery also treat it.
inline constexpr char KDeleteMetadataReferencesForFileId[] =
    "DELETE FROM metadata WHERE value_id = :fileid"
    " AND key IN (metadatakeyid('qvn-factory-sample'), metadatakeyid('qvn-imported-sample'),"
    " metadatakeyid('qvn-recording-sample'), metadatakeyid('patch-file'))";

// Reads aggr_id from files, so it must run before the rows of the tree are deleted.
inline constexpr char KDeleteSearchAggregationTreeStmt[] =
    "DELETE FROM search_aggregation WHERE ROWID IN (SELECT aggr_id FROM files"
    " WHERE file_id = :ancestorid"
    " OR file_id IN (SELECT file_id FROM ancestors WHERE ancestor_id = :ancestorid))";

// Pairs of which either end has lost its files row, for example after
// KDeleteUnreferencedKeywordsStmt.
inline constexpr char KDeleteUnreferencedAncestorEntriesStmt[] =
    "DELETE FROM ancestors WHERE ancestor_id NOT IN (SELECT file_id FROM files)"
    " OR file_id NOT IN (SELECT file_id FROM files)";

// Considers every row below a row named '<keywords>', but never that row itself. A keyword is
// deleted when no file links to it, userkeywords does not list it, and it is not an ancestor of a
// kept one. Example: with Genre/Rock in use and Genre/Jazz unused, only Jazz goes, and Genre stays
// as Rock's ancestor. The ancestor pairs of deleted rows remain.
inline constexpr char KDeleteUnreferencedKeywordsStmt[] =
    "WITH all_keywords(file_id) AS (SELECT a.file_id FROM ancestors AS a"
    " INNER JOIN files AS root ON root.file_id = a.ancestor_id WHERE root.name = '<keywords>'),"
    " protected_keywords(file_id) AS (SELECT DISTINCT keyw_id FROM keywords"
    " WHERE keyw_id IN (SELECT file_id FROM all_keywords)"
    " UNION SELECT file_id FROM userkeywords)"
    " DELETE FROM files WHERE file_id IN (SELECT ak.file_id FROM all_keywords AS ak"
    " LEFT JOIN keywords AS k ON k.keyw_id = ak.file_id WHERE k.keyw_id IS NULL"
    " AND ak.file_id NOT IN (SELECT file_id FROM protected_keywords)"
    " AND ak.file_id NOT IN (SELECT pa.ancestor_id FROM ancestors AS pa"
    " WHERE pa.file_id IN (SELECT file_id FROM protected_keywords)))";

// NULL value ids are left out: NOT IN over a NULL would spare every row.
inline constexpr char KDeleteUnreferencedMetadataValuesStmt[] =
    "DELETE FROM metadata_values WHERE id NOT IN (SELECT value_id FROM metadata"
    " WHERE metadatakeytype(key) = 'string' AND value_id IS NOT NULL)";

// Clears this connection's temporary user-keyword list.
inline constexpr char KDropAllUserKeywordsStmt[] = "DELETE FROM userkeywords";

// One row, or none for an unknown id.
inline constexpr char KFileFlagsStmt[] = "SELECT flags FROM files WHERE file_id = :fileid";

// The files that carry keyword :keywid.
inline constexpr char KFileIdsForKeywordQuery[] =
    "SELECT file_id FROM keywords WHERE keyw_id = :keywid";

// An exact name among the direct children of :parentid.
inline constexpr char KFindChildFileQuery[] =
    "SELECT file_id FROM files WHERE parent_id = :parentid AND name = :name";

// Only non-folders (file_kind bits 0x300 clear) below :ancestorid. The caller's :name is a LIKE
// pattern, so it supplies any wildcards, and SQLite's LIKE ignores ASCII case by default.
inline constexpr char KFindFilesByFileNameInFolderQuery[] =
    "SELECT f.file_id, f.parent_id, f.file_type, f.mod_date, f.file_size, f.name"
    " FROM files AS f INNER JOIN ancestors AS a ON a.file_id = f.file_id"
    " WHERE a.ancestor_id = :ancestorid AND (f.file_kind & 0x300) = 0 AND f.name LIKE :name";

// The same search over every row below any row of the roots view. A root itself never matches,
// because it is no row's descendant here.
inline constexpr char KFindFilesByFileNameQuery[] =
    "SELECT f.file_id, f.parent_id, f.file_type, f.mod_date, f.file_size, f.name FROM files AS f"
    " WHERE f.file_id IN (SELECT a.file_id FROM ancestors AS a"
    " WHERE a.ancestor_id IN (SELECT file_id FROM roots))"
    " AND (f.file_kind & 0x300) = 0 AND f.name LIKE :name";

// The same text as KFindChildFileQuery, but a separate constant, so the registry holds it as a
// statement of its own.
inline constexpr char KFindKeywordInFolderQuery[] =
    "SELECT f.file_id FROM files AS f WHERE f.parent_id = :parentid AND f.name = :name";

// The shared row of a string value. KInsertMetadataValueStmt adds one only when this finds none.
inline constexpr char KFindMetadataValueQuery[] =
    "SELECT id FROM metadata_values WHERE value = :value";

// Binds :parent_id, spelled unlike the :parentid of its neighbours.
inline constexpr char KFindPackInFolderQuery[] =
    "SELECT file_id FROM files"
    " WHERE parent_id = :parent_id AND name = :name AND file_type = :filetype";

// A plug-in row is told apart by device_id as well as by name.
inline constexpr char KFindPluginInFolderQuery[] =
    "SELECT file_id FROM files"
    " WHERE parent_id = :parentid AND name = :name AND device_id = :deviceid";

// Roots are the rows with parent_id 0.
inline constexpr char KFindRootQuery[] =
    "SELECT file_id FROM files WHERE parent_id = 0 AND name = :name";

// One row per device-path value of :fileid; more than one is possible.
inline constexpr char KGetDeviceVirtualPathQuery[] =
    "SELECT mv.value FROM metadata AS md INNER JOIN metadata_values AS mv ON mv.id = md.value_id"
    " WHERE md.file_id = :fileid AND md.key = metadatakeyid('device-path')";

// The same six columns as the descendant and name searches.
inline constexpr char KGetFileQuery[] =
    "SELECT file_id, parent_id, file_type, mod_date, file_size, name FROM files"
    " WHERE file_id = :fileid";

// The browser rows of the files that :fileid names under key :samplekeyid, bound as a number. For
// that key value_id is a file id. direct_match is 1.
inline constexpr char KGetMetadataSampleDataForFileId[] = QVN_FILEDB_FILE_DATA_FROM
    " WHERE f.file_id IN (SELECT value_id FROM metadata"
    " WHERE file_id = :fileid AND key = :samplekeyid AND value_id IS NOT NULL)";

// Integer keys keep their value in value_id itself; string keys point at metadata_values. The LEFT
// JOIN keeps integer rows whose value_id matches no value row. The columns are integer value,
// string value, key.
inline constexpr char KGetMetadataValuesForFileQuery[] =
    "SELECT (CASE WHEN metadatakeytype(md.key) = 'int' THEN md.value_id ELSE 0 END),"
    " (CASE WHEN metadatakeytype(md.key) = 'string' THEN mv.value ELSE '' END), md.key"
    " FROM metadata AS md LEFT JOIN metadata_values AS mv ON mv.id = md.value_id"
    " WHERE md.file_id = :fileid";

// The same rows, without the keys that metadatakeyistransient marks.
inline constexpr char KGetNonTransientMetadataValuesForFileQuery[] =
    "SELECT (CASE WHEN metadatakeytype(md.key) = 'int' THEN md.value_id ELSE 0 END),"
    " (CASE WHEN metadatakeytype(md.key) = 'string' THEN mv.value ELSE '' END), md.key"
    " FROM metadata AS md LEFT JOIN metadata_values AS mv ON mv.id = md.value_id"
    " WHERE md.file_id = :fileid AND NOT metadatakeyistransient(md.key)";

// Also returns the name, so a path can be built by walking up.
inline constexpr char KGetParentIdQuery[] =
    "SELECT parent_id, name FROM files WHERE file_id = :fileid";

// The places above :fileid; the row itself counts only through a pair.
inline constexpr char KGetPlaceAncestorsStmt[] =
    "SELECT p.file_id FROM ancestors AS a INNER JOIN places AS p ON p.file_id = a.ancestor_id"
    " WHERE a.file_id = :fileid";

// 0 or a place id, as QVN_FILEDB_PLACE_UNDER stored it.
inline constexpr char KGetPlaceIdQuery[] = "SELECT place_id FROM files WHERE file_id = :fileid";

// Places of folder_kind 10; nothing here limits the result to one row.
inline constexpr char KGetPluginsPlaceIdQuery[] =
    "SELECT file_id FROM places WHERE folder_kind = 10";

// Rows below :ancestor_id (bound under that spelling) whose file_kind shares a bit with 0x38c4, as
// browser rows.
inline constexpr char KGetSamplesWithAncestor[] = QVN_FILEDB_FILE_DATA_FROM
    " WHERE f.file_id IN (SELECT file_id FROM ancestors WHERE ancestor_id = :ancestor_id)"
    " AND (f.file_kind & 0x38c4) <> 0";

// At most one row, stopping at the first row of the tree, the root included, that carries bit 128,
// the bit KMarkUnusedFilesAsOutdatedStmt sets.
inline constexpr char KHasOutdatedFilesQuery[] =
    "SELECT 1 FROM files WHERE " QVN_FILEDB_TREE_OF(":fileid") " AND (flags & 128) = 128 LIMIT 1";

// Stops at :limit. With :limit 100 a count of 99 becomes 100, and 100 stays 100.
inline constexpr char KIncreaseUseCountQuery[] =
    "UPDATE files SET use_count = use_count + 1 WHERE file_id = :fileid AND use_count < :limit";

// The first run stores 0 because COALESCE meets no row, and each later run adds 1, so the stored
// value is one less than the number of runs.
inline constexpr char KIncrementFeValuesUpdateCount[] =
    "INSERT OR REPLACE INTO fe_values_record (key, value) VALUES (   'update_count',   "
    "COALESCE((     SELECT value + 1       FROM fe_values_record      WHERE key = "
    "'update_count')     , 0))";

// One pair; a row's further pairs need KAncestorIdsOfFileQuery.
inline constexpr char KInsertAncestorPairStmt[] =
    "INSERT INTO ancestors (file_id, ancestor_id) VALUES (:fileid, :ancestorid)";

// The pairs (row, parent), (row, each ancestor of the parent), (each row
// below, parent) and (each row below, each ancestor of the parent).
inline constexpr char KInsertAncestorRelationStmt[] =
    "INSERT INTO ancestors (file_id, ancestor_id)"
    " SELECT :fileid, :parentid"
    " UNION SELECT :fileid, ancestor_id FROM ancestors WHERE file_id = :parentid"
    " UNION SELECT file_id, :parentid FROM ancestors WHERE ancestor_id = :fileid"
    " UNION SELECT a.file_id, b.ancestor_id FROM ancestors AS a, ancestors AS b"
    " WHERE a.ancestor_id = :fileid AND b.file_id = :parentid";

// An unbound :flags gives the column's default, 3.
inline constexpr char KInsertFileStmt[] =
    "INSERT INTO files (parent_id, file_type, file_kind, mod_date, file_size, name, flags,"
    " scanner_version, device_type, device_arch, device_id, subtype, place_id)"
    " VALUES (:parentid, :filetype, :filekind, :moddate, :filesize, :name, COALESCE(:flags, 3),"
    " :scannerversion, :devicetype, :device_arch, :deviceid, :subtype, " QVN_FILEDB_PLACE_UNDER(
        ":parentid") ")";

// A place's level is filled afterwards by KUpdateLibraryFoldersLevelStmt, which counts the places
// above it.
inline constexpr char KInsertLibraryFolderStmt[] =
    "INSERT INTO places (file_id, folder_kind, name) VALUES (:fileid, :kind, :name)";

// :valueid is the integer itself for an integer key, or a metadata_values id for a string key.
inline constexpr char KInsertMetadataRefValueStmt[] =
    "INSERT INTO metadata (file_id, key, value_id) VALUES (:fileid, :key, :valueid)";

// Callers look the value up first with KFindMetadataValueQuery.
inline constexpr char KInsertMetadataValueStmt[] =
    "INSERT INTO metadata_values (value) VALUES (:value)";

// Into the temporary table, for this connection only.
inline constexpr char KInsertUnavailPlaceStmt[] =
    "INSERT INTO unavail_places (file_id) VALUES (:fileid)";

// Rows listed here are spared by KDeleteUnreferencedKeywordsStmt.
inline constexpr char KInsertUserKeywordsStmt[] =
    "INSERT INTO userkeywords (file_id) VALUES (:fileid)";

// Returns the id only when the row is a folder (file_kind bit 0x100 or 0x200).
inline constexpr char KIsFileAFolderQuery[] =
    "SELECT file_id FROM files WHERE file_id = :fileid AND (file_kind & 0x300) <> 0";

// Every keyword linked to :fileid.
inline constexpr char KKeywordIdsForFileQuery[] =
    "SELECT keyw_id FROM keywords WHERE file_id = :fileid";

// The roots view that each connection makes after opening.
inline constexpr char KLoadLibraryRootsStmt[] = "SELECT file_id, folder_kind, name FROM roots";

// Sets bit 512 on rows of the kinds in :filemask that are in places of kinds 0, 3, 6 or 8 and in
// the tree of :rootid, root included. KResetVirtualFolderReconsiderationFlagStmt clears the bit
// row by row.
inline constexpr char KMarkFilesForVirtualFolderReconsiderationInTreeStmt[] =
    "UPDATE files SET flags = flags | 512 WHERE (file_kind & :filemask) <> 0"
    " AND place_id IN (SELECT file_id FROM places WHERE folder_kind IN (0, 3, 6, 8))"
    " AND " QVN_FILEDB_TREE_OF(":rootid");

// The same without the tree limit.
inline constexpr char KMarkFilesForVirtualFolderReconsiderationStmt[] =
    "UPDATE files SET flags = flags | 512 WHERE (file_kind & :filemask) <> 0"
    " AND place_id IN (SELECT file_id FROM places WHERE folder_kind IN (0, 3, 6, 8))";

// Bit 8 is kept and bit 128 is added. KHasOutdatedFilesQuery looks for 128; KUpdateFileStmt clears
// it.
inline constexpr char KMarkUnusedFilesAsOutdatedStmt[] =
    "UPDATE files SET flags = flags | 128"
    " WHERE flags & 8 = 8 AND " QVN_FILEDB_TREE_OF(":fileid");

// NULL when files is empty.
inline constexpr char KMaxUseCountQuery[] = "SELECT MAX(use_count) FROM files";

// Only ORs bits in, never clears them. It covers rows that carry a device-folder key and rows
// below them, but not folder-info trees.
inline constexpr char KResetAllDeviceFolderVisibilityFlagsStmt[] =
    "UPDATE files SET flags = flags | :vizflags"
    " WHERE file_id IN (SELECT file_id FROM metadata WHERE key IN " QVN_FILEDB_DEVICE_FOLDER_KEYS
    " UNION SELECT a.file_id FROM ancestors AS a INNER JOIN metadata AS df"
    " ON df.file_id = a.ancestor_id WHERE df.key IN " QVN_FILEDB_DEVICE_FOLDER_KEYS ")"
    " AND file_id NOT IN " QVN_FILEDB_FOLDER_INFO_TREES;

// Rows without the mark are left alone: a place's whole tree is passed here
// on every change of the library folders.
inline constexpr char KResetUnusedFilesMarkForTreeStmt[] =
    "UPDATE files SET flags = flags & ~8"
    " WHERE flags & 8 = 8 AND " QVN_FILEDB_TREE_OF(":fileid");

// Clears bit 512 of one row.
inline constexpr char KResetVirtualFolderReconsiderationFlagStmt[] =
    "UPDATE files    SET flags = flags & ~512 WHERE file_id = :fileid";

// Presets are matched with file_kind exactly 0x020, not by a bit test. This covers every
// patching-product device that lists product ids, while
// KSetVisibilityForPresetsOfDevicesByProductIdStmt covers only those without :productid.
inline constexpr char KResetVisibilityForPresetsOfDevicesByProductIdStmt[] =
    "UPDATE files SET flags = flags | :vizflags WHERE file_kind = 0x020"
    " AND place_id IN (SELECT file_id FROM places WHERE folder_kind IN (0, 6))"
    " AND device_id IN (SELECT dev.device_id FROM files AS dev WHERE dev.file_type = 1903849517"
    " AND dev.file_id IN (SELECT file_id FROM metadata"
    " WHERE key = metadatakeyid('patch-product-ids')))";

// Clears the :vizflags bits, then sets :newvizflags. Example: flags 7, :vizflags 3, :newvizflags 2
// gives (7 & ~3) | 2 = 6. The two uses of :deviceid share one binding.
inline constexpr char KSetDeviceFolderVisibilityFlagsForFilesStmt[] =
    "UPDATE files SET flags = (flags & ~:vizflags) | :newvizflags"
    " WHERE file_id IN (SELECT df.file_id FROM metadata AS df"
    " INNER JOIN metadata_values AS dv ON dv.id = df.value_id"
    " WHERE df.key IN " QVN_FILEDB_DEVICE_FOLDER_KEYS " AND dv.value = :deviceid"
    " UNION SELECT a.file_id FROM ancestors AS a INNER JOIN metadata AS df"
    " ON df.file_id = a.ancestor_id INNER JOIN metadata_values AS dv ON dv.id = df.value_id"
    " WHERE df.key IN " QVN_FILEDB_DEVICE_FOLDER_KEYS " AND dv.value = :deviceid)"
    " AND file_id NOT IN " QVN_FILEDB_FOLDER_INFO_TREES;

// One row's mod_date.
inline constexpr char KSetModDateStmt[] =
    "UPDATE files    SET mod_date = :moddate  WHERE file_id = :fileid";

// Sets the count outright, without the limit of KIncreaseUseCountQuery.
inline constexpr char KSetUseCountQuery[] =
    "UPDATE files    SET use_count = :newusecount  WHERE file_id = :fileid ";

// Matches every row with that name, of any kind, and everything below it.
// QVN_FILEDB_FOLDER_INFO_TREES matches only folders of that name.
inline constexpr char KSetVisibilityFlagsForQuorvanFolderInfoRecursively[] =
    "WITH qfi_ids(file_id) AS (SELECT file_id FROM files WHERE name = 'Quorvan Folder Info')"
    " UPDATE files SET flags = (flags & ~:vizflags) | :newvizflags"
    " WHERE file_id IN (SELECT file_id FROM qfi_ids)"
    " OR file_id IN (SELECT file_id FROM ancestors"
    " WHERE ancestor_id IN (SELECT file_id FROM qfi_ids))";

// Every row of files.
inline constexpr char KSetVisibilityFlagsForAllFilesStmt[] =
    "UPDATE files    SET flags = (flags & ~:vizflags) | :newvizflags ";

// One row.
inline constexpr char KSetVisibilityFlagsForFileStmt[] =
    "UPDATE files SET flags = (flags & ~:vizflags) | :newvizflags WHERE file_id = :fileid";

// The folder, its tree, and no folder-info tree.
inline constexpr char KSetVisibilityFlagsForFilesStmt[] =
    "UPDATE files SET flags = (flags & ~:vizflags) | :newvizflags"
    " WHERE " QVN_FILEDB_TREE_OF(":folderid") " AND file_id NOT IN " QVN_FILEDB_FOLDER_INFO_TREES;

// Like KSetVisibilityFlagsForFilesStmt, but folder-info trees are changed as well.
inline constexpr char KSetVisibilityFlagsForFilesUnconditionallyStmt[] =
    "UPDATE files SET flags = (flags & ~:vizflags) | :newvizflags"
    " WHERE " QVN_FILEDB_TREE_OF(":folderid");

// Device folders, and every row below them, whose device id is one of the foreign product devices.
// Bits 1 and 2 are cleared before :newvizflags is set. Folder-info trees are left out.
inline constexpr char KSetVisibilityForDeviceFoldersByProductIdStmt[] =
    "WITH z4v_device_folders_with_foreign_product_id(file_id) AS (SELECT df.file_id"
    " FROM metadata AS df INNER JOIN metadata_values AS dv ON dv.id = df.value_id"
    " WHERE df.key IN " QVN_FILEDB_DEVICE_FOLDER_KEYS
    " AND dv.value IN " QVN_FILEDB_FOREIGN_PRODUCT_DEVICE_IDS ")"
    " UPDATE files SET flags = (flags & ~3) | :newvizflags"
    " WHERE (file_id IN (SELECT file_id FROM z4v_device_folders_with_foreign_product_id)"
    " OR file_id IN (SELECT file_id FROM ancestors WHERE ancestor_id IN"
    " (SELECT file_id FROM z4v_device_folders_with_foreign_product_id)))"
    " AND file_id NOT IN " QVN_FILEDB_FOLDER_INFO_TREES;

// Presets (file_kind exactly 0x020) in places of kinds 0 or 6 whose device does not list
// :productid.
inline constexpr char KSetVisibilityForPresetsOfDevicesByProductIdStmt[] =
    "UPDATE files SET flags = (flags & ~3) | :vizflags WHERE file_kind = 0x020"
    " AND place_id IN (SELECT file_id FROM places WHERE folder_kind IN (0, 6))"
    " AND device_id IN " QVN_FILEDB_FOREIGN_PRODUCT_DEVICE_IDS;

// Applies to rows whose folder-hidden-in-browse integer is 1 and to everything below them. Bits 1
// and 2 become exactly 2.
inline constexpr char KSetVisibilityForUnbrowsableFoldersStmt[] =
    "UPDATE files SET flags = (flags & ~3) | 2"
    " WHERE (file_id IN (SELECT file_id FROM metadata"
    " WHERE key = metadatakeyid('folder-hidden-in-browse') AND value_id = 1)"
    " OR file_id IN (SELECT a.file_id FROM ancestors AS a INNER JOIN metadata AS hb"
    " ON hb.file_id = a.ancestor_id"
    " WHERE hb.key = metadatakeyid('folder-hidden-in-browse') AND hb.value_id = 1))"
    " AND file_id NOT IN " QVN_FILEDB_FOLDER_INFO_TREES;

// Includes :fileid itself. For a root, parent_id 0 makes every root a sibling.
inline constexpr char KSiblingsQuery[] = QVN_FILEDB_FILE_DATA_FROM
    " WHERE f.parent_id = (SELECT parent_id FROM files WHERE file_id = :fileid)";

// search_aggregation rows that no files row points at through aggr_id.
inline constexpr char KSqlCleanupUnusedSearchAggregationStmt[] =
    "DELETE FROM search_aggregation  WHERE ROWID NOT IN (SELECT aggr_id FROM files)";

// All patterns; vfolders are emptied by KSqlDeleteAllVFoldersStmt.
inline constexpr char KSqlDeleteAllVFolderPatternsStmt[] = "DELETE FROM vfolder_patterns";

// All virtual folders.
inline constexpr char KSqlDeleteAllVFoldersStmt[] = "DELETE FROM vfolders";

// The NULL filter matters: one NULL aggr_id would make NOT IN unknown for every row, and nothing
// would be deleted.
inline constexpr char KSqlDeleteUnreferencedSearchAggregationValuesStmt[] =
    "DELETE FROM search_aggregation"
    " WHERE ROWID NOT IN (SELECT aggr_id FROM files WHERE aggr_id IS NOT NULL)";

// Rows of file type 2020438061 in the tree of :rootid, root included.
inline constexpr char KSqlDescendantXmpFilesQuery[] =
    "SELECT file_id FROM files WHERE " QVN_FILEDB_TREE_OF(":rootid") " AND file_type = 2020438061";

// A join rather than IN (SELECT ... FROM roots): the view's rows would be
// gathered into a temporary table on every run, once for every added file.
inline constexpr char KSqlFileBelowLibraryRoots[] =
    "SELECT COUNT(*) FROM ancestors AS a INNER JOIN roots AS r ON r.file_id = a.ancestor_id"
    " WHERE a.file_id = :fileid";

// A count of matching ancestor pairs, not 0 or 1. It counts pairs whose ancestor is a place of
// these kinds, or all of :fileid's pairs when :fileid is such a place.
inline constexpr char KSqlFileBelowReadOnlyLibraryRootsQuery[] =
    "SELECT COUNT(*) FROM ancestors WHERE file_id = :fileid"
    " AND (ancestor_id IN (SELECT file_id FROM places WHERE folder_kind IN (0, 6, 3, 7, 8))"
    " OR file_id IN (SELECT file_id FROM places WHERE folder_kind IN (0, 6, 3, 7, 8)))";

// Columns: name, place_id, file_type, mod_date, file_size, md_version, scanner_version,
// fe_version, folder-info date, flags, colors.
inline constexpr char KSqlFileDataForRescanningQuery[] =
    "SELECT f.name, f.place_id, f.file_type, f.mod_date, f.file_size," QVN_FILEDB_RESCAN_DATES_FLAGS
    " WHERE f.file_id = :fileid";

// One row per distinct (file_type, scanner_version) found below any root.
inline constexpr char KSqlFileTypeScannerVersionsQuery[] =
    "SELECT DISTINCT file_type, scanner_version FROM files"
    " WHERE file_id IN (SELECT a.file_id FROM ancestors AS a"
    " WHERE a.ancestor_id IN (SELECT file_id FROM roots))";

// The direct children of :parentid, with file_id first and otherwise the rescan columns.
inline constexpr char KSqlFilesInFolderForRescanQuery[] =
    "SELECT f.file_id, f.place_id, f.name, f.file_type, f.mod_date,"
    " f.file_size," QVN_FILEDB_RESCAN_DATES_FLAGS " WHERE f.parent_id = :parentid";

// Gives two sets. The first is files of type :qdvfiletypeid below a root whose device-name is one
// of the three built-in device names and that have no patch-file key. The second is files whose
// patch-file value_id names a missing row. UNION drops duplicates.
inline constexpr char KSqlFilesWithBrokenPatchRefQuery[] =
    "SELECT f.file_id FROM files AS f WHERE f.file_type = :qdvfiletypeid"
    " AND f.file_id IN (SELECT a.file_id FROM ancestors AS a"
    " WHERE a.ancestor_id IN (SELECT file_id FROM roots))"
    " AND f.file_id IN (SELECT dn.file_id FROM metadata AS dn"
    " INNER JOIN metadata_values AS dv ON dv.id = dn.value_id"
    " WHERE dn.key = metadatakeyid('device-name')"
    " AND dv.value IN ('Zol Instrument', 'Zol Audio Effect', 'Zol MIDI Effect'))"
    " AND f.file_id NOT IN (SELECT file_id FROM metadata WHERE key = metadatakeyid('patch-file'))"
    " UNION SELECT pf.file_id FROM metadata AS pf WHERE pf.key = metadatakeyid('patch-file')"
    " AND pf.value_id NOT IN (SELECT file_id FROM files)";

// One browser row, direct_match 1; no row for an unknown id.
inline constexpr char KSqlGetFileDataQuery[] =
    QVN_FILEDB_FILE_DATA_FROM " WHERE f.file_id = :fileid";

// One name, or no row.
inline constexpr char KSqlGetFileNameByIdQuery[] = "SELECT name FROM files WHERE file_id = :fileid";

// One file type, or no row.
inline constexpr char KSqlGetFileTypeForFileQuery[] =
    "SELECT file_type FROM files WHERE file_id = :fileid";

// One scanner version, or no row.
inline constexpr char KSqlGetScannerVersionForFileQuery[] =
    "SELECT scanner_version FROM files WHERE file_id = :fileid";

// The columns SQueryToUserData reads.
inline constexpr char KSqlGetUserDataQuery[] =
    "SELECT file_id, use_count, colors FROM files WHERE file_id = :fileid";

// The new row's ROWID is what files.aggr_id points at through KSqlSetAggrIdOnFileStmt.
inline constexpr char KSqlInsertSearchAggregationStmt[] =
    "INSERT INTO search_aggregation (sys, tags) VALUES (:sys, :tags)";

// A pattern belongs to one virtual folder.
inline constexpr char KSqlInsertVFolderPatternStmt[] =
    "INSERT INTO vfolder_patterns (vfolder_id, name) VALUES (:vfolderid, :name)";

// A virtual folder of group :groupid.
inline constexpr char KSqlInsertVFolderStmt[] =
    "INSERT INTO vfolders (group_id, name) VALUES (:groupid, :name)";

// Every place id.
inline constexpr char KSqlLoadLibraryFoldersFileIdStmt[] = "SELECT file_id FROM places";

// Also records the md_version the aggregation was built from.
inline constexpr char KSqlSetAggrIdOnFileStmt[] =
    "UPDATE files SET aggr_id = :aggrid, md_version = :mdversion WHERE file_id = :fileid";

// Clears bit 256 and then ORs in :syncflag, so 256 sets the bit and 0 leaves it cleared. Any other
// bit in :syncflag would be set as well.
inline constexpr char KUpdateCloudManagerDataStmt[] =
    "UPDATE files SET edit_source = :editsource, edit_date = :editdate,"
    " flags = (flags & ~256) | :syncflag WHERE file_id = :fileid";

// Like KUpdateCloudManagerDataStmt, without touching flags.
inline constexpr char KUpdateCrateDataStmt[] =
    "UPDATE files SET edit_source = :editsource, edit_date = :editdate WHERE file_id = :fileid";

// Only the name; ancestor pairs are unaffected.
inline constexpr char KUpdateFileNameStmt[] =
    "UPDATE files SET name = :newname WHERE file_id = :fileid";

// Only the moved row gets a new place_id, and rows below keep theirs. Its ancestor pairs are
// redone by KDeleteAncestorBottomRelationStmt and KInsertAncestorRelationStmt.
inline constexpr char KUpdateFileParentIdStmt[] =
    "UPDATE files SET parent_id = :newparentid,"
    " place_id = " QVN_FILEDB_PLACE_UNDER(":newparentid") " WHERE file_id = :fileid";

// Every row that used the old device id.
inline constexpr char KUpdateDeviceIdInFilesStmt[] =
    "UPDATE files    SET device_id = :newdeviceid  WHERE device_id = :olddeviceid";

// The devices row behind file_devices links, renamed in place.
inline constexpr char KUpdateDeviceIdInDevicesStmt[] =
    "UPDATE devices    SET dev_identifier = :newdeviceid  WHERE dev_identifier = :olddeviceid";

// For these two keys value_id points at metadata_values, so a renamed device id moves references
// to another value row.
inline constexpr char KUpdateDeviceIdValueIdInMetadataStmt[] =
    "UPDATE metadata SET value_id = :newvalueid WHERE value_id = :oldvalueid"
    " AND key IN (metadatakeyid('device-id'), metadatakeyid('cont-device-id'))";

// A rescanned row loses outdated bit 128.
inline constexpr char KUpdateFileStmt[] =
    "UPDATE files SET file_type = :filetype, subtype = :subtype, file_kind = :filekind,"
    " mod_date = :moddate, file_size = :filesize, scanner_version = :scannerversion,"
    " device_type = :devicetype, device_arch = :device_arch, device_id = :deviceid,"
    " flags = flags & ~128 WHERE file_id = :fileid";

// The same, keeping the stored scanner_version.
inline constexpr char KUpdateFileWithoutScannerVersionStmt[] =
    "UPDATE files SET file_type = :filetype, subtype = :subtype, file_kind = :filekind,"
    " mod_date = :moddate, file_size = :filesize,"
    " device_type = :devicetype, device_arch = :device_arch, device_id = :deviceid,"
    " flags = flags & ~128 WHERE file_id = :fileid";

// Moves the place_id of rows below :ancestorid only.
inline constexpr char KUpdateFilesWithPlaceIdAndAncestorToPlaceIdStmt[] =
    "UPDATE files SET place_id = :toplaceid WHERE place_id = :placeid"
    " AND file_id IN (SELECT file_id FROM ancestors WHERE ancestor_id = :ancestorid)";

// Every row of a place.
inline constexpr char KUpdateFilesWithPlaceIdToPlaceIdStmt[] =
    "UPDATE files    SET place_id = :toplaceid  WHERE place_id = :placeid";

// Sets bit 1024 when :fileid has any fe_values row, and clears it otherwise; the two uses of
// :fileid share one binding.
inline constexpr char KUpdateHasFeaturesFlagForFileStmt[] =
    "UPDATE files SET flags = (CASE WHEN EXISTS (SELECT 1 FROM fe_values"
    " WHERE fe_values.file_id = :fileid) THEN flags | 1024 ELSE flags & ~1024 END)"
    " WHERE file_id = :fileid";

// A place's level: how many other places lie above it.
inline constexpr char KUpdateLibraryFoldersLevelStmt[] =
    "UPDATE places SET level = (SELECT COUNT(*) FROM ancestors AS a"
    " WHERE a.file_id = places.file_id AND a.ancestor_id IN (SELECT file_id FROM places))";

// One row's subtype.
inline constexpr char KUpdateSubtypeStmt[] =
    "UPDATE files SET subtype = :subtype WHERE file_id = :fileid";

// One count, or no row.
inline constexpr char KUseCountQuery[] = "SELECT use_count FROM files WHERE file_id = :fileid";

#undef QVN_FILEDB_PLACE_UNDER
#undef QVN_FILEDB_TREE_OF
#undef QVN_FILEDB_FOLDER_INFO_TREES
#undef QVN_FILEDB_DEVICE_FOLDER_KEYS
#undef QVN_FILEDB_FOREIGN_PRODUCT_DEVICE_IDS
#undef QVN_FILEDB_FILE_DATA_FROM
#undef QVN_FILEDB_RESCAN_DATES_FLAGS

// Registration order of the file database's own statements.
extern const std::array<TNamedStatement, 121> kFileDatabaseStatements;

#endif // QUORVAN_VESK_LIBRARY_FILEDBSTATEMENTS_H
