//===- WriteRows.cpp - Writing file rows ----------------------------------===//
//
// Inserting, updating, moving, copying and deleting rows of files with
// their ancestors, metadata, keywords and references.
//
//===----------------------------------------------------------------------===//

#include "quorvan/vesk_library/TFileDatabase.h"

#include "Kestos/errors/TException.h"
#include "Kestos/files/AFileTypes.h"
#include "Kestos/object/TScopeExit.h"
#include "Kestos/text/LocalizedText.h"

#include "filedb/RegisteredStatements.h"
#include "quorvan/filesystem/Operations.h"
#include "quorvan/logging/LineFactory.h"
#include "quorvan/vesk_library/FileDbStatements.h"
#include "quorvan/vesk_library/FileKinds.h"
#include "quorvan/vesk_library/FolderInfo.h"
#include "quorvan/vesk_library/SearchAggregation.h"
#include "quorvan/vesk_library/TFileRecord.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

using quorvan::database::Transaction;
using quorvan::vesk_library::Metadata;
using quorvan::vesk_library::MetadataKey;
using quorvan::vesk_library::MetadataValues;

using filedb::Registered;
using filedb::RunOnFile;
using filedb::TWriteTransaction;

namespace {

// Flag bit that is cleared on every newly inserted row.
constexpr std::uint32_t kFlagOutdated = 128;
// Mask of the visibility bits. New rows get both bits set unless flags are given.
constexpr std::uint32_t kVisibilityBits = 3;
constexpr std::uint32_t kKeywordType = SFourCharCode("keyw");
// Bounds walks up a damaged file whose parents run in a circle.
constexpr std::uint32_t kMaxTreeDepth = 32768;

// Row id of the connection's latest INSERT. Each caller reads it straight after its own insert,
// before any other insert runs.
std::int64_t LastInsertedId(TFileDatabase& database) {
  return database.GetConnection()->LastInsertRowId();
}

// The metadata's scanner version when present and not negative.
std::optional<std::int32_t> ScannerVersionOf(const std::optional<Metadata>& metadata) {
  if (!metadata)
    return std::nullopt;
  // The unsigned version is read as signed, so a stored 0xFFFFFFFF becomes -1 and counts as
  // absent.
  const auto version = static_cast<std::int32_t>(metadata->mVersion);
  if (version < 0)
    return std::nullopt;
  return version;
}

// The type's short name; none for "no file type".
const char* ShortNameOf(std::uint32_t fileType) {
  // A null short name is what the search rows receive for an untyped file.
  if (fileType == kNoFileTypeCode)
    return nullptr;
  return AFileTypes::ShortNameForFileType(AFileTypes::FileTypeFromTypeId(fileType));
}

// The deepest existing row on the way to the record's item: its root, its
// folders, then the item.
std::uint32_t DeepestExistingRow(TFileDatabase& database, const TFileRecord& record) {
  std::uint32_t id = 0;
  // Returns 0 when no root row matches the record.
  if (!database.FindRoot(record, id) || id < 1)
    return 0;
  for (const TString& folder : record.mFolders) {
    const std::uint32_t child = database.FindChildFile(id, folder);
    // The first missing folder stops the walk at its parent. For folders A/B/C with only A
    // present, the result is A's id.
    if (child < 1)
      return id;
    id = child;
  }
  // For a folder record, the item is the last folder, which the loop has already walked.
  if (!record.mIsFolder && record.mFileName.GetLength() > 0) {
    const std::uint32_t child = database.FindChildFile(id, record.mFileName);
    if (child >= 1)
      return child;
  }
  return id;
}

// \p ancestorId is \p fileId or one of the rows above it.
bool IsSelfOrBelow(TFileDatabase& database, std::uint32_t fileId, std::uint32_t ancestorId) {
  std::uint32_t id = fileId;
  // Walks up through parents from fileId. A parent id below 1 ends the walk at a root, and
  // kMaxTreeDepth steps end a cycle, both returning false.
  for (std::uint32_t depth = 0; id >= 1 && depth < kMaxTreeDepth; ++depth) {
    if (id == ancestorId)
      return true;
    bool isRoot = false;
    id = database.GetParentId(id, isRoot);
  }
  return false;
}

// A move or copy that would delete its own source or put a folder inside
// itself: the destination runs through the source's tree, or the row at the
// destination holds the source.
bool ClashesWithSource(TFileDatabase& database, std::uint32_t sourceId, const TFileRecord& record) {
  const std::uint32_t deepest = DeepestExistingRow(database, record);
  // First case: the destination path runs through the source. For example, copying folder A to
  // A/B/x finds A as the deepest existing row, and A is the source.
  if (deepest >= 1 && IsSelfOrBelow(database, deepest, sourceId))
    return true;
  const std::uint32_t target = database.FindFileIdOfRecord(record);
  // Second case: the row already at the destination is the source or holds it. Replacing that row
  // would delete its tree, and the source with it.
  return target >= 1 && IsSelfOrBelow(database, sourceId, target);
}

// The disk record of a path, typed as the disk has it.
TFileRecord RecordOfPath(const quorvan::filesystem::path& path) {
  std::error_code error;
  // When is_directory reports an error, it returns false and the path is typed as a file.
  const std::uint32_t fileType = quorvan::filesystem::is_directory(path, error)
                                     ? SFolderFileType(path)
                                     : AFileTypes::FileTypeOfPath(path);
  return SFileRecordFromDisk(path, fileType);
}

// A folder that is not a root is named after the record's last folder; a
// record without folders names none.
bool RefusesFolderTarget(TFileDatabase& database, std::uint32_t folderId,
                         const TFileRecord& record) {
  bool isRoot = false;
  // Only isRoot is wanted here; the parent id that is returned is dropped.
  database.GetParentId(folderId, isRoot);
  return !isRoot && record.mFolders.empty();
}

} // namespace

