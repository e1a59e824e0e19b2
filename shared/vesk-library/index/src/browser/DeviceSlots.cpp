//===- browser/DeviceSlots.cpp - The built-in devices label -----------------===//
//
// The guarded ways from the browser to the devices label of the open
// database, and the rename of a patching-product device whose file moved.
//
//===----------------------------------------------------------------------===//

#include "quorvan/vesk_library/browser/LFileSystem.h"

#include "Kestos/files/AFileTypes.h"
#include "quorvan/vesk_library/DeviceId.h"

namespace vl = quorvan::vesk_library;

namespace {

// The file-type number of a patching-product device file.
constexpr std::uint32_t kZolDeviceFileType = 51;

} // namespace

// Every devices-label query in this file answers an empty result, or false, when no usable
// database is open. The label is never reached in that case.
std::vector<TString> LFileSystem::GetPresetFoldersForBuiltinDevice(std::uint32_t groupId,
                                                                   const TString& deviceId,
                                                                   const std::string& searchTerm) {
  TFileDatabase* database = GetDatabase();
  if (!database)
    return {};
  return database->GetDevicesLabel().GetPresetFolders(groupId, deviceId, searchTerm);
}

std::vector<TFileData> LFileSystem::GetBuiltinDevices(std::uint32_t groupId,
                                                      std::uint32_t deviceType,
                                                      const std::string& searchTerm,
                                                      const THotSwapFilter& filter) {
  TFileDatabase* database = GetDatabase();
  if (!database)
    return {};
  return database->GetDevicesLabel().GetBuiltinDevices(groupId, deviceType, searchTerm, filter);
}

std::vector<TFileData> LFileSystem::GetPresetsForBuiltinDevice(std::uint32_t groupId,
                                                               const TString& deviceId,
                                                               const TString& virtualFolderName,
                                                               const std::string& searchTerm) {
  TFileDatabase* database = GetDatabase();
  if (!database)
    return {};
  return database->GetDevicesLabel().GetPresets(groupId, deviceId, virtualFolderName, searchTerm);
}

TString LFileSystem::GetDeviceIdForDeviceFolder(std::uint32_t folderId) {
  // Folder ids below 1 skip the database lookup and give an empty TString.
  TFileDatabase* database = folderId >= 1 ? GetDatabase() : nullptr;
  if (!database)
    return {};
  return database->GetDevicesLabel().GetDeviceIdForDeviceFolder(folderId);
}

std::vector<TFileData>
LFileSystem::GetPresetsForBuiltinDeviceFolder(const TString& deviceId, const TString& deviceName,
                                              const std::string& searchTerm) {
  TFileDatabase* database = GetDatabase();
  if (!database)
    return {};
  return database->GetDevicesLabel().GetPresetsForDeviceFolder(deviceId, deviceName, searchTerm);
}

// Answers false both when no database is open and when the label finds no such folder.
bool LFileSystem::HasOtherPresetsFolder(std::uint32_t groupId, const TString& deviceId,
                                        const TString& deviceName, const std::string& searchTerm) {
  TFileDatabase* database = GetDatabase();
  if (!database)
    return false;
  return database->GetDevicesLabel().HasOtherPresetsFolder(groupId, deviceId, deviceName,
                                                           searchTerm);
}

std::vector<TFileData> LFileSystem::GetOtherUserPresets(std::uint32_t groupId,
                                                        const TString& deviceId,
                                                        const TString& deviceName,
                                                        const std::string& searchTerm) {
  TFileDatabase* database = GetDatabase();
  if (!database)
    return {};
  return database->GetDevicesLabel().GetOtherUserPresets(groupId, deviceId, deviceName, searchTerm);
}

std::vector<TColoredDeviceFolder> LFileSystem::GetBuiltinDevicesWithColoredFolders() {
  TFileDatabase* database = GetDatabase();
  if (!database)
    return {};
  return database->GetDevicesLabel().GetBuiltinDevicesWithColoredFolders();
}

// Recomputes the device id of a moved patching-product device file and renames it in the database
// when it changed. Each step returns early, leaving the stored id untouched.
void LFileSystem::UpdatePatchDeviceId(const quorvan::filesystem::path& path) {
  // Only files whose type is this patching-product device type are handled. Any other path returns
  // at once.
  if (AFileTypes::FileTypeOfPath(path) != kZolDeviceFileType)
    return;
  // A path the database does not index gives 0, so there is no stored id to rename.
  const std::uint32_t fileId = GetFileIdForPath(path);
  if (fileId == 0)
    return;
  // The file id is looked up as a device folder to read the id stored before the move.
  const TString oldId = GetDeviceIdForDeviceFolder(fileId);
  // Ids relative to a pack or to the application stay valid when the file moves.
  const std::string name = vl::deviceNameOfDeviceId(oldId.ToUtf8String());
  if (vl::parsePatchLocation(name).kind != vl::PatchLocation::absolute)
    return;
  // No metadata, for example without a usable database, stops the rename.
  const std::optional<vl::Metadata> metadata = GetMetadataValues(fileId);
  if (!metadata)
    return;
  // A set may hold several type labels, and only the first in set order is used. An empty set
  // stops the rename.
  const std::set<std::string>& types = metadata->values<std::string>(SFourCharCode("DvTy"));
  if (types.empty())
    return;
  const vl::DeviceType type = vl::deviceTypeFromLabel(*types.begin());
  if (type == vl::DeviceType::undefined)
    return;
  // The new id is built from the path and the device type, then normalized. A file whose
  // normalized id already matches the stored one is left alone.
  const TString newId = TString::FromUtf8(
      vl::normalizeDeviceId(std::string(vl::deviceIdForPatchPath(path, type).str())));
  if (newId == oldId)
    return;
  // The database is fetched again, so a database that became unusable during the steps above skips
  // the rename.
  if (TFileDatabase* database = GetDatabase())
    database->RenameDeviceId(oldId, newId);
}
