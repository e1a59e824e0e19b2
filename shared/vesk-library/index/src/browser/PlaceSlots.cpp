//===- browser/PlaceSlots.cpp - Places and virtual folders ---------------===//
//
// The browser's guarded ways to the library roots, places, virtual folders
// and the modification date of one row.
//
//===----------------------------------------------------------------------===//

#include "quorvan/vesk_library/browser/LFileSystem.h"

#include <limits>

// Returns the place ancestors of a row as the database lists them. Without a database the list is
// empty, which reads the same as a row with no ancestors.
std::vector<std::int32_t> LFileSystem::GetPlaceAncestors(std::uint32_t fileId) {
  TFileDatabase* database = GetDatabase();
  return database ? database->GetPlaceAncestors(fileId) : std::vector<std::int32_t>();
}

// Hands the whole folder list to the database and passes back the list it returns. With no
// database nothing is stored, and the answer is an empty list rather than the input.
std::vector<TLibraryFolder>
LFileSystem::SetLibraryFolders(const std::vector<TLibraryFolder>& folders) {
  TFileDatabase* database = GetDatabase();
  return database ? database->SetLibraryFolders(folders) : std::vector<TLibraryFolder>();
}

std::vector<TLibraryFolder> LFileSystem::LoadLibraryRoots() {
  TFileDatabase* database = GetDatabase();
  return database ? database->LoadLibraryRoots() : std::vector<TLibraryFolder>();
}

void LFileSystem::StoreUnavailablePlaces(const std::vector<quorvan::filesystem::path>& paths) {
  if (TFileDatabase* database = GetDatabase())
    database->StoreUnavailablePlaces(paths);
}

std::vector<quorvan::filesystem::path> LFileSystem::FindFilesByName(const TString& pattern,
                                                                    std::int32_t ancestorId) {
  TFileDatabase* database = GetDatabase();
  return database ? database->FindFilesByFileName(pattern, ancestorId)
                  : std::vector<quorvan::filesystem::path>();
}

// The && stops before the call when there is no database, so every path then counts as not below a
// read-only root.
bool LFileSystem::IsBelowReadOnlyLibraryRoot(const quorvan::filesystem::path& path) {
  TFileDatabase* database = GetDatabase();
  return database && database->IsBelowReadOnlyLibraryRoot(path);
}

void LFileSystem::ReplaceVirtualFolders(const std::vector<TVirtualFolderDefinition>& folders) {
  if (TFileDatabase* database = GetDatabase())
    database->ReplaceVirtualFolders(folders);
}

// The range check runs before GetDatabase, so a wrapped id never reaches it. For example,
// 2147483648 is one past the int32 maximum and is dropped, while 2147483647 is cast unchanged.
void LFileSystem::SetModDate(std::uint32_t fileId, std::uint32_t modDate) {
  // An id beyond the database's signed range names no row.
  if (fileId > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
    return;
  if (TFileDatabase* database = GetDatabase())
    database->SetModDate(static_cast<std::int32_t>(fileId), modDate);
}

// rootId is signed here, while ResetVirtualFolderReconsideration takes an unsigned file id; each
// is passed on as it arrives.
void LFileSystem::MarkFilesForVirtualFolderReconsideration(std::int32_t rootId) {
  if (TFileDatabase* database = GetDatabase())
    database->MarkFilesForVirtualFolderReconsideration(rootId);
}

void LFileSystem::ResetVirtualFolderReconsideration(std::uint32_t fileId) {
  if (TFileDatabase* database = GetDatabase())
    database->ResetVirtualFolderReconsideration(fileId);
}