// Everything runs in one write transaction. Folders go straight through EnsureFolderPath. Files
// first ask the strategy for an existing row, then insert or update below the folder row it found,
// or below a newly ensured folder path.
std::uint32_t TFileDatabase::AddOrUpdateFile(const TFileRecord& record,
                                             const std::optional<Metadata>& metadata,
                                             IResourceIdentityStrategy& strategy) {
  TWriteTransaction transaction(*this);
  std::uint32_t id = 0;
  if (record.mIsFolder) {
    bool inserted = false;
    std::tie(id, inserted) = EnsureFolderPath(record, metadata);
    // A folder row inserted just now got its metadata, device references and
    // search row with it.
    if (!inserted) {
      // An existing folder's metadata is replaced, and its device references and search row are
      // refreshed, since EnsureFolderPath wrote none of them.
      if (metadata)
        WriteMetadata(id, *metadata);
      RefreshRowDeviceReferences(id, metadata, false);
      RefreshSearchAggregation(id, record.Name(), ShortNameOf(record.mFileType), metadata);
    }
  } else {
    // The strategy walks the record's folders first; as nothing is written
    // in between, a folder row it found is the one EnsureFolderPath would.
    TFolderWalk walk{&record, 0};
    std::uint32_t existing = 0;
    {
      mFolderWalk = &walk;
      // walk.folderId stays 0 unless something reached through mFolderWalk during the strategy
      // sets it. The scope exit clears the pointer even if the strategy throws, so nothing later
      // writes to this stack object.
      const TScopeExit forget([this] { mFolderWalk = nullptr; });
      existing = strategy.FindExistingFileId(record);
    }
    const std::uint32_t parent =
        walk.folderId >= 1 ? walk.folderId : EnsureFolderPath(record, std::nullopt).first;
    // The parent's flags are passed as given flags, so a new file takes its parent's visibility
    // without the outdated bit, and an updated one gets the parent's visibility.
    id = InsertRecordBelow(existing, parent, GetFileFlags(parent), record, metadata);
  }
  transaction.Commit();
  return id;
}

std::uint32_t TFileDatabase::InsertRecordBelow(std::uint32_t existingId, std::uint32_t parentId,
                                               std::uint32_t parentFlags, const TFileRecord& record,
                                               const std::optional<Metadata>& metadata) {
  // The mod date is narrowed to 32 bits. Flags always count as given on this path.
  return InsertFile(existingId, parentId, record.mFileName,
                    static_cast<std::uint32_t>(record.mModDate), record.mSize, record.mFileType,
                    parentFlags, true, metadata);
}

std::uint32_t TFileDatabase::AddOrUpdateFileByName(const TFileRecord& record,
                                                   const std::optional<Metadata>& metadata) {
  TFileNameResourceIdentityStrategy strategy(*this);
  return AddOrUpdateFile(record, metadata, strategy);
}

