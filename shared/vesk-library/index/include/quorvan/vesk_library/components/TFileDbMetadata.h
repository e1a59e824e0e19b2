//===- quorvan/vesk_library/components/TFileDbMetadata.h - Database component -*- C++ -*-===//
//
// TFileDbMetadata: the keyword statements and edits of the library, the
// two library-wide resets (colours, plug-in scanner versions) and the
// look-up of the file that stands for a device. A member of its file
// database, called in the database's component order.
//
// Keyword ids below 1 answer empty results without running a statement.
// Failing statements throw; an operation's own transaction then rolls back.
//
// Thread-safety: as its database (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_COMPONENTS_TFILEDBMETADATA_H
#define QUORVAN_VESK_LIBRARY_COMPONENTS_TFILEDBMETADATA_H

#include "Kestos/text/TString.h"
#include "quorvan/vesk_library/TFileData.h"
#include "quorvan/vesk_library/TNoopDatabaseComponent.h"

#include <cstdint>
#include <set>
#include <string>
#include <variant>
#include <vector>

class TFileDatabase;

// Registered by TFileDbMetadata, in registration order.

// A device's folder whose place is a core-library place (kind 0 or 8) or
// lies below one.
inline constexpr char KDeviceFileIdFromCoreLibraryQuery[] =
    "SELECT f.file_id FROM files AS f"
    " WHERE f.file_type = :filetype AND f.device_id = :deviceid"
    " AND f.place_id IN (SELECT p.file_id FROM places AS p WHERE p.folder_kind IN (0, 8)"
    " OR EXISTS (SELECT 1 FROM ancestors AS a INNER JOIN places AS core"
    " ON core.file_id = a.ancestor_id"
    " WHERE a.file_id = p.file_id AND core.folder_kind IN (0, 8)))";

// Flag 16 marks a disabled plug-in.
inline constexpr char KPluginFileIdQuery[] =
    "SELECT file_id FROM files"
    " WHERE device_id = :deviceid AND file_type = 1886156135 AND flags & 16 = 0";

// Every keyword statement that reads a tree opens with the keyword paths
// (keywtree: children of the root get their bare name) and the tree of
// :keywid (the keyword and its descendants).
#define QUORVAN_KEYWTREE_PREFIX                                                                    \
  "WITH RECURSIVE root_id(file_id) AS (SELECT file_id FROM files WHERE name = '<keywords>'),"      \
  " keywtree(file_id, keyw, sep) AS (SELECT file_id, '', '' FROM root_id"                          \
  " UNION ALL SELECT f.file_id, k.keyw || k.sep || f.name, '|' FROM files AS f"                    \
  " INNER JOIN keywtree AS k ON f.parent_id = k.file_id),"                                         \
  " subtree(file_id) AS (SELECT :keywid"                                                           \
  " UNION SELECT file_id FROM ancestors WHERE ancestor_id = :keywid) "

// A keywords row of the tree that is a user assignment: the file holds the
// path under 'UKey' and under neither 'Keyw' nor 'AKey'.
#define QUORVAN_USER_KEYWORD_ROWS                                                                  \
  " FROM keywords AS kw INNER JOIN keywtree AS kt ON kw.keyw_id = kt.file_id"                      \
  " WHERE kw.keyw_id IN (SELECT file_id FROM subtree)"                                             \
  " AND EXISTS (SELECT 1 FROM metadata AS m INNER JOIN metadata_values AS v ON v.id = m.value_id"  \
  " WHERE m.file_id = kw.file_id AND m.key = metadatakeyid('user-keyword')"                        \
  " AND v.value = kt.keyw)"                                                                        \
  " AND NOT EXISTS (SELECT 1 FROM metadata AS m"                                                   \
  " INNER JOIN metadata_values AS v ON v.id = m.value_id WHERE m.file_id = kw.file_id"             \
  " AND m.key IN (metadatakeyid('keyword'), metadatakeyid('vrtfldcfg-keyword'))"                   \
  " AND v.value = kt.keyw)"

// The metadata_values rows of the tree's paths.
#define QUORVAN_KEYWTREE_VALUE_IDS                                                                 \
  "SELECT v.id FROM metadata_values AS v INNER JOIN keywtree AS kt ON v.value = kt.keyw"           \
  " WHERE kt.file_id IN (SELECT file_id FROM subtree)"

inline constexpr char KRemoveAllKeywordMappingsStmt[] = "DELETE FROM keywords";

