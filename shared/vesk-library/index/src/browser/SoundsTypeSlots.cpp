//===- browser/SoundsTypeSlots.cpp - Sounds, files by kind, templates -------===//
//
// The guarded ways from the browser to the sounds, by-file-type and
// templates labels; without a usable database each answers an empty list.
//
//===----------------------------------------------------------------------===//

#include "quorvan/vesk_library/browser/LFileSystem.h"

// Lists the tag folder names of the sounds label, narrowed by the search term and the hot-swap
// filter.
std::vector<TString> LFileSystem::FindSoundsTagFolders(const std::string& searchTerm,
                                                       const THotSwapFilter& filter) {
  TFileDatabase* database = GetDatabase();
  if (!database)
    return {};
  return database->GetSoundsLabel().FindTagFolders(searchTerm, filter);
}

// The folder is chosen by name, and unlike FindSoundsTagFolders, no hot-swap filter is applied
// here.
std::vector<TFileData> LFileSystem::FindSoundsFilesForTagFolder(const TString& tagFolderName,
                                                                const std::string& searchTerm) {
  TFileDatabase* database = GetDatabase();
  if (!database)
    return {};
  return database->GetSoundsLabel().FindFilesForTagFolder(tagFolderName, searchTerm);
}

// fileKindMask is handed unchanged to the by-file-type label, which picks the files or folders
// from it.
std::vector<TFileData> LFileSystem::GetFilesOrFoldersForMask(const std::string& searchTerm,
                                                             std::uint32_t fileKindMask) {
  TFileDatabase* database = GetDatabase();
  if (!database)
    return {};
  return database->GetByFileTypeLabel().GetFilesOrFoldersForMask(searchTerm, fileKindMask);
}

// Only the search term narrows the template songs; no database gives an empty list.
std::vector<TFileData> LFileSystem::GetTemplateSongs(const std::string& searchTerm) {
  TFileDatabase* database = GetDatabase();
  if (!database)
    return {};
  return database->GetTemplatesLabel().GetTemplateSongs(searchTerm);
}