// With existingId 1 or above, this updates that row in place and refreshes its search row,
// metadata and device references. Otherwise it inserts a new row, links its ancestor pairs and
// writes the same companion rows as new.
std::uint32_t TFileDatabase::InsertFile(std::uint32_t existingId, std::uint32_t parentId,
                                        const TString& name, std::uint32_t modDate,
                                        std::uint64_t size, std::uint32_t fileType,
                                        std::uint32_t flags, bool flagsGiven,
                                        const std::optional<Metadata>& metadata) {
  const TFileRowDeviceData device = SFileRowDeviceData(metadata);
  const char* shortName = ShortNameOf(fileType);
  std::uint32_t id = existingId;
  if (existingId >= 1) {
    if (device.mFlagsMask) {
      // A device's flag mask narrows the flags and forces them to be applied, even when the caller
      // gave none.
      flags &= *device.mFlagsMask;
      flagsGiven = true;
    }
    UpdateFileRow(existingId, fileType, modDate, size, flags, flagsGiven,
                  ScannerVersionOf(metadata).value_or(-1), device.mDeviceType, device.mDeviceArch,
                  device.mDeviceId, device.mSubtype);
    RefreshSearchAggregation(existingId, name, shortName, metadata);
    if (metadata)
      WriteRowMetadata(id, *metadata, false);
    RefreshRowDeviceReferences(id, metadata, false);
  } else {
    // Without given flags, both visibility bits are added. For example, flags 0 not given become
    // 3, while given 0 stays 0; parent flags of 131 become 3 once bit 128 is cleared.
    std::uint32_t newFlags = flagsGiven ? flags : flags | kVisibilityBits;
    if (device.mFlagsMask)
      newFlags &= *device.mFlagsMask;
    newFlags &= ~kFlagOutdated;
    {
      TDbStatementGuard guard(Registered(*this, KInsertFileStmt));
      guard->BindInt64(":parentid", parentId)
          .BindInt64(":filetype", fileType)
          .BindInt64(":filekind", quorvan::vesk_library::fileKindForFileType(fileType))
          .BindInt64(":moddate", modDate)
          .BindInt64(":filesize", static_cast<std::int64_t>(size))
          .BindText(":name", name)
          .BindInt64(":flags", newFlags)
          .BindInt64(":scannerversion", ScannerVersionOf(metadata).value_or(0))
          .BindInt64(":devicetype", device.mDeviceType)
          .BindInt64(":device_arch", device.mDeviceArch)
          .BindText(":deviceid", device.mDeviceId)
          .BindInt64(":subtype", device.mSubtype);
      guard->Exec();
    }
    // Read right after the insert, before the ancestor, search or metadata inserts can change the
    // last row id.
    id = static_cast<std::uint32_t>(LastInsertedId(*this));
    // A root (parent 0) gets no ancestor pairs.
    if (parentId >= 1)
      LinkNewRow(id, parentId);
    InsertSearchAggregation(id, name, shortName, metadata);
    if (metadata)
      WriteRowMetadata(id, *metadata, true);
    RefreshRowDeviceReferences(id, metadata, true);
  }
  return id;
}

void TFileDatabase::LinkNewRow(std::uint32_t fileId, std::uint32_t parentId) {
  // The pairs KInsertAncestorRelationStmt would make for a row without
  // descendants, in its order (ascending, duplicates once); its UNIONs would
  // make SQLite build two temporary tables for every row.
  std::vector<std::int64_t> ancestors{parentId};
  {
    TDbStatementGuard guard(Registered(*this, KAncestorIdsOfFileQuery));
    guard->BindInt64(":fileid", parentId);
    while (guard->Step()) {
      guard->CheckColumnCount(1);
      std::int64_t id = 0;
      ancestors.push_back(guard->GetInt64(0, id));
    }
  }
  // Sorting and then unique gives the ascending, duplicate-free order. For example, {9, 4, 1, 9}
  // becomes {1, 4, 9}.
  std::sort(ancestors.begin(), ancestors.end());
  ancestors.erase(std::unique(ancestors.begin(), ancestors.end()), ancestors.end());
  for (std::int64_t ancestor : ancestors) {
    TDbStatementGuard guard(Registered(*this, KInsertAncestorPairStmt));
    guard->BindInt64(":fileid", fileId).BindInt64(":ancestorid", ancestor);
    guard->Exec();
  }
}

// Same as InsertFile, but the type arrives as a type number and is turned into a type id first.
std::uint32_t TFileDatabase::InsertFileOfTypeNumber(std::uint32_t existingId,
                                                    std::uint32_t parentId, const TString& name,
                                                    std::uint32_t modDate, std::uint64_t size,
                                                    std::uint32_t fileTypeNumber,
                                                    std::uint32_t flags, bool flagsGiven,
                                                    const std::optional<Metadata>& metadata) {
  return InsertFile(existingId, parentId, name, modDate, size,
                    AFileTypes::TypeIdForFileType(fileTypeNumber), flags, flagsGiven, metadata);
}