inline constexpr char KResetScannerVersionForAllPluginsStmt[] =
    "UPDATE files    SET scanner_version = 0  WHERE file_type = str2fourcc('plug'); ";

inline constexpr char KRemoveAllKeywordMetadataStmt[] =
    "DELETE FROM metadata WHERE key IN (metadatakeyid('keyword'),"
    " metadatakeyid('user-keyword'), metadatakeyid('vrtfldcfg-keyword'))";

inline constexpr char KUserKeywordsByFileIdQuery[] =
    QUORVAN_KEYWTREE_PREFIX "SELECT kw.file_id, kt.keyw" QUORVAN_USER_KEYWORD_ROWS;

inline constexpr char KMetadataKeysForKeywTreeQuery[] = QUORVAN_KEYWTREE_PREFIX
    "SELECT DISTINCT key FROM metadata"
    " WHERE key IN (metadatakeyid('keyword'), metadatakeyid('user-keyword'),"
    " metadatakeyid('vrtfldcfg-keyword'))"
    " AND value_id IN (" QUORVAN_KEYWTREE_VALUE_IDS ")";

inline constexpr char KKeywordTreeQuery[] =
    QUORVAN_KEYWTREE_PREFIX "SELECT keyw FROM keywtree"
                            " WHERE file_id IN (SELECT file_id FROM subtree)";

inline constexpr char KRemoveUserKeywFileMappingsStmt[] = QUORVAN_KEYWTREE_PREFIX
    "DELETE FROM keywords WHERE ROWID IN (SELECT kw.ROWID" QUORVAN_USER_KEYWORD_ROWS ")";

inline constexpr char KRemoveUserKeywMetadataMappingsStmt[] =
    QUORVAN_KEYWTREE_PREFIX "DELETE FROM metadata WHERE key = metadatakeyid('user-keyword')"
                            " AND value_id IN (" QUORVAN_KEYWTREE_VALUE_IDS ")";

inline constexpr char KResetAllColorsStmt[] = "UPDATE files    SET colors = 1";

inline constexpr char KSetPendingExportFlagStmt[] =
    "UPDATE files    SET flags = flags | 32  WHERE file_id = :fileid";

inline constexpr char KSetPendingExportFlagByKeywordStmt[] =
    QUORVAN_KEYWTREE_PREFIX "UPDATE files SET flags = flags | 32"
                            " WHERE file_id IN (SELECT file_id FROM keywords"
                            " WHERE keyw_id IN (SELECT file_id FROM subtree))";

#undef QUORVAN_KEYWTREE_PREFIX
#undef QUORVAN_USER_KEYWORD_ROWS
#undef QUORVAN_KEYWTREE_VALUE_IDS

class TFileDbMetadata : public TNoopDatabaseComponent {
public:
  // Stands for every previous value of the key.
  struct TAllPreviousValues {};
  using TPreviousKeywords = std::variant<TAllPreviousValues, std::set<TString>>;

  explicit TFileDbMetadata(TFileDatabase& owner);

  TFileDatabase& GetOwner() const { return *mOwner; }

  void RegisterStatements() override;

  // Keywords.
  TUserKeywordsByFileId GetUserKeywordsByFileId(std::uint32_t keywordId);
  std::vector<TString> GetKeywordTree(std::uint32_t keywordId);
  std::vector<std::uint32_t> GetMetadataKeysForKeywordTree(std::uint32_t keywordId);
  void SetPendingExportFlagByKeyword(std::uint32_t keywordId);
  void RemoveUserKeywFileMappings(std::uint32_t keywordId);
  void RemoveUserKeywMetadataMappings(std::uint32_t keywordId);
  // Rewrites one kind of keyword of the file ('Keyw' for factory keywords,
  // else 'UKey'): removals first, then additions; empty texts are skipped.
  void SetKeywords(std::uint32_t fileId, const std::set<TString>& keywords,
                   const TPreviousKeywords& previous, bool markPendingExport, bool factoryKeywords);
  void RemoveAllKeywords();
  void ResetAllColors();
  void ResetScannerVersionForAllPlugins();

  // Devices.
  // The core library's device folder, or the enabled plug-in; 0 for none.
  std::uint32_t FindDeviceFileId(const std::string& deviceId);

private:
  TFileDatabase* mOwner;
};

#endif // QUORVAN_VESK_LIBRARY_COMPONENTS_TFILEDBMETADATA_H
