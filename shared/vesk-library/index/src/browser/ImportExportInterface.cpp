//===- browser/ImportExportInterface.cpp - Export and re-import -----------===//
//
// IFileSystemImportExport: guarded forwards to the import and export
// component. Its writes carry what the export files on disk already hold,
// so they never mark a row for export again.
//
//===----------------------------------------------------------------------===//

#include "quorvan/vesk_library/browser/LFileSystem.h"

#include "quorvan/vesk_library/components/TFileDbMetadata.h"
#include "quorvan/vesk_library/components/TImportExportDbComponent.h"

namespace {
using TIds = std::vector<std::int32_t>;
using TExportRows = std::vector<TExportData>;
} // namespace

// Answers nullopt when no usable database is open. The id is passed on without a range check.
std::optional<TExportData> LFileSystem::GetFileExportData(std::int32_t fileId) {
  TFileDatabase* database = GetDatabase();
  return database ? database->GetImportExport().GetFileExportData(fileId) : std::nullopt;
}

// Ids below 1 are skipped. The false third argument differs from the browser's unsigned
// SetAllColors, which passes true.
void LFileSystem::SetAllColors(std::int32_t fileId, std::uint32_t colors) {
  if (TFileDatabase* database = fileId >= 1 ? GetDatabase() : nullptr)
    database->GetImportExport().SetAllColors(fileId, colors, false);
}

void LFileSystem::SetKeywords(std::int32_t fileId, const std::set<TString>& keywords,
                              bool factoryKeywords) {
  // A default TAllPreviousValues and false are passed, while factoryKeywords is forwarded
  // unchanged. Ids below 1 are skipped.
  if (TFileDatabase* database = fileId >= 1 ? GetDatabase() : nullptr)
    database->GetFileDbMetadata().SetKeywords(static_cast<std::uint32_t>(fileId), keywords,
                                              TFileDbMetadata::TAllPreviousValues(), false,
                                              factoryKeywords);
}

// Clears the pending-export flag for each listed id. The ids themselves are not checked here.
void LFileSystem::ResetPendingExportFlag(const TIds& fileIds) {
  if (TFileDatabase* database = GetDatabase())
    database->GetImportExport().ResetPendingExportFlag(fileIds);
}

void LFileSystem::ResetPendingReimportFlag(const TIds& fileIds) {
  if (TFileDatabase* database = GetDatabase())
    database->GetImportExport().ResetPendingReimportFlag(fileIds);
}

// The getters from here down answer an empty list when no usable database is open. So an empty
// result can also mean no database.
TExportRows LFileSystem::GetExportDataForFolder(std::int32_t folderId) {
  TFileDatabase* database = GetDatabase();
  return database ? database->GetImportExport().GetExportDataForFolder(folderId) : TExportRows();
}

TExportRows LFileSystem::GetExportDataForPlace(std::int32_t placeId) {
  TFileDatabase* database = GetDatabase();
  return database ? database->GetImportExport().GetExportDataForPlace(placeId) : TExportRows();
}

TIds LFileSystem::GetNonFolderChildrenWithColors(std::int32_t parentId) {
  TFileDatabase* database = GetDatabase();
  return database ? database->GetImportExport().GetNonFolderChildrenWithColors(parentId) : TIds();
}

TIds LFileSystem::GetDescendantFilesWithColors(std::int32_t placeId) {
  TFileDatabase* database = GetDatabase();
  return database ? database->GetImportExport().GetDescendantFilesWithColors(placeId) : TIds();
}

TIds LFileSystem::GetNonFolderChildrenWithUserKeywords(std::int32_t parentId) {
  TFileDatabase* database = GetDatabase();
  return database ? database->GetImportExport().GetNonFolderChildrenWithUserKeywords(parentId)
                  : TIds();
}

TIds LFileSystem::GetUserKeywordAssignedItemsForPlace(std::int32_t placeId) {
  TFileDatabase* database = GetDatabase();
  return database ? database->GetImportExport().GetUserKeywordAssignedItemsForPlace(placeId)
                  : TIds();
}

// Lists export rows for items across the whole database rather than one folder or place.
TExportRows LFileSystem::GetAllNonExportedItems() {
  TFileDatabase* database = GetDatabase();
  return database ? database->GetImportExport().GetAllNonExportedItems() : TExportRows();
}

// Answers an empty list both when no folder needs reimport and when no database is open.
TIds LFileSystem::GetAllFoldersNeedingReimport() {
  TFileDatabase* database = GetDatabase();
  return database ? database->GetImportExport().GetAllFoldersNeedingReimport() : TIds();
}