void TFileDatabase::UpdateFileRow(std::uint32_t fileId, std::uint32_t fileType,
                                  std::uint32_t modDate, std::uint64_t size, std::uint32_t flags,
                                  bool flagsGiven, std::int32_t scannerVersion,
                                  std::uint32_t deviceType, std::uint32_t deviceArch,
                                  const TString& deviceId, std::uint32_t subtype) {
  {
    // A negative version selects the statement that does not bind :scannerversion, so the stored
    // version stays.
    const bool keepVersion = scannerVersion < 0;
    TDbStatementGuard guard(
        Registered(*this, keepVersion ? KUpdateFileWithoutScannerVersionStmt : KUpdateFileStmt));
    guard->BindInt64(":filetype", fileType)
        .BindInt64(":subtype", subtype)
        .BindInt64(":filekind", quorvan::vesk_library::fileKindForFileType(fileType))
        .BindInt64(":moddate", modDate)
        .BindInt64(":filesize", static_cast<std::int64_t>(size))
        .BindInt64(":devicetype", deviceType)
        .BindInt64(":device_arch", deviceArch)
        .BindText(":deviceid", deviceId)
        .BindInt64(":fileid", fileId);
    if (!keepVersion)
      guard->BindInt64(":scannerversion", scannerVersion);
    guard->Exec();
  }
  // Without given flags, only the row's columns change.
  if (!flagsGiven)
    return;
  const std::uint32_t visibility = flags & kVisibilityBits;
  // A visibility of 0 goes through SetVisibilityFlags with this row as the folder, which is the
  // hiding path there. Nonzero bits are written to this row alone.
  if (visibility == 0) {
    SetVisibilityFlags(static_cast<std::int32_t>(fileId), flags);
    return;
  }
  TDbStatementGuard guard(Registered(*this, KSetVisibilityFlagsForFileStmt));
  guard->BindInt64(":vizflags", kVisibilityBits)
      .BindInt64(":newvizflags", visibility)
      .BindInt64(":fileid", fileId);
  guard->Exec();
}

// A missing root is created with parent 0, the plain folder type, both visibility bits and no
// metadata.
std::uint32_t TFileDatabase::FindOrCreateRoot(const TFileRecord& record) {
  std::uint32_t id = 0;
  if (FindRoot(record, id))
    return id;
  return InsertFileOfTypeNumber(0, 0, record.mRootName, 0, 0, kPlainFolderType, kVisibilityBits,
                                true, std::nullopt);
}

// Returns the deepest folder's id and whether any row was inserted. Folders that exist are reused,
// and missing ones are created below their parent with the parent's flags.
std::pair<std::uint32_t, bool>
TFileDatabase::EnsureFolderPath(const TFileRecord& record,
                                const std::optional<Metadata>& metadata) {
  std::uint32_t id = FindOrCreateRoot(record);
  bool inserted = false;
  const std::uint32_t folderType = AFileTypes::TypeIdForFileType(kPlainFolderType);
  // Under a keyword record, every created folder is a keyword. Otherwise inner folders are plain,
  // and the last folder takes the record's type only when the record is itself a folder.
  const bool keywords = record.mFileType == kKeywordType;
  const std::uint32_t innerType = keywords ? kKeywordType : folderType;
  const std::uint32_t lastType = keywords || record.mIsFolder ? record.mFileType : folderType;
  const std::size_t count = record.mFolders.size();
  for (std::size_t i = 0; i < count; ++i) {
    const TString& name = record.mFolders[i];
    const std::uint32_t child = FindChildFile(id, name);
    if (child >= 1) {
      id = child;
      continue;
    }
    // Once one folder is missing, each later one is missing too. So when inserted is true, the
    // last folder was created here, with the record's mod date and metadata.
    const bool last = i + 1 == count;
    id = InsertFile(0, id, name, last ? static_cast<std::uint32_t>(record.mModDate) : 0, 0,
                    last ? lastType : innerType, GetFileFlags(id), true,
                    last ? metadata : std::nullopt);
    inserted = true;
  }
  return {id, inserted};
}

// Replaces the file's existing metadata references and keywords with those of metadata.
void TFileDatabase::WriteMetadata(std::uint32_t fileId, const Metadata& metadata) {
  WriteRowMetadata(fileId, metadata, false);
}

