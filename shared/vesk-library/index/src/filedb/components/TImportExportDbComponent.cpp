/*
 * Reads and writes the color bits, the pending-export and pending-reimport flags and the export
 * data of files, and brings the stored packs in line with a given list. Writes go through
 * registered statements, most of them inside a write transaction the method opens. Reads that take
 * an id bind it through BoundQuery and hand the statement to a reader from FileDataReaders. The
 * single-id readers and the two flag setters act only for ids of 1 or more. SynchronizePacks
 * compares the list with the packs loaded through TPackLabelDbComponent and adds, updates and
 * removes within one transaction.
 */
#include "quorvan/vesk_library/components/TImportExportDbComponent.h"

#include "quorvan/vesk_library/FileDataReaders.h"
#include "quorvan/vesk_library/TFileDatabase.h"
#include "quorvan/vesk_library/components/TPackLabelDbComponent.h"

#include "filedb/ColorUtils.h"
#include "filedb/RegisteredStatements.h"

#include <unordered_set>

using filedb::CheckColorIndex;
using filedb::ColorMask;
using filedb::Registered;
using filedb::RunOnFile;

namespace {

// Binds the id as a 64-bit value under the parameter name the caller passes, which has to match
// the statement's.
TRefPtr<TDbStatement> BoundQuery(const TFileDatabase& database, const char* sql, const char* name,
                                 std::int32_t id) {
  TRefPtr<TDbStatement> statement = Registered(database, sql);
  statement->BindInt64(name, id);
  return statement;
}

// Compares every field, with the two URLs compared through SUrisEqual instead of ==; any
// difference makes SynchronizePacks rewrite the pack.
bool SamePack(const TPackData& a, const TPackData& b) {
  return a.mFileId == b.mFileId && a.mPackId == b.mPackId && a.mName == b.mName &&
         a.mVendor == b.mVendor && a.mAnnotation == b.mAnnotation && a.mVersion == b.mVersion &&
         a.mFileType == b.mFileType && a.mDownloadSize == b.mDownloadSize &&
         a.mInstallationSize == b.mInstallationSize && SUrisEqual(a.mDownloadUrl, b.mDownloadUrl) &&
         SUrisEqual(a.mPageUrl, b.mPageUrl) && a.mDirectMatch == b.mDirectMatch;
}

} // namespace

TImportExportDbComponent::TImportExportDbComponent(TFileDatabase& owner) : mOwner(&owner) {}

void TImportExportDbComponent::RegisterStatements() {
  TDbStatementRegistry& registry = mOwner->GetStatementRegistry();
  QVN_REGISTER(KFileWithColorExistsQuery);
  QVN_REGISTER(KGetAllFoldersNeedingReimportQuery);
  QVN_REGISTER(KGetAllNonExportedItemsQuery);
  QVN_REGISTER(KDescendantFilesWithColorsQuery);
  QVN_REGISTER(KGetNonFolderChildrenWithColorsQuery);
  QVN_REGISTER(KGetUserKeywordAssignedItemsForPlaceQuery);
  QVN_REGISTER(KGetNonFolderChildrenWithUserKeywordsQuery);
  QVN_REGISTER(KGetExportDataForFolderQuery);
  QVN_REGISTER(KGetExportDataForPlaceQuery);
  QVN_REGISTER(KGetExportableMetadataQuery);
  QVN_REGISTER(KGetFileExportDataQuery);
  QVN_REGISTER(KResetColorForItemAndDescendantsStmt);
  QVN_REGISTER(KResetColorForItemAndNonFolderChildrenStmt);
  QVN_REGISTER(KResetPendingExportFlagStmt);
  QVN_REGISTER(KResetPendingReimportFlagStmt);
  QVN_REGISTER(KSetAllColorsAndPendingExportStmt);
  QVN_REGISTER(KSetAllColorsStmt);
  QVN_REGISTER(KSetColorAndPendingExportStmt);
  QVN_REGISTER(KSetColorStmt);
  QVN_REGISTER(KSetPendingExportFlagForColoredFileStmt);
  QVN_REGISTER(KSetPendingReimportFlagForFolderStmt);
  QVN_REGISTER(KUnsetColorAndPendingExportStmt);
  QVN_REGISTER(KUnsetColorStmt);
}

