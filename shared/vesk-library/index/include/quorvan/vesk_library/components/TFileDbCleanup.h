//===- quorvan/vesk_library/components/TFileDbCleanup.h - Database component -*- C++ -*-===//
//
// TFileDbCleanup: the library database's garbage collector. Files that no
// used place reaches are marked (flags 8 and 128) and then deleted leaf by
// leaf in batches; folders of built-in content that an earlier version
// indexed are removed; the current core content is always protected. A
// member of its file database, called in the database's component order.
//
// Failures are not caught: each operation that begins a transaction leaves
// the database as it was when a statement throws.
//
// Thread-safety: as its database (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_COMPONENTS_TFILEDBCLEANUP_H
#define QUORVAN_VESK_LIBRARY_COMPONENTS_TFILEDBCLEANUP_H

#include "quorvan/filesystem/Path.h"
#include "quorvan/vesk_library/TNoopDatabaseComponent.h"

#include <cstdint>

class TFileDatabase;

// Registered by TFileDbCleanup, in registration order.

inline constexpr char KAllInheritedBuiltinContentFoldersQuery[] =
    "SELECT file_id FROM metadata"
    " WHERE key = metadatakeyid('inherited-builtin-content') AND value_id = 1";

inline constexpr char KDeleteOrphanedAncestorPairsStmt[] =
    "DELETE FROM ancestors"
    " WHERE NOT EXISTS (SELECT 1 FROM files WHERE files.file_id = ancestors.file_id)";

inline constexpr char KDeleteOrphanedMetadataStmt[] =
    "DELETE FROM metadata"
    " WHERE NOT EXISTS (SELECT 1 FROM files WHERE files.file_id = metadata.file_id)";

// Only rows that are nobody's ancestor, so that one batch deletes leaves.
inline constexpr char KDeleteSomeUnusedFilesStmt[] =
    "DELETE FROM files WHERE file_id IN (SELECT file_id FROM files AS f"
    " WHERE f.flags & 8 = 8"
    " AND NOT EXISTS (SELECT 1 FROM ancestors WHERE ancestors.ancestor_id = f.file_id)"
    " LIMIT :maxnumber)";

inline constexpr char KFindCoreContentRootFolderIdsQuery[] =
    "SELECT file_id FROM metadata WHERE key = metadatakeyid('pack-unique-id')"
    " AND value_id IN (SELECT id FROM metadata_values WHERE value = :corelibpackid)"
    " UNION SELECT file_id FROM metadata"
    " WHERE key = metadatakeyid('builtin-content') AND value_id = 1"
    " EXCEPT SELECT file_id FROM metadata"
    " WHERE key = metadatakeyid('inherited-builtin-content') AND value_id = 1";

inline constexpr char KLoadVariousStatisticCountsQuery[] =
    "SELECT (SELECT COUNT(*) FROM files WHERE flags & 8 <> 8),"
    " (SELECT COUNT(*) FROM files WHERE flags & 8 = 8),"
    " (SELECT COUNT(*) FROM ancestors), (SELECT COUNT(*) FROM metadata),"
    " (SELECT COUNT(*) FROM metadata_values), (SELECT COUNT(*) FROM places),"
    " (SELECT COUNT(*) FROM fe_values), (SELECT COUNT(*) FROM keywords),"
    " (SELECT COUNT(*) FROM devices), (SELECT COUNT(*) FROM file_devices)";

// Not a used place, not below one and not above one. Each set is built once
// per run from the few used places outwards (CROSS JOIN keeps that order).
inline constexpr char KMarkUnusedFilesStmt[] =
    "UPDATE files SET flags = flags | 8 | 128"
    " WHERE file_id NOT IN (SELECT file_id FROM used_places)"
    " AND file_id NOT IN (SELECT a.file_id FROM used_places AS u"
    " CROSS JOIN ancestors AS a ON a.ancestor_id = u.file_id)"
    " AND file_id NOT IN (SELECT a.ancestor_id FROM used_places AS u"
    " CROSS JOIN ancestors AS a ON a.file_id = u.file_id)";

inline constexpr char KResetUnusedFilesMarkForFolderStmt[] =
    "UPDATE files SET flags = flags & ~(8 | 128) WHERE file_id = :rootfileid"
    " OR file_id IN (SELECT file_id FROM ancestors WHERE ancestor_id = :rootfileid)";

inline constexpr char KResetUnusedFilesMarkStmt[] =
    "UPDATE files SET flags = flags & ~8 WHERE flags & 8 = 8";

// Prepared for one run after an upgrade, never registered. A folder that
// still carries the mark from an earlier upgrade gets no second row.
inline constexpr char KMarkInheritedBuiltinContentStmt[] =
    "INSERT INTO metadata (file_id, key, value_id)"
    " SELECT file_id, metadatakeyid('inherited-builtin-content'), 1 FROM metadata"
    " WHERE key = metadatakeyid('pack-unique-id')"
    " AND value_id IN (SELECT id FROM metadata_values WHERE value = :corelibpackid)"
    " UNION SELECT file_id, metadatakeyid('inherited-builtin-content'), 1 FROM metadata"
    " WHERE key = metadatakeyid('builtin-content') AND value_id = 1"
    " EXCEPT SELECT file_id, key, value_id FROM metadata"
    " WHERE key = metadatakeyid('inherited-builtin-content') AND value_id = 1";

// Row counts of the library, in this order.
struct TDbStatisticCounts {
  std::uint32_t mUnmarkedFiles = 0;
  std::uint32_t mMarkedFiles = 0;
  std::uint32_t mAncestors = 0;
  std::uint32_t mMetadata = 0;
  std::uint32_t mMetadataValues = 0;
  std::uint32_t mPlaces = 0;
  std::uint32_t mFeValues = 0;
  std::uint32_t mKeywords = 0;
  std::uint32_t mDevices = 0;
  std::uint32_t mFileDevices = 0;

  friend bool operator==(const TDbStatisticCounts&, const TDbStatisticCounts&) = default;
};

class TFileDbCleanup : public TNoopDatabaseComponent {
public:
  explicit TFileDbCleanup(TFileDatabase& owner);

  void RegisterStatements() override;
  // One sweep batch in one transaction: at most \p maxNumber marked leaves,
  // with the metadata and ancestor pairs they leave behind. The number of
  // files deleted.
  virtual std::uint32_t DeleteSomeUnusedFiles(std::uint32_t maxNumber);

  // Marks afresh every file that no used place reaches; core content stays
  // unmarked with its subtree when its folder is on disk.
  void MarkUnusedFiles();
  // Removes every folder marked as inherited built-in content, with its
  // subtree, after unmarking the current core content.
  void RemoveInheritedBuiltinContent();
  // Ten zeros when the query yields no row.
  TDbStatisticCounts LoadStatisticCounts();
  // Marks the core pack's and the built-in folders as inherited. Runs in the
  // caller's transaction (the upgrade's).
  void MarkInheritedBuiltinContent();
  // The core slice's folder and the application's core resource folders
  // lose the inherited mark.
  void UnmarkCoreContent();
  // The row of \p path loses the inherited mark; nothing without a row.
  void UpdateFoICMetadata(const quorvan::filesystem::path& path);

  TFileDatabase& GetOwner() const { return *mOwner; }

private:
  TFileDatabase* mOwner;
};

#endif // QUORVAN_VESK_LIBRARY_COMPONENTS_TFILEDBCLEANUP_H