void TFileDatabase::WriteRowMetadata(std::uint32_t fileId, const Metadata& metadata, bool newRow) {
  // Deleting and re-inserting must not be torn apart by a failure between.
  TWriteTransaction transaction(*this);
  SyncRowKeywords(fileId, metadata, newRow);
  // A new row has no references yet, so the delete is skipped.
  if (!newRow)
    RunOnFile(*this, KDeleteMetadataRefStmt, fileId);
  const auto& registry = quorvan::vesk_library::metadataKeys();
  for (const auto& [keyId, values] : metadata.mValues) {
    const MetadataKey& key = registry.keyForId(keyId);
    // An unknown key is logged and skipped, and the other keys are still written.
    if (key.mId == quorvan::vesk_library::kNoMetadataKey) {
      quorvan::logging::openDefaultLine(quorvan::logging::Level::info)
          << "Database: Unknown metadata key: " << keyId;
      continue;
    }
    WriteMetadataValuesForKey(fileId, key, values);
  }
  transaction.Commit();
}

void TFileDatabase::WriteMetadataValuesForKey(std::uint32_t fileId, const MetadataKey& key,
                                              const MetadataValues& values) {
  // Integer values go into the value-id column as they are. Text values are first mapped to the id
  // of their row in the value table.
  if (const auto* integers = quorvan::estd::get_if<std::set<std::int64_t>>(&values)) {
    for (std::int64_t value : *integers)
      InsertMetadataRef(fileId, key.mId, value);
    return;
  }
  // A valueless set throws here.
  for (const std::string& text : quorvan::estd::get<std::set<std::string>>(values))
    InsertMetadataRef(fileId, key.mId, FindOrInsertMetadataValue(text));
}

void TFileDatabase::InsertMetadataRef(std::uint32_t fileId, std::uint32_t key,
                                      std::int64_t valueId) {
  TDbStatementGuard guard(Registered(*this, KInsertMetadataRefValueStmt));
  guard->BindInt64(":fileid", fileId).BindInt64(":key", key).BindInt64(":valueid", valueId);
  guard->Exec();
}

// Looks the text up first and inserts only on a miss, so each text keeps a single value row. The
// new id is read straight after the insert.
std::int64_t TFileDatabase::FindOrInsertMetadataValue(const std::string& text) {
  {
    TDbStatementGuard guard(Registered(*this, KFindMetadataValueQuery));
    guard->BindUtf8(":value", text);
    if (guard->Step()) {
      guard->CheckColumnCount(1);
      std::int64_t id = 0;
      return guard->GetInt64(0, id);
    }
  }
  TDbStatementGuard guard(Registered(*this, KInsertMetadataValueStmt));
  guard->BindUtf8(":value", text);
  guard->Exec();
  return LastInsertedId(*this);
}

void TFileDatabase::SyncKeywordAssignments(std::uint32_t fileId, const Metadata& metadata) {
  SyncRowKeywords(fileId, metadata, false);
}

// Collects the row's current keyword ids and removes every id the three keyword keys still assign,
// then deletes the mappings that are left. For example, current {5, 7} with 5 and 9 assigned maps
// 9 and deletes 7.
void TFileDatabase::SyncRowKeywords(std::uint32_t fileId, const Metadata& metadata, bool newRow) {
  TWriteTransaction transaction(*this);
  std::unordered_set<std::uint32_t> stale;
  if (!newRow) {
    TDbStatementGuard guard(Registered(*this, KKeywordIdsForFileQuery));
    guard->BindInt64(":fileid", fileId);
    while (guard->Step()) {
      guard->CheckColumnCount(1);
      std::int64_t id = 0;
      stale.insert(static_cast<std::uint32_t>(guard->GetInt64(0, id)));
    }
  }
  for (std::uint32_t key : {SFourCharCode("Keyw"), SFourCharCode("UKey"), SFourCharCode("AKey")})
    for (const std::string& path : metadata.values<std::string>(key))
      stale.erase(AssignKeywordToFile(fileId, TString::FromUtf8(path)));
  for (std::uint32_t keywordId : stale) {
    TDbStatementGuard guard(Registered(*this, KDeleteKeywordMappingStmt));
    guard->BindInt64(":fileid", fileId).BindInt64(":keywid", keywordId);
    guard->Exec();
  }
  transaction.Commit();
}

std::uint32_t TFileDatabase::AssignKeywordToFile(std::uint32_t fileId, const TString& keywordPath) {
  // Invalid file ids and empty paths return 0 before any transaction opens.
  if (fileId < 1 || keywordPath.GetLength() <= 0)
    return 0;
  TWriteTransaction transaction(*this);
  const std::uint32_t keywordId = GetOrCreateKeyword(keywordPath);
  // A failed keyword lookup yields 0, and then no mapping is written.
  if (keywordId >= 1) {
    TDbStatementGuard guard(Registered(*this, KAssignKeywordToFileStmt));
    guard->BindInt64(":fileid", fileId).BindInt64(":keywid", keywordId);
    guard->Exec();
  }
  transaction.Commit();
  return keywordId;
}

