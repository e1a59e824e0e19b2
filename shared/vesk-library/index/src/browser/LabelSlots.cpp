//===- browser/LabelSlots.cpp - The browser's labels ------------------------===//
//
// The guarded ways from the browser to the label components of the open
// database; without a usable database each answers its empty value.
//
//===----------------------------------------------------------------------===//

#include "quorvan/vesk_library/browser/LFileSystem.h"

// Packs.

std::vector<TPackData> LFileSystem::LoadPacks(const std::string& searchTerm,
                                              const THotSwapFilter& filter) {
  TFileDatabase* database = GetDatabase();
  if (!database)
    return {};
  return TPackLabelDbComponent::LoadPacks(*database, searchTerm, filter);
}

// Crates and match-files.

std::vector<TFileData> LFileSystem::GetGrandChildren(std::int32_t grandparentId,
                                                     const std::string& searchTerm,
                                                     const THotSwapFilter& filter) {
  TFileDatabase* database = GetDatabase();
  if (!database)
    return {};
  return database->GetCrate().GetGrandChildren(grandparentId, searchTerm, filter);
}

std::vector<TFileData> LFileSystem::GetChildren(std::uint32_t fileId, const std::string& searchTerm,
                                                const THotSwapFilter& filter) {
  TFileDatabase* database = GetDatabase();
  if (!database)
    return {};
  return database->GetMatchFiles().GetChildren(fileId, searchTerm, filter);
}
