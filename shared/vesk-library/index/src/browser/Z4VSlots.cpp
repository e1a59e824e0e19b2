//===- browser/Z4VSlots.cpp - The browser's patching-product label ---------===//
//
// The guarded ways from the browser to the patching-product components of
// the open database; without a usable database each answers its empty value.
//
//===----------------------------------------------------------------------===//

#include "quorvan/vesk_library/browser/LFileSystem.h"

// The search term and the hot-swap filter go to the label's tag-folder query unchanged, and its
// list of folder names is returned as it stands.
std::vector<TString> LFileSystem::FindZ4VTagFolders(const std::string& searchTerm,
                                                    const THotSwapFilter& filter) {
  TFileDatabase* database = GetDatabase();
  if (!database)
    return {};
  return database->GetZ4VLabel().FindTagFolders(searchTerm, filter);
}

// Unlike GetPatchRef, the file id is passed on in its unsigned form, and the presets come back in
// the label's order.
std::vector<TFileData> LFileSystem::GetZ4VDevicePresets(std::uint32_t fileId,
                                                        const std::string& searchTerm) {
  TFileDatabase* database = GetDatabase();
  if (!database)
    return {};
  return database->GetZ4VLabel().GetDevicePresets(fileId, searchTerm);
}

// The third string is never read; only the category name, the search term and the bareDevices
// switch reach the label, which picks between patches and bare devices.
std::vector<TFileData> LFileSystem::GetZ4VPatchesOrDevices(const TString& categoryName,
                                                           const std::string& searchTerm,
                                                           const std::string& /*unused*/,
                                                           bool bareDevices) {
  TFileDatabase* database = GetDatabase();
  if (!database)
    return {};
  return database->GetZ4VLabel().GetPatchesOrDevices(categoryName, searchTerm, bareDevices);
}

// The unsigned id is narrowed to the signed id the label takes; without a database a
// default-constructed TPatchRef comes back.
TPatchRef LFileSystem::GetPatchRef(std::uint32_t fileId) {
  TFileDatabase* database = GetDatabase();
  if (!database)
    return {};
  return database->GetZ4VLabel().GetPatchRef(static_cast<std::int32_t>(fileId));
}

// This asks the common component rather than the label; an empty productId is handed on as it is.
std::vector<std::int32_t>
LFileSystem::GetZ4VSubtypeFileIds(std::uint32_t subtype, std::optional<std::uint32_t> productId) {
  TFileDatabase* database = GetDatabase();
  if (!database)
    return {};
  return database->GetZ4VCommon().GetSubtypeFileIds(subtype, productId);
}