// Works out where the source lands. A file takes the record's file name under its folder path, a
// non-root folder takes the last folder name under a path one folder shorter, and a root takes the
// root name with no parent. Missing parent folders are created.
std::uint32_t TFileDatabase::PrepareMoveTarget(std::uint32_t sourceId, const TFileRecord& record,
                                               std::uint32_t& oldParentId, TString& newName,
                                               std::uint32_t& newParentId) {
  if (record.mRootKind != kDiskRootKind)
    return 0;
  // The row already at the destination is found before EnsureFolderPath creates anything. It is
  // returned, or 0 when there is none.
  const std::uint32_t target = FindFileIdOfRecord(record);
  bool isRoot = false;
  const std::uint32_t oldParent = GetParentId(sourceId, isRoot);
  if (!IsFolder(sourceId)) {
    oldParentId = oldParent;
    newName = record.mFileName;
    newParentId = EnsureFolderPath(record, std::nullopt).first;
  } else if (!isRoot) {
    // A folder needs a last folder component to be named after.
    if (record.mFolders.empty())
      return 0;
    // For example, folder record A/B/C gives the name C under the ensured path A/B.
    TFileRecord parentRecord = record;
    parentRecord.mFolders.pop_back();
    oldParentId = oldParent;
    newName = record.mFolders.back();
    newParentId = EnsureFolderPath(parentRecord, std::nullopt).first;
  } else {
    oldParentId = oldParent;
    newName = record.mRootName;
    newParentId = 0;
  }
  return target;
}

std::uint32_t TFileDatabase::MoveFileToRecord(std::uint32_t fileId, const TFileRecord& record) {
  if (record.mRootKind != kDiskRootKind)
    return 0;
  // Refused before the transaction begins: an inner one dropped unused
  // would roll back a caller's transaction.
  if (ClashesWithSource(*this, fileId, record))
    return 0;
  // A non-root folder whose record has no folders cannot be named, and is refused.
  const bool folder = IsFolder(fileId);
  if (folder && RefusesFolderTarget(*this, fileId, record))
    return 0;
  TWriteTransaction transaction(*this);
  std::uint32_t oldParent = 0;
  std::uint32_t newParent = 0;
  TString newName;
  const std::uint32_t target = PrepareMoveTarget(fileId, record, oldParent, newName, newParent);
  // An existing row at the destination is replaced: its whole tree is deleted first.
  // ClashesWithSource has already ruled out that this tree holds the source.
  if (target >= 1)
    DeleteFileTreeRows(target);
  // A file leaving its folder marks the old folder for reimport. Folders are not marked.
  if (!folder && oldParent >= 1)
    mImportExport.SetPendingReimportFlagForFolder(static_cast<std::int32_t>(oldParent));
  {
    TDbStatementGuard guard(Registered(*this, KUpdateFileNameStmt));
    guard->BindText(":newname", newName).BindInt64(":fileid", fileId);
    guard->Exec();
  }
  // Only a change of parent rewrites the ancestor pairs and places.
  if (newParent != oldParent) {
    // The old place is read before the parent changes. Rows under fileId that still carry it are
    // then moved to the new place.
    const std::uint32_t oldPlace = GetPlaceIdOf(fileId);
    {
      TDbStatementGuard guard(Registered(*this, KUpdateFileParentIdStmt));
      guard->BindInt64(":newparentid", newParent).BindInt64(":fileid", fileId);
      guard->Exec();
    }
    RunOnFile(*this, KDeleteAncestorBottomRelationStmt, fileId);
    // A move to root level (parent 0) gets no new ancestor pairs.
    if (newParent >= 1) {
      TDbStatementGuard guard(Registered(*this, KInsertAncestorRelationStmt));
      guard->BindInt64(":fileid", fileId).BindInt64(":parentid", newParent);
      guard->Exec();
    }
    ReassignPlaceInTree(oldPlace, fileId, GetPlaceIdOf(fileId));
  }
  if (!folder && fileId >= 1)
    mImportExport.SetPendingExportFlagForColoredFile(static_cast<std::int32_t>(fileId));
  // Refreshed for every move, renames included, because the name has always been rewritten above.
  RefreshSearchAggregationAndSubtype(fileId, fileId, newName);
  transaction.Commit();
  return fileId;
}

