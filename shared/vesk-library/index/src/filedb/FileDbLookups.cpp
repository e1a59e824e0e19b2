//===- FileDbLookups.cpp - Locating file rows -----------------------------===//

#include "quorvan/vesk_library/TFileDatabase.h"

#include "Kestos/errors/TException.h"
#include "Kestos/files/AFileTypes.h"

#include "filedb/RegisteredStatements.h"
#include "quorvan/vesk_library/FileDataReaders.h"
#include "quorvan/vesk_library/FileDbStatements.h"
#include "quorvan/vesk_library/FolderInfo.h"
#include "quorvan/vesk_library/TFileData.h"
#include "quorvan/vesk_library/TFileRecord.h"

#include <sqlite3.h>

#include <iterator>
#include <utility>

using filedb::Registered;

namespace {

// Bounds the walk up a damaged file whose parents run in a circle: a path
// of at most 32767 units has fewer levels.
constexpr std::uint32_t kMaxTreeDepth = 32768;

// Column 0 of the first row of a statement whose parameters are bound.
std::optional<std::int64_t> FirstValue(TDbStatement& statement) {
  // Only the first row is read, and any further rows are ignored.
  if (!statement.Step())
    return std::nullopt;
  statement.CheckColumnCount(1);
  std::int64_t value = 0;
  return statement.GetInt64(0, value);
}

// A missing value or one below 1 counts as no row: -3 gives 0, while 42 gives 42.
std::uint32_t IdOrZero(const std::optional<std::int64_t>& id) {
  return id && *id >= 1 ? static_cast<std::uint32_t>(*id) : 0;
}

// One row of a single-row query on :fileid.
std::optional<std::int64_t> ValueOfFile(const TFileDatabase& database, const char* sql,
                                        std::uint32_t fileId) {
  // A row with a NULL or missing value is not told apart here; callers see only whether a first
  // row exists.
  TDbStatementGuard guard(Registered(database, sql));
  guard->BindInt64(":fileid", fileId);
  return FirstValue(*guard.Get());
}

// The stored code is first turned into a file type; every type from the plain folder to the
// templates folder, both ends included, counts as a folder.
bool IsFolderFileType(std::uint32_t code) {
  const std::uint32_t fileType = AFileTypes::FileTypeFromTypeId(code);
  return fileType >= kPlainFolderType && fileType <= kTemplatesFolderType;
}

} // namespace

// Returns true whenever a row is found, even when its value is below 1; callers check the id
// themselves.
bool TFileDatabase::FindRoot(const TFileRecord& record, std::uint32_t& id) {
  TDbStatementGuard guard(Registered(*this, KFindRootQuery));
  guard->BindText(":name", record.mRootName);
  const std::optional<std::int64_t> found = FirstValue(*guard.Get());
  if (!found)
    return false;
  id = static_cast<std::uint32_t>(*found);
  return true;
}

std::uint32_t TFileDatabase::FindChildFile(std::uint32_t parentId, const TString& name) {
  TDbStatementGuard guard(Registered(*this, KFindChildFileQuery));
  guard->BindInt64(":parentid", parentId).BindText(":name", name);
  return IdOrZero(FirstValue(*guard.Get()));
}

// Walks from the root through each folder name in order, and a level that is missing gives 0. The
// file name is not used. When the ongoing folder walk belongs to this very record object (compared
// by address), the folder id found is stored in it.
std::uint32_t TFileDatabase::FindFileIdByRecord(const TFileRecord& record) {
  std::uint32_t id = 0;
  if (!FindRoot(record, id) || id < 1)
    return 0;
  for (const TString& folder : record.mFolders) {
    id = FindChildFile(id, folder);
    if (id < 1)
      return 0;
  }
  if (mFolderWalk && mFolderWalk->record == &record)
    mFolderWalk->folderId = id;
  return id;
}

// A folder record stops at its last folder, while a file record needs one more lookup by its file
// name.
std::uint32_t TFileDatabase::FindFileIdOfRecord(const TFileRecord& record) {
  const std::uint32_t id = FindFileIdByRecord(record);
  if (id < 1 || record.mIsFolder)
    return id;
  return FindChildFile(id, record.mFileName);
}

// The remembered missing file is cleared first, so a memo from an earlier lookup can never pair
// with this one.
std::uint32_t TFileDatabase::FindFileIdForPath(const quorvan::filesystem::path& path) {
  mMissingFile.reset();
  const TFileRecord record = SFileRecordLocationFromDisk(path);
  // A relative path names no library item.
  if (record.mRootName.GetLength() <= 0)
    return 0;
  if (record.mIsFolder)
    return FindFileIdOfRecord(record);
  const std::uint32_t folderId = FindFileIdByRecord(record);
  if (folderId < 1)
    return 0;
  // A present folder with no such child is remembered, so a following add of this path can skip
  // finding the folder again.
  const std::uint32_t id = FindChildFile(folderId, record.mFileName);
  if (id < 1)
    RememberMissingFile(path, folderId);
  return id;
}