// Ids below 1 write nothing; this setter and the next run without a transaction of their own.
void TImportExportDbComponent::SetPendingReimportFlagForFolder(std::int32_t fileId) {
  if (fileId >= 1)
    RunOnFile(*mOwner, KSetPendingReimportFlagForFolderStmt, fileId);
}

void TImportExportDbComponent::SetPendingExportFlagForColoredFile(std::int32_t fileId) {
  if (fileId >= 1)
    RunOnFile(*mOwner, KSetPendingExportFlagForColoredFileStmt, fileId);
}

// markPendingExport picks the statement that also sets the pending export flag; colors is bound
// whole as one value.
void TImportExportDbComponent::SetAllColors(std::int32_t fileId, std::uint32_t colors,
                                            bool markPendingExport) {
  filedb::TWriteTransaction transaction(*mOwner);
  {
    TDbStatementGuard guard(Registered(
        *mOwner, markPendingExport ? KSetAllColorsAndPendingExportStmt : KSetAllColorsStmt));
    guard->BindInt64(":colors", colors);
    guard->BindInt64(":fileid", fileId);
    guard->Exec();
  }
  transaction.Commit();
}

// An index that CheckColorIndex rejects writes nothing. Otherwise ColorMask turns the index into
// the mask that is bound, and set picks between the setting and the clearing statement, both of
// which are pending-export variants.
void TImportExportDbComponent::SetColor(std::int32_t fileId, std::int32_t colorIndex, bool set) {
  if (!CheckColorIndex(colorIndex))
    return;
  filedb::TWriteTransaction transaction(*mOwner);
  {
    TDbStatementGuard guard(
        Registered(*mOwner, set ? KSetColorAndPendingExportStmt : KUnsetColorAndPendingExportStmt));
    guard->BindInt64(":colormask", ColorMask(colorIndex));
    guard->BindInt64(":fileid", fileId);
    guard->Exec();
  }
  transaction.Commit();
}

// Uses one transaction for the whole list; the ids are not checked here, and an empty list runs no
// statement.
void TImportExportDbComponent::ResetPendingExportFlag(const std::vector<std::int32_t>& fileIds) {
  filedb::TWriteTransaction transaction(*mOwner);
  for (const std::int32_t fileId : fileIds)
    RunOnFile(*mOwner, KResetPendingExportFlagStmt, fileId);
  transaction.Commit();
}

void TImportExportDbComponent::ResetPendingReimportFlag(const std::vector<std::int32_t>& fileIds) {
  filedb::TWriteTransaction transaction(*mOwner);
  for (const std::int32_t fileId : fileIds)
    RunOnFile(*mOwner, KResetPendingReimportFlagStmt, fileId);
  transaction.Commit();
}

// The guard is closed in its block before Commit runs; the descendants reset below has the same
// shape.
void TImportExportDbComponent::ResetColorForItemAndNonFolderChildren(std::int32_t folderId) {
  filedb::TWriteTransaction transaction(*mOwner);
  {
    TDbStatementGuard guard(Registered(*mOwner, KResetColorForItemAndNonFolderChildrenStmt));
    guard->BindInt64(":folderid", folderId);
    guard->Exec();
  }
  transaction.Commit();
}

void TImportExportDbComponent::ResetColorForItemAndDescendants(std::int32_t rootId) {
  filedb::TWriteTransaction transaction(*mOwner);
  {
    TDbStatementGuard guard(Registered(*mOwner, KResetColorForItemAndDescendantsStmt));
    guard->BindInt64(":rootid", rootId);
    guard->Exec();
  }
  transaction.Commit();
}

// A rejected index answers false without a query; otherwise a single row is enough to answer true.
bool TImportExportDbComponent::FileWithColorExists(std::int32_t colorIndex) {
  if (!CheckColorIndex(colorIndex))
    return false;
  TDbStatementGuard guard(Registered(*mOwner, KFileWithColorExistsQuery));
  guard->BindInt64(":colormask", ColorMask(colorIndex));
  return guard->Step();
}