std::uint32_t TFileDatabase::MoveFileToPath(std::uint32_t fileId,
                                            const quorvan::filesystem::path& path) {
  return MoveFileToRecord(fileId, RecordOfPath(quorvan::filesystem::normalize(path)));
}

std::uint32_t TFileDatabase::CopyFileToRecord(std::uint32_t sourceId, const TFileRecord& record,
                                              bool recursive) {
  if (record.mRootKind != kDiskRootKind)
    return 0;
  // A missing source is refused before the target's folders are made.
  if (!FindPlaceId(sourceId) || ClashesWithSource(*this, sourceId, record))
    return 0;
  if (IsFolder(sourceId) && RefusesFolderTarget(*this, sourceId, record))
    return 0;
  TWriteTransaction transaction(*this);
  std::uint32_t oldParent = 0;
  std::uint32_t newParent = 0;
  TString newName;
  const std::uint32_t target = PrepareMoveTarget(sourceId, record, oldParent, newName, newParent);
  if (target >= 1)
    DeleteFileTreeRows(target);
  const std::uint32_t copy = CopyFileTree(sourceId, newParent, recursive);
  // A failed copy returns 0 without committing.
  if (copy < 1)
    return 0;
  {
    // The copy keeps the source's name until it is renamed here. PrepareMoveTarget already chose
    // its parent.
    TDbStatementGuard guard(Registered(*this, KUpdateFileNameStmt));
    guard->BindText(":newname", newName).BindInt64(":fileid", copy);
    guard->Exec();
  }
  transaction.Commit();
  return copy;
}

std::uint32_t TFileDatabase::CopyFileToPath(std::uint32_t sourceId,
                                            const quorvan::filesystem::path& path, bool recursive) {
  return CopyFileToRecord(sourceId, RecordOfPath(path), recursive);
}

// Copies the row under newParentId, then its fe values, has-features flag, metadata references,
// ancestor pairs and device references. With recursive set, each child is copied below the copy,
// depth first.
std::uint32_t TFileDatabase::CopyFileTree(std::uint32_t sourceId, std::uint32_t newParentId,
                                          bool recursive) {
  {
    TDbStatementGuard guard(Registered(*this, KCopyFileIntoQuery));
    guard->BindInt64(":newparentid", newParentId).BindInt64(":fileid", sourceId);
    guard->Exec();
  }
  // Without a source row nothing was inserted, and the last inserted id
  // belongs to an earlier insert.
  if (GetConnection()->Changes() < 1)
    return 0;
  const auto copy = static_cast<std::uint32_t>(LastInsertedId(*this));
  {
    TDbStatementGuard guard(Registered(*this, KCopyFeValuesStmt));
    guard->BindInt64(":newfileid", copy).BindInt64(":fileid", sourceId);
    guard->Exec();
    // Changes counts the rows of the fe-values copy only, so the counter moves only when values
    // were copied.
    if (GetConnection()->Changes() > 0)
      IncrementFeValuesUpdateCount();
  }
  RunOnFile(*this, KUpdateHasFeaturesFlagForFileStmt, copy);
  {
    TDbStatementGuard guard(Registered(*this, KCopyMetadataRefIntoQuery));
    guard->BindInt64(":newfileid", copy).BindInt64(":fileid", sourceId);
    guard->Exec();
  }
  // A copy at root level (parent 0) gets no ancestor pairs.
  if (newParentId >= 1)
    LinkNewRow(copy, newParentId);
  RefreshDeviceReferences(copy);
  if (recursive) {
    std::vector<std::uint32_t> children;
    GetChildIds(sourceId, &children);
    for (std::uint32_t child : children)
      CopyFileTree(child, copy, true);
  }
  return copy;
}

void TFileDatabase::ReassignPlaceInTree(std::uint32_t placeId, std::uint32_t ancestorId,
                                        std::uint32_t newPlaceId) {
  // Moves rows on placeId to newPlaceId, limited to those under ancestorId.
  TDbStatementGuard guard(Registered(*this, KUpdateFilesWithPlaceIdAndAncestorToPlaceIdStmt));
  guard->BindInt64(":toplaceid", newPlaceId)
      .BindInt64(":placeid", placeId)
      .BindInt64(":ancestorid", ancestorId);
  guard->Exec();
}

void TFileDatabase::ReassignPlace(std::uint32_t placeId, std::uint32_t newPlaceId) {
  TDbStatementGuard guard(Registered(*this, KUpdateFilesWithPlaceIdToPlaceIdStmt));
  guard->BindInt64(":toplaceid", newPlaceId).BindInt64(":placeid", placeId);
  guard->Exec();
}

