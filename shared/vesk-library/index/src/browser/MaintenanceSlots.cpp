//===- browser/MaintenanceSlots.cpp - Clean-up and device look-up ---------===//
//
// The browser's guarded ways to the database clean-ups and to the file
// that stands for a device.
//
//===----------------------------------------------------------------------===//

#include "quorvan/vesk_library/browser/LFileSystem.h"

bool LFileSystem::CleanupDatabase(const quorvan::filesystem::path& userKeywordsFile) {
  TFileDatabase* database = GetDatabase();
  if (!database)
    return false;
  const bool created = database->CleanupKeywords(userKeywordsFile);
  database->CleanupAncestors();
  return created;
}

std::uint32_t LFileSystem::GetDeviceFileId(const std::string& deviceId) {
  TFileDatabase* database = GetDatabase();
  return database ? database->GetFileDbMetadata().FindDeviceFileId(deviceId) : 0;
}