// Empty for an id below 1 or when no row comes back. Otherwise the first row builds the data and
// its guard is closed, and then the exportable-metadata query adds the keywords into it.
std::optional<TExportData> TImportExportDbComponent::GetFileExportData(std::int32_t fileId) {
  std::optional<TExportData> result;
  if (fileId < 1)
    return result;
  {
    TDbStatementGuard guard(BoundQuery(*mOwner, KGetFileExportDataQuery, ":fileid", fileId));
    if (!guard->Step())
      return result;
    result = SQueryToExportData(*guard.Get());
  }
  SQueryToExportKeywords(BoundQuery(*mOwner, KGetExportableMetadataQuery, ":fileid", fileId),
                         *result);
  return result;
}

// Each of these list readers returns empty for an id below 1, before any statement is made.
std::vector<TExportData> TImportExportDbComponent::GetExportDataForFolder(std::int32_t parentId) {
  if (parentId < 1)
    return {};
  return SQueryToExportDataVector(
      BoundQuery(*mOwner, KGetExportDataForFolderQuery, ":parentid", parentId));
}

std::vector<TExportData> TImportExportDbComponent::GetExportDataForPlace(std::int32_t placeId) {
  if (placeId < 1)
    return {};
  return SQueryToExportDataVector(
      BoundQuery(*mOwner, KGetExportDataForPlaceQuery, ":placeid", placeId));
}

std::vector<TExportData> TImportExportDbComponent::GetAllNonExportedItems() {
  return SQueryToExportDataVector(Registered(*mOwner, KGetAllNonExportedItemsQuery));
}

std::vector<std::int32_t> TImportExportDbComponent::GetAllFoldersNeedingReimport() {
  return SQueryToFileIdVector(Registered(*mOwner, KGetAllFoldersNeedingReimportQuery));
}

std::vector<std::int32_t>
TImportExportDbComponent::GetNonFolderChildrenWithColors(std::int32_t parentId) {
  if (parentId < 1)
    return {};
  return SQueryToFileIdVector(
      BoundQuery(*mOwner, KGetNonFolderChildrenWithColorsQuery, ":parentid", parentId));
}

std::vector<std::int32_t>
TImportExportDbComponent::GetDescendantFilesWithColors(std::int32_t placeId) {
  if (placeId < 1)
    return {};
  return SQueryToFileIdVector(
      BoundQuery(*mOwner, KDescendantFilesWithColorsQuery, ":placeid", placeId));
}

std::vector<std::int32_t>
TImportExportDbComponent::GetNonFolderChildrenWithUserKeywords(std::int32_t parentId) {
  if (parentId < 1)
    return {};
  return SQueryToFileIdVector(
      BoundQuery(*mOwner, KGetNonFolderChildrenWithUserKeywordsQuery, ":parentid", parentId));
}

std::vector<std::int32_t>
TImportExportDbComponent::GetUserKeywordAssignedItemsForPlace(std::int32_t placeId) {
  if (placeId < 1)
    return {};
  return SQueryToFileIdVector(
      BoundQuery(*mOwner, KGetUserKeywordAssignedItemsForPlaceQuery, ":placeid", placeId));
}

// Matches the given packs to the stored ones by name: an unknown name is added, a known one is
// rewritten only when SamePack sees a difference, and its stored file id is kept either way.
// Stored packs whose id was never kept are removed. For example, with stored A (id 5) and B (id 6)
// and given a changed A and a new C, A is updated, C is added and B is removed.
void TImportExportDbComponent::SynchronizePacks(const char* packsQuery,
                                                const std::vector<TPackData>& packs) {
  filedb::TWriteTransaction transaction(*mOwner);
  // The stored map is read inside the transaction, before any change is made.
  const TPackLabelDbComponent::TPacksByName stored =
      TPackLabelDbComponent::SQueryToFileDataMap(packsQuery, *mOwner);
  std::unordered_set<std::int32_t> kept;
  for (const TPackData& pack : packs) {
    const auto found = stored.find(pack.mName);
    if (found == stored.end()) {
      mOwner->AddOrUpdatePack(pack);
      continue;
    }
    if (!SamePack(found->second, pack))
      mOwner->AddOrUpdatePack(pack);
    kept.insert(found->second.mFileId);
  }
  for (const auto& [name, pack] : stored)
    if (kept.count(pack.mFileId) == 0)
      mOwner->RemoveFile(static_cast<std::uint32_t>(pack.mFileId));
  transaction.Commit();
}