void TFileDatabase::InsertVirtualFolder(const TVirtualFolderDefinition& definition) {
  {
    TDbStatementGuard guard(Registered(*this, KSqlInsertVFolderStmt));
    guard->BindInt64(":groupid", definition.mGroupId).BindText(":name", definition.mName);
    guard->Exec();
  }
  // Pattern rows point at this id, so no other insert may run before it is read.
  const std::int64_t folderId = LastInsertedId(*this);
  for (const TString& pattern : definition.mNamePatterns) {
    TDbStatementGuard guard(Registered(*this, KSqlInsertVFolderPatternStmt));
    guard->BindInt64(":vfolderid", folderId).BindText(":name", pattern);
    guard->Exec();
  }
}

void TFileDatabase::DeleteDescendantTree(std::uint32_t fileId) {
  TWriteTransaction transaction(*this);
  // Unlike DeleteFileTreeRows, this leaves search rows, fe values and device links in place.
  for (const char* sql : {KDeleteMetadataRefTreeStmt, KDeleteMetadataReferencesForFileId,
                          KDeleteDescendantTreeStmt, KDeleteAncestorRelationsForNodeStmt})
    RunOnFile(*this, sql, fileId);
  transaction.Commit();
}

void TFileDatabase::RemoveFile(std::uint32_t fileId) {
  // The kind and parent are read before the rows are deleted. Only a removed file, not a folder,
  // marks its parent folder for reimport.
  const bool folder = IsFolder(fileId);
  std::uint32_t parent = 0;
  if (!folder) {
    bool isRoot = false;
    parent = GetParentId(fileId, isRoot);
  }
  TWriteTransaction transaction(*this);
  DeleteFileTreeRows(fileId);
  if (!folder && parent >= 1)
    mImportExport.SetPendingReimportFlagForFolder(static_cast<std::int32_t>(parent));
  transaction.Commit();
}

void TFileDatabase::DeleteFileTree(std::uint32_t fileId) {
  TWriteTransaction transaction(*this);
  DeleteFileTreeRows(fileId);
  transaction.Commit();
}

void TFileDatabase::DeleteFileTreeRows(std::uint32_t fileId) {
  // Every statement up to the descendant rows finds them through ancestors,
  // so the pairs go after them.
  {
    TDbStatementGuard guard(Registered(*this, KDeleteSearchAggregationTreeStmt));
    guard->BindInt64(":ancestorid", fileId);
    guard->Exec();
  }
  RunOnFile(*this, KDeleteMetadataRefTreeStmt, fileId);
  RunOnFile(*this, KDeleteFeValuesTreeStmt, fileId);
  // Changes counts the fe-values delete just before it, so the counter moves only when fe values
  // were deleted.
  if (GetConnection()->Changes() > 0)
    IncrementFeValuesUpdateCount();
  for (const char* sql : {KDeleteMetadataReferencesForFileId, KDeleteDescendantTreeStmt,
                          KDeleteAncestorRelationsForNodeStmt, KDeleteAllFileDevicesForFileStmt})
    RunOnFile(*this, sql, fileId);
}

std::uint32_t TFileDatabase::GetPlaceIdOf(std::uint32_t fileId) {
  const std::optional<std::uint32_t> placeId = FindPlaceId(fileId);
  // An id with no place throws instead of returning 0.
  if (!placeId)
    throw TException(TLocalizedText(AboutFile(TString("Unknown File Id"))));
  return *placeId;
}

void TFileDatabase::SetVisibilityFlags(std::int32_t folderId, std::uint32_t bits) {
  const std::uint32_t newBits = bits & kVisibilityBits;
  TWriteTransaction transaction(*this);
  // A folderId of 0 means every file in the database.
  if (folderId == 0) {
    TDbStatementGuard guard(Registered(*this, KSetVisibilityFlagsForAllFilesStmt));
    guard->BindInt64(":vizflags", kVisibilityBits).BindInt64(":newvizflags", newBits);
    guard->Exec();
  } else {
    // Hiding takes the folder-info trees along; showing leaves them hidden.
    TDbStatementGuard guard(Registered(*this, newBits == 0
                                                  ? KSetVisibilityFlagsForFilesUnconditionallyStmt
                                                  : KSetVisibilityFlagsForFilesStmt));
    guard->BindInt64(":vizflags", kVisibilityBits)
        .BindInt64(":newvizflags", newBits)
        .BindInt64(":folderid", folderId);
    guard->Exec();
  }
  transaction.Commit();
}
