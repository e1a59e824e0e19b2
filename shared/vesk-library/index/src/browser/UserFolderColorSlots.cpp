//===- browser/UserFolderColorSlots.cpp - User folders and colour labels ---===//
//
// The guarded ways from the browser to the user-folder and colour labels of
// the open database; without a usable database each answers empty.
//
//===----------------------------------------------------------------------===//

#include "quorvan/vesk_library/browser/LFileSystem.h"

std::vector<std::int32_t> LFileSystem::FetchAllUserFolders(const THotSwapFilter& filter) {
  TFileDatabase* database = GetDatabase();
  if (!database)
    return {};
  return database->GetFetchUserFolder().FetchUserFolders(filter);
}

std::vector<TFileData> LFileSystem::GetColorLabelItems(std::int32_t colorIndex,
                                                       const std::string& searchTerm,
                                                       const THotSwapFilter& filter) {
  TFileDatabase* database = GetDatabase();
  if (!database)
    return {};
  return database->GetColorsLabel().GetColorLabelItems(colorIndex, searchTerm, filter);
}
