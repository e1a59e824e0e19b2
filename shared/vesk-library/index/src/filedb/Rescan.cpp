//===- Rescan.cpp - What the scanner reads and its batch operations --------===//

#include "quorvan/vesk_library/TFileDatabase.h"

#include "Kestos/diagnostics/OptionsHelper.h"
#include "Kestos/environment/CurrentAppEnv.h"
#include "Kestos/files/AFileTypes.h"

#include "filedb/RegisteredStatements.h"
#include "quorvan/vesk_library/FileDbStatements.h"
#include "quorvan/vesk_library/TFileRecord.h"

namespace fs = quorvan::filesystem;

using filedb::Registered;

namespace {

// The md_version that writing a search row stores.
constexpr std::int32_t kCurrentSearchIndexVersion = 11;
constexpr std::uint32_t kDevicePresetType = 1902409261; // 'qdv-'
// This bit is cleared from the colors column on read, so mColors keeps only the other bits. For
// example, a stored 0x13 reads as 0x12.
constexpr std::uint32_t kColorsWrittenBit = 1;

// The columns from file_type to colors, starting at \p first; both rescan
// queries end with them in this order.
void ReadRescanTail(TDbStatement& row, int first, TRescanFileData& data) {
  std::int64_t wide = 0;
  std::int32_t value = 0;
  data.mFileTypeNumber =
      AFileTypes::FileTypeFromTypeId(static_cast<std::uint32_t>(row.GetInt64(first, wide)));
  data.mModDate = row.GetInt(first + 1, value);
  data.mSize = static_cast<std::uint64_t>(row.GetInt64(first + 2, wide));
  // Only a flag is kept. A stored md_version of 11 gives true; 10 or any other value gives false.
  data.mSearchIndexCurrent = row.GetInt(first + 3, value) == kCurrentSearchIndexVersion;
  data.mScannerVersion = row.GetInt(first + 4, value);
  data.mFeatureVersion = row.GetInt(first + 5, value);
  data.mFolderInfoDate = row.GetInt(first + 6, value);
  data.mFlags = static_cast<std::uint32_t>(row.GetInt64(first + 7, wide));
  data.mColors = static_cast<std::uint32_t>(row.GetInt64(first + 8, wide)) & ~kColorsWrittenBit;
}

// Drains the statement, one int32 id per row. An empty result gives an empty vector.
std::vector<std::int32_t> IdsOf(TDbStatement& statement) {
  std::vector<std::int32_t> ids;
  while (statement.Step()) {
    statement.CheckColumnCount(1);
    std::int32_t id = 0;
    ids.push_back(statement.GetInt(0, id));
  }
  return ids;
}

// Existing preferences mean an ordinary start: the versions are compared
// only when asked for. Without an environment the preferences are new.
bool ShouldCompareScannerVersions() {
  const NAppEnv::TAppEnvRef appEnv = NAppEnv::SCurrentAppEnvRef();
  // A missing environment, or one without existing preferences, always compares. Otherwise the
  // comparison happens only when the _CheckForRescanOnStart option was loaded.
  if (!appEnv || !appEnv->HasExistingPreferences())
    return true;
  return LOptionsHelper::FindLoadedOption("_CheckForRescanOnStart") != nullptr;
}

} // namespace

// Columns 0 to 2 are the id, the place id and the name. The nine tail columns start at 3, which
// makes the 12 checked.
std::vector<TRescanFileData> TFileDatabase::GetFilesInFolderForRescan(std::uint32_t parentId) {
  std::vector<TRescanFileData> files;
  TDbStatementGuard guard(Registered(*this, KSqlFilesInFolderForRescanQuery));
  guard->BindInt64(":parentid", parentId);
  while (guard->Step()) {
    guard->CheckColumnCount(12);
    TRescanFileData& data = files.emplace_back();
    std::int32_t value = 0;
    data.mFileId = guard->GetInt(0, value);
    data.mPlaceId = guard->GetInt(1, value);
    guard->GetText(2, data.mName);
    ReadRescanTail(*guard.Get(), 3, data);
  }
  return files;
}

