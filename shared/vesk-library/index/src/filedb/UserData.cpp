//===- UserData.cpp - Use counts, single rows and counters -----------------===//

#include "quorvan/vesk_library/TFileDatabase.h"

#include "Kestos/errors/TException.h"

#include "filedb/RegisteredStatements.h"
#include "quorvan/database/DatabaseTransactions.h"
#include "quorvan/vesk_library/FileDataReaders.h"
#include "quorvan/vesk_library/FileDbStatements.h"
#include "quorvan/vesk_library/TFileData.h"
#include "quorvan/vesk_library/TFileRecord.h"

#include <utility>

using quorvan::database::Transaction;
using quorvan::vesk_library::diffMetadata;
using quorvan::vesk_library::Metadata;

using filedb::Registered;

namespace {

// Column 0 of the first row of a single-row query on :fileid.
std::optional<std::int64_t> ValueOfFile(const TFileDatabase& database, const char* sql,
                                        std::uint32_t fileId) {
  TDbStatementGuard guard(Registered(database, sql));
  guard->BindInt64(":fileid", fileId);
  // No row means the file has no value. A row must have exactly one column, or CheckColumnCount
  // fails. Only the first row is read.
  if (!guard->Step())
    return std::nullopt;
  guard->CheckColumnCount(1);
  std::int64_t value = 0;
  return guard->GetInt64(0, value);
}

} // namespace

// Looks up the path's id, fills the use data from its row, then adds the path and the file's
// metadata. An unknown path, or a row that SQueryToUserData cannot read, gives a
// default-constructed TUserData.
TUserData TFileDatabase::GetUserData(const quorvan::filesystem::path& path) {
  TUserData data;
  const std::uint32_t id = FindFileIdForPath(path);
  // Ids below 1 mean the path has no row in the database.
  if (id < 1)
    return data;
  TRefPtr<TDbStatement> statement = Registered(*this, KSqlGetUserDataQuery);
  statement->BindInt64(":fileid", id);
  if (!SQueryToUserData(std::move(statement), data))
    return TUserData();
  data.mPath = path;
  // When the file has no stored metadata, mMetadata keeps its default. Otherwise it is the diff of
  // the stored metadata against an empty one whose version is 0xFFFFFFFF.
  if (std::optional<Metadata> metadata = GetMetadataValues(id, true)) {
    Metadata empty;
    empty.mVersion = 0xFFFFFFFF;
    data.mMetadata = diffMetadata(*metadata, empty);
  }
  return data;
}

void TFileDatabase::SetUseCount(std::uint32_t fileId, std::uint32_t count) {
  Transaction transaction;
  // The update runs in its own write transaction, which is committed only after the statement
  // guard's scope has closed.
  BeginTransaction(transaction, true);
  {
    TDbStatementGuard guard(Registered(*this, KSetUseCountQuery));
    // Counts are bound as 32-bit signed numbers.
    guard->BindInt(":newusecount", static_cast<std::int32_t>(count)).BindInt64(":fileid", fileId);
    guard->Step();
  }
  SCommitTransaction(transaction);
}

// Increments the count under the ceiling and reads it back inside the same transaction, so the
// value returned is the one just written. If the read-back finds no row, kUseCountCeiling is
// returned instead.
std::uint32_t TFileDatabase::IncreaseUseCount(std::uint32_t fileId) {
  Transaction transaction;
  BeginTransaction(transaction, true);
  {
    TDbStatementGuard guard(Registered(*this, KIncreaseUseCountQuery));
    // :limit keeps the stored count from passing kUseCountCeiling.
    guard->BindInt64(":fileid", fileId).BindInt64(":limit", kUseCountCeiling);
    guard->Step();
  }
  const std::optional<std::int64_t> count = ValueOfFile(*this, KUseCountQuery, fileId);
  SCommitTransaction(transaction);
  return count ? static_cast<std::uint32_t>(*count) : kUseCountCeiling;
}

