//===- browser/DrumSlots.cpp - The browser's drums label --------------------===//
//
// The guarded ways from the browser to the drums label of the open
// database; without a usable database each answers an empty vector.
//
//===----------------------------------------------------------------------===//

#include "quorvan/vesk_library/browser/LFileSystem.h"

// Each drums-label query in this file answers an empty vector when no usable database is open. The
// search term and filter are passed through unchanged.
std::vector<TFileData> LFileSystem::GetAllDrumKivets(const std::string& searchTerm,
                                                     const THotSwapFilter& filter) {
  TFileDatabase* database = GetDatabase();
  if (!database)
    return {};
  return database->GetDrumsLabel().GetAllDrumKivets(searchTerm, filter);
}

std::vector<TFileData> LFileSystem::GetBareDrumKivet(const std::string& searchTerm,
                                                     const THotSwapFilter& filter) {
  TFileDatabase* database = GetDatabase();
  if (!database)
    return {};
  return database->GetDrumsLabel().GetBareDrumKivet(searchTerm, filter);
}

// Despite the name, this answers a list of names. An empty list stands both for "none found" and
// for "no database".
std::vector<TString> LFileSystem::DoVirtualFoldersExist(const std::string& searchTerm,
                                                        const THotSwapFilter& filter) {
  TFileDatabase* database = GetDatabase();
  if (!database)
    return {};
  return database->GetDrumsLabel().DoVirtualFoldersExist(searchTerm, filter);
}

std::vector<TString> LFileSystem::FindVirtualFolders(const std::string& searchTerm,
                                                     const THotSwapFilter& filter) {
  TFileDatabase* database = GetDatabase();
  if (!database)
    return {};
  return database->GetDrumsLabel().FindVirtualFolders(searchTerm, filter);
}

// The folder name, search term and filter all narrow the result inside the drums label. Nothing is
// checked here.
std::vector<TFileData> LFileSystem::FindFilesInVirtualFolder(const TString& virtualFolderName,
                                                             const std::string& searchTerm,
                                                             const THotSwapFilter& filter) {
  TFileDatabase* database = GetDatabase();
  if (!database)
    return {};
  return database->GetDrumsLabel().FindFilesInVirtualFolder(virtualFolderName, searchTerm, filter);
}
