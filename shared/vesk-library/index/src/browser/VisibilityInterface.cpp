//===- browser/VisibilityInterface.cpp - Visibility bits of rows ----------===//
//
// IFileSystemVisibility: guarded forwards to the visibility writers of the
// file database; the path form acts only on items that exist on disk.
//
//===----------------------------------------------------------------------===//

#include "quorvan/vesk_library/browser/LFileSystem.h"

#include "quorvan/filesystem/Operations.h"
#include "quorvan/vesk_library/browser/IAsyncFileRegister.h"

#include <system_error>

namespace fs = quorvan::filesystem;

void LFileSystem::UpdateDeviceVisibility(const std::vector<std::string>& deviceIds,
                                         std::uint32_t bits,
                                         std::optional<std::uint32_t> productId) {
  if (TFileDatabase* database = GetDatabase())
    database->UpdateDeviceVisibility(deviceIds, bits, productId);
}

void LFileSystem::PostUpdateDeviceVisibility(const std::vector<std::string>& deviceIds,
                                             std::uint32_t bits,
                                             std::optional<std::uint32_t> productId) {
  if (IAsyncFileRegister* fileRegister = GetAsyncFileRegister())
    fileRegister->PostUpdateDeviceVisibility(deviceIds, bits, productId);
  else
    UpdateDeviceVisibility(deviceIds, bits, productId);
}

void LFileSystem::SetVisibilityFlagsForPath(const fs::path& path, std::uint32_t bits) {
  // A row whose item left the disk keeps its bits until the rescan drops it.
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error || !fs::exists(status))
    return;
  const std::uint32_t fileId = GetFileIdForPath(path);
  TFileDatabase* database = fileId >= 1 ? GetDatabase() : nullptr;
  if (database)
    database->SetVisibilityFlags(static_cast<std::int32_t>(fileId), bits);
}

void LFileSystem::HideUnbrowsableFolders() {
  if (TFileDatabase* database = GetDatabase())
    database->HideUnbrowsableFolders();
}

void LFileSystem::SetVisibilityFlagsForAll(std::uint32_t bits) {
  if (TFileDatabase* database = GetDatabase())
    database->SetVisibilityFlags(0, bits);
}

void LFileSystem::HideFolderInfoTrees() {
  if (TFileDatabase* database = GetDatabase())
    database->HideFolderInfoTrees();
}