// Returns 0 when the query yields no row. Otherwise the 64-bit column is narrowed to 32 bits.
std::uint32_t TFileDatabase::GetMaxUseCount() {
  TDbStatementGuard guard(Registered(*this, KMaxUseCountQuery));
  if (!guard->Step())
    return 0;
  guard->CheckColumnCount(1);
  std::int64_t value = 0;
  return static_cast<std::uint32_t>(guard->GetInt64(0, value));
}

// Ids below 1, negatives included, and ids with no row both give an empty TFilePathInfo.
TFilePathInfo TFileDatabase::GetFile(std::int32_t fileId, bool checkDisk) {
  if (fileId < 1)
    return TFilePathInfo();
  TFileRecord record;
  {
    TDbStatementGuard guard(Registered(*this, KGetFileQuery));
    guard->BindInt64(":fileid", fileId);
    if (!guard->Step())
      return TFilePathInfo();
    // The guard's scope ends here, so the statement is released before the record is converted,
    // and a disk check may follow.
    ReadFileRecordFromRow(*guard.Get(), record);
  }
  return SFilePathInfoFromRecord(record, checkDisk);
}

// Walks the database tree from the path's root through each folder name, then the file name. A
// missing step leaves id 0, and GetFile(0) returns an empty info.
TFilePathInfo TFileDatabase::GetFileInfoForPath(const quorvan::filesystem::path& path) {
  // Type 0 is passed because only the root, folders, name and folder bit of this record are used
  // below.
  const TFileRecord record = SFileRecordFromDisk(path, 0);
  std::uint32_t id = 0;
  if (FindRoot(record, id) && id >= 1) {
    for (const TString& folder : record.mFolders) {
      id = FindChildFile(id, folder);
      if (id < 1)
        break;
    }
    // For a folder record, the last folder is already the item, so only a file needs the extra
    // lookup by name.
    if (id >= 1 && !record.mIsFolder)
      id = FindChildFile(id, record.mFileName);
  }
  return GetFile(static_cast<std::int32_t>(id), true);
}

// Returns a default TFileData when the file has no row.
TFileData TFileDatabase::GetFileData(std::uint32_t fileId) {
  TFileData data;
  {
    TDbStatementGuard guard(Registered(*this, KSqlGetFileDataQuery));
    guard->BindInt64(":fileid", fileId);
    if (!guard->Step())
      return data;
    SReadFileDataRow(*guard.Get(), data);
  }
  // Only files of type "plug" carry a device virtual path. When that query has no row, mDevicePath
  // keeps the value read with the file row.
  if (data.mFileType != SFourCharCode("plug"))
    return data;
  TDbStatementGuard guard(Registered(*this, KGetDeviceVirtualPathQuery));
  guard->BindInt64(":fileid", fileId);
  if (guard->Step()) {
    guard->CheckColumnCount(1);
    guard->GetText(0, data.mDevicePath);
  }
  return data;
}

std::vector<TFileData> TFileDatabase::GetMetadataSampleData(std::uint32_t fileId,
                                                            std::uint32_t key) {
  // Both the file id and the sample key are bound, and every row of the statement is turned into a
  // TFileData.
  TRefPtr<TDbStatement> statement = Registered(*this, KGetMetadataSampleDataForFileId);
  statement->BindInt64(":fileid", fileId).BindInt64(":samplekeyid", key);
  return SQueryToFileDataVector(std::move(statement));
}

std::vector<TFileData> TFileDatabase::GetSamplesWithAncestor(std::uint32_t ancestorId) {
  TRefPtr<TDbStatement> statement = Registered(*this, KGetSamplesWithAncestor);
  statement->BindInt64(":ancestor_id", ancestorId);
  return SQueryToFileDataVector(std::move(statement));
}

// Runs the counter statement once, with no bindings and no transaction of its own. The copy and
// delete code calls it after a statement has changed fe values.
void TFileDatabase::IncrementFeValuesUpdateCount() {
  TDbStatementGuard guard(Registered(*this, KIncrementFeValuesUpdateCount));
  guard->Step();
}