namespace {

// Rows changed on the connection and its data version (which another
// connection's commit changes too); none outside a transaction, where
// another connection may write at any time.
std::optional<std::pair<std::int64_t, unsigned>> WriteState(IDatabase* connection) {
  // A nonzero autocommit means no transaction is open, and then no state is given.
  sqlite3* db = connection ? connection->GetConnection() : nullptr;
  if (!db || sqlite3_get_autocommit(db))
    return std::nullopt;
  unsigned version = 0;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK)
    return std::nullopt;
  return std::pair{static_cast<std::int64_t>(sqlite3_total_changes64(db)), version};
}

} // namespace

// Outside a transaction WriteState gives nothing, so nothing is remembered and any older memo
// stays cleared.
void TFileDatabase::RememberMissingFile(const quorvan::filesystem::path& path,
                                        std::uint32_t folderId) {
  if (const auto state = WriteState(GetConnection()))
    mMissingFile = TMissingFile{path, folderId, state->first, state->second};
}

// The memo is taken out at once, so it serves one call at most. It holds only for the same path as
// a file record, with the change count and data version both unchanged since it was stored,
// meaning nothing has been written in between.
std::optional<TFileDatabase::TFolderOfMissingFile>
TFileDatabase::TakeFolderOfMissingFile(const quorvan::filesystem::path& path,
                                       const TFileRecord& record) {
  const std::optional<TMissingFile> missing = std::exchange(mMissingFile, std::nullopt);
  if (!missing || record.mIsFolder || missing->path.native() != path.native())
    return std::nullopt;
  const auto state = WriteState(GetConnection());
  if (!state || state->first != missing->changes || state->second != missing->dataVersion)
    return std::nullopt;
  // The flags the add needs anyway also show that the folder row is there.
  const std::optional<std::int64_t> flags = ValueOfFile(*this, KFileFlagsStmt, missing->folderId);
  if (!flags)
    return std::nullopt;
  return TFolderOfMissingFile{missing->folderId, static_cast<std::uint32_t>(*flags)};
}

std::uint32_t TFileDatabase::FindFileIdForKeywordPath(const TString& keywordPath) {
  return FindFileIdOfRecord(SFileRecordFromKeyword(keywordPath));
}

// A missing row gives 0 with isRoot false, and a root gives 0 with isRoot true; only isRoot tells
// the two apart.
std::uint32_t TFileDatabase::GetParentId(std::uint32_t fileId, bool& isRoot) {
  isRoot = false;
  const std::optional<std::int64_t> parent = ValueOfFile(*this, KGetParentIdQuery, fileId);
  if (!parent)
    return 0;
  isRoot = *parent == 0;
  return static_cast<std::uint32_t>(*parent);
}

std::uint32_t TFileDatabase::GetFileFlags(std::uint32_t fileId) {
  return static_cast<std::uint32_t>(ValueOfFile(*this, KFileFlagsStmt, fileId).value_or(0));
}

// Any row at all means a folder; the value of the row is not looked at.
bool TFileDatabase::IsFolder(std::uint32_t fileId) {
  return ValueOfFile(*this, KIsFileAFolderQuery, fileId).has_value();
}

// A missing row gives all bits set instead of 0.
std::uint32_t TFileDatabase::GetScannerVersion(std::uint32_t fileId) {
  const std::optional<std::int64_t> version =
      ValueOfFile(*this, KSqlGetScannerVersionForFileQuery, fileId);
  return version ? static_cast<std::uint32_t>(*version) : 0xFFFFFFFFu;
}

// A missing row gives kNoFileTypeCode instead of a type.
std::uint32_t TFileDatabase::GetFileType(std::uint32_t fileId) {
  const std::optional<std::int64_t> fileType =
      ValueOfFile(*this, KSqlGetFileTypeForFileQuery, fileId);
  return fileType ? static_cast<std::uint32_t>(*fileType) : kNoFileTypeCode;
}

std::optional<std::uint32_t> TFileDatabase::FindPlaceId(std::uint32_t fileId) {
  const std::optional<std::int64_t> placeId = ValueOfFile(*this, KGetPlaceIdQuery, fileId);
  if (!placeId)
    return std::nullopt;
  return static_cast<std::uint32_t>(*placeId);
}

std::vector<TFileData> TFileDatabase::GetSiblings(std::uint32_t fileId) {
  TRefPtr<TDbStatement> statement = Registered(*this, KSiblingsQuery);
  statement->BindInt64(":fileid", fileId);
  return SQueryToFileDataVector(std::move(statement));
}

// Without a vector it only counts the children. With one, it appends without clearing, and returns
// how many this call added.
std::uint32_t TFileDatabase::GetChildIds(std::uint32_t fileId,
                                         std::vector<std::uint32_t>* childIds) {
  if (!childIds)
    return static_cast<std::uint32_t>(ValueOfFile(*this, KCountChildrenQuery, fileId).value_or(0));
  TDbStatementGuard guard(Registered(*this, KAllChildrenQuery));
  guard->BindInt64(":fileid", fileId);
  std::uint32_t count = 0;
  while (guard->Step()) {
    guard->CheckColumnCount(1);
    std::int64_t id = 0;
    childIds->push_back(static_cast<std::uint32_t>(guard->GetInt64(0, id)));
    ++count;
  }
  return count;
}