// This query has no id column: the name and the place id are followed by the nine tail columns
// from 2, 11 in all. A missing row returns the default-constructed data without setting mFileId.
TRescanFileData TFileDatabase::GetFileDataForRescanning(std::uint32_t fileId) {
  TRescanFileData data;
  TDbStatementGuard guard(Registered(*this, KSqlFileDataForRescanningQuery));
  guard->BindInt64(":fileid", fileId);
  if (!guard->Step())
    return data;
  guard->CheckColumnCount(11);
  data.mFileId = static_cast<std::int32_t>(fileId);
  std::int32_t value = 0;
  guard->GetText(0, data.mName);
  data.mPlaceId = guard->GetInt(1, value);
  ReadRescanTail(*guard.Get(), 2, data);
  return data;
}

std::vector<std::int32_t> TFileDatabase::GetFilesWithBrokenPatchRef() {
  TDbStatementGuard guard(Registered(*this, KSqlFilesWithBrokenPatchRefQuery));
  guard->BindInt64(":qdvfiletypeid", kDevicePresetType);
  return IdsOf(*guard.Get());
}

std::vector<std::int32_t> TFileDatabase::GetDescendantXmpFiles(std::uint32_t rootId) {
  TDbStatementGuard guard(Registered(*this, KSqlDescendantXmpFilesQuery));
  guard->BindInt64(":rootid", rootId);
  return IdsOf(*guard.Get());
}

bool TFileDatabase::HasOutdatedFiles(std::uint32_t fileId) {
  TDbStatementGuard guard(Registered(*this, KHasOutdatedFilesQuery));
  guard->BindInt64(":fileid", fileId);
  // No row means no outdated files.
  if (!guard->Step())
    return false;
  guard->CheckColumnCount(1);
  std::int64_t value = 0;
  return guard->GetInt64(0, value) > 0;
}

// The version check runs at most once per object, because mRescanChecked is set before it. A true
// result stays cached, and later calls return it without querying.
bool TFileDatabase::CheckForRescanOnStart() {
  if (mRescanNeeded || mRescanChecked)
    return mRescanNeeded;
  mRescanChecked = true;
  if (ShouldCompareScannerVersions() && HasOutdatedScannerVersions())
    mRescanNeeded = true;
  return mRescanNeeded;
}

void TFileDatabase::CleanupSearchAggregation() {
  // Not the plain NOT IN over every aggr_id: copies carry a NULL one, and a
  // single NULL makes that delete nothing.
  Registered(*this, KSqlDeleteUnreferencedSearchAggregationValuesStmt)->Exec();
}

// Every tree is deleted in one transaction. A throw while deleting any of them leaves it
// uncommitted.
void TFileDatabase::DeleteFileTrees(const std::vector<std::uint32_t>& fileIds) {
  filedb::TWriteTransaction transaction(*this);
  for (const std::uint32_t id : fileIds)
    DeleteDescendantTree(id);
  transaction.Commit();
}

// Non-positive ids are skipped before the cast to unsigned.
void TFileDatabase::RefreshIndexData(const std::vector<std::int32_t>& fileIds) {
  filedb::TWriteTransaction transaction(*this);
  for (const std::int32_t id : fileIds) {
    if (id > 0)
      RefreshIndexDataForFile(static_cast<std::uint32_t>(id));
  }
  transaction.Commit();
}

// Resolves the old path the way StoreUnavailablePlace does. With no row, nothing moves, but the
// empty transaction still commits. The unused mark is cleared for the tree before the move.
void TFileDatabase::MoveRowOfPath(const fs::path& oldPath, const fs::path& newPath) {
  filedb::TWriteTransaction transaction(*this);
  const TFileRecord record = SFileRecordFromPath(oldPath);
  std::uint32_t id = FindFileIdByRecord(record);
  if (id > 0 && !record.mIsFolder)
    id = FindChildFile(id, record.mFileName);
  if (id > 0) {
    ResetUnusedFilesMarkForTree(id);
    MoveFileToPath(id, newPath);
  }
  transaction.Commit();
}

bool TFileDatabase::CleanupKeywordsAndAncestors(const fs::path& userKeywordsFile) {
  // CleanupAncestors runs whatever CleanupKeywords returns. The caller gets CleanupKeywords'
  // result.
  const bool created = CleanupKeywords(userKeywordsFile);
  CleanupAncestors();
  return created;
}