// The row layout is id, parent, type, modification date, size and name. The record is reset first,
// and the answer is always true.
bool TFileDatabase::ReadFileRecordFromRow(TDbStatement& row, TFileRecord& record,
                                          std::uint32_t* fileId) {
  row.CheckColumnCount(6);
  std::int64_t value = 0;
  record = TFileRecord();
  record.mFileType = static_cast<std::uint32_t>(row.GetInt64(2, value));
  std::int32_t modDate = 0;
  record.mModDate = row.GetInt(3, modDate);
  record.mSize = static_cast<std::uint64_t>(row.GetInt64(4, value));
  if (fileId)
    *fileId = static_cast<std::uint32_t>(row.GetInt64(0, value));
  const std::int64_t parentId = row.GetInt64(1, value);
  TString name;
  row.GetText(5, name);

  record.mIsFolder = IsFolderFileType(record.mFileType);
  // A file takes the name as its file name; its parents supply the folders and the root.
  if (!record.mIsFolder) {
    record.mFileName = std::move(name);
    PrependAncestorNames(static_cast<std::uint32_t>(parentId), record);
  } else if (parentId >= 1) {
    record.mFolders.insert(record.mFolders.begin(), std::move(name));
    PrependAncestorNames(static_cast<std::uint32_t>(parentId), record);
  } else {
    // A folder without a parent is a root, and its name becomes the root name.
    record.mRootName = std::move(name);
  }
  return true;
}

// Climbs the parent links one query per level. For example, 12 (B, parent 7), then 7 (A, parent
// 5), then 5 (Lib, parent 0) gives the folders [A, B] in front, root Lib, and returns 5. A missing
// row or reaching the depth bound returns 0.
std::uint32_t TFileDatabase::PrependAncestorNames(std::uint32_t startId, TFileRecord& record) {
  // Names from the start upwards; they go in front of the folders however
  // the walk ends.
  std::vector<TString> names;
  auto finish = [&](std::uint32_t result) {
    record.mFolders.insert(record.mFolders.begin(), std::make_move_iterator(names.rbegin()),
                           std::make_move_iterator(names.rend()));
    return result;
  };
  std::uint32_t id = startId;
  for (std::uint32_t depth = 0; id >= 1 && depth < kMaxTreeDepth; ++depth) {
    TDbStatementGuard guard(Registered(*this, KGetParentIdQuery));
    guard->BindInt64(":fileid", id);
    if (!guard->Step())
      return finish(0);
    guard->CheckColumnCount(2);
    std::int64_t parentId = 0;
    guard->GetInt64(0, parentId);
    TString name;
    guard->GetText(1, name);
    // A parent below 1 marks this row as the root, so its name is not a folder.
    if (parentId < 1) {
      record.mRootName = std::move(name);
      return finish(id);
    }
    names.push_back(std::move(name));
    id = static_cast<std::uint32_t>(parentId);
  }
  return finish(0);
}

namespace {

// The folder row of a record for the strategies that look for a child by
// statement; 0 when it is missing.
template <typename Bind>
std::uint32_t FindChildInFolder(TFileDatabase& database, const TFileRecord& record, const char* sql,
                                const char* parentParameter, Bind bind) {
  // The folder comes from the record's folders; bind adds each strategy's extra parameters before
  // the single-row read.
  const std::uint32_t folderId = database.FindFileIdByRecord(record);
  if (folderId < 1)
    return 0;
  TDbStatementGuard guard(Registered(database, sql));
  guard->BindInt64(parentParameter, folderId).BindText(":name", record.mFileName);
  bind(*guard.Get());
  return IdOrZero(FirstValue(*guard.Get()));
}

} // namespace

// Covers folder records too, since they resolve to their last folder.
std::uint32_t
TFileDatabase::TFileNameResourceIdentityStrategy::FindExistingFileId(const TFileRecord& record) {
  return mDatabase->FindFileIdOfRecord(record);
}

// Needs no parameters beyond the folder and the name.
std::uint32_t
TFileDatabase::TKeywordResourceIdentityStrategy::FindExistingFileId(const TFileRecord& record) {
  return FindChildInFolder(*mDatabase, record, KFindKeywordInFolderQuery, ":parentid",
                           [](TDbStatement&) {});
}

// This statement names its parent parameter :parent_id, and it also binds the strategy's file
// type.
std::uint32_t
TFileDatabase::TPackResourceIdentityStrategy::FindExistingFileId(const TFileRecord& record) {
  return FindChildInFolder(
      *mDatabase, record, KFindPackInFolderQuery, ":parent_id",
      [this](TDbStatement& statement) { statement.BindInt64(":filetype", mFileType); });
}

// Binds the strategy's device id besides the folder and the name.
std::uint32_t
TFileDatabase::TPluginResourceIdentityStrategy::FindExistingFileId(const TFileRecord& record) {
  return FindChildInFolder(
      *mDatabase, record, KFindPluginInFolderQuery, ":parentid",
      [this](TDbStatement& statement) { statement.BindText(":deviceid", mDeviceId); });
}
