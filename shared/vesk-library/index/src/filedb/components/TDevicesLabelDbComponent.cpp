//===- TDevicesLabelDbComponent.cpp - The devices label ---------------------===//
//
// The sixteen device statements and the choice between their plain and
// search variants.
//
//===----------------------------------------------------------------------===//

#include "quorvan/vesk_library/components/TDevicesLabelDbComponent.h"

#include "filedb/RegisteredStatements.h"

#include "quorvan/vesk_library/BuiltinDevices.h"
#include "quorvan/vesk_library/DeviceCategories.h"
#include "quorvan/vesk_library/FileDataReaders.h"
#include "quorvan/vesk_library/TFileDatabase.h"

using filedb::BindPattern;
using filedb::Registered;

namespace {

// BindInt takes a signed value, so values above INT32_MAX are bound as negative numbers with the
// same bits.
void BindNumber(TDbStatement& statement, const char* name, std::uint32_t value) {
  statement.BindInt(name, static_cast<std::int32_t>(value));
}

// The statement of the search variant for a usable term, else the plain one.
TRefPtr<TDbStatement> Choose(const TFileDatabase& database, std::string_view term,
                             const char* filteredSql, const char* plainSql) {
  if (!SIsSearchTermUsable(term))
    return Registered(database, plainSql);
  // The pattern is bound here, so callers bind only their own parameters to whichever statement
  // comes back.
  TRefPtr<TDbStatement> statement = Registered(database, filteredSql);
  BindPattern(*statement, term);
  return statement;
}

// A device type passes when there is no filter, when the filter names that type, or when the
// target kind is 3. For example, filter device type 2 with target kind 1 rejects device type 1.
bool PassesFilter(const THotSwapFilter& filter, std::uint32_t deviceType) {
  return filter.IsEmpty() || filter.mDeviceType == deviceType || filter.mTargetKind == 3;
}

} // namespace

// Keeps only the address of the owning database, so the database has to outlive this component.
TDevicesLabelDbComponent::TDevicesLabelDbComponent(TFileDatabase& owner) : mOwner(&owner) {}

// Registers all sixteen device statements used by the methods below.
void TDevicesLabelDbComponent::RegisterStatements() {
  TDbStatementRegistry& registry = mOwner->GetStatementRegistry();
  QVN_REGISTER(KQuorvanDevicesFilteredQuery);
  QVN_REGISTER(KQuorvanDevicesFilteredQueryForDrumPads);
  QVN_REGISTER(KQuorvanDevicesQuery);
  QVN_REGISTER(KQuorvanDevicesQueryForDrumPads);
  QVN_REGISTER(KDeviceIdForDeviceFolderQuery);
  QVN_REGISTER(KOtherPresetsFolderForQuorvanDeviceFolderFilteredQuery);
  QVN_REGISTER(KOtherPresetsFolderForQuorvanDeviceFolderQuery);
  QVN_REGISTER(KOtherUserPresetsForQuorvanDeviceFolderFilteredQuery);
  QVN_REGISTER(KOtherUserPresetsForQuorvanDeviceFolderQuery);
  QVN_REGISTER(KPresetFoldersForQuorvanDeviceFilteredQuery);
  QVN_REGISTER(KPresetFoldersForQuorvanDeviceQuery);
  QVN_REGISTER(KPresetsForQuorvanDeviceFilteredQuery);
  QVN_REGISTER(KPresetsForQuorvanDeviceFolderFilteredQuery);
  QVN_REGISTER(KPresetsForQuorvanDeviceFolderQuery);
  QVN_REGISTER(KPresetsForQuorvanDeviceQuery);
  QVN_REGISTER(KBuiltinDevicesWithColoredFoldersQuery);
}

// Collects one folder name per row, in the order the statement returns them. Each row is checked
// for exactly one column. emplace_back adds an empty string that GetText then fills.
std::vector<TString> TDevicesLabelDbComponent::GetPresetFolders(std::uint32_t groupId,
                                                                const TString& deviceId,
                                                                std::string_view searchTerm) {
  TDbStatementGuard guard(Choose(*mOwner, searchTerm, KPresetFoldersForQuorvanDeviceFilteredQuery,
                                 KPresetFoldersForQuorvanDeviceQuery));
  BindNumber(*guard.Get(), ":groupid", groupId);
  guard->BindText(":deviceid", deviceId);
  std::vector<TString> names;
  while (guard->Step()) {
    guard->CheckColumnCount(1);
    guard->GetText(0, names.emplace_back());
  }
  return names;
}

std::vector<TFileData> TDevicesLabelDbComponent::GetBuiltinDevices(std::uint32_t groupId,
                                                                   std::uint32_t deviceType,
                                                                   std::string_view searchTerm,
                                                                   const THotSwapFilter& filter) {
  // A type rejected by the filter returns an empty list before any statement is fetched.
  if (!PassesFilter(filter, deviceType))
    return {};
  // The drum-pad variants are chosen by target kind 1 alone, independent of device type.
  const bool drumPads = filter.mTargetKind == 1;
  const bool usable = SIsSearchTermUsable(searchTerm);
  const char* sql = nullptr;
  if (usable)
    sql = drumPads ? KQuorvanDevicesFilteredQueryForDrumPads : KQuorvanDevicesFilteredQuery;
  else
    sql = drumPads ? KQuorvanDevicesQueryForDrumPads : KQuorvanDevicesQuery;
  TRefPtr<TDbStatement> statement = Registered(*mOwner, sql);
  BindNumber(*statement, ":devicetype", deviceType);
  // Empty for a type without a built-in patching-product device.
  statement->BindText(":excluded_deviceid", SBuiltinZolDeviceId(SZolDeviceCategoryName(
                                                static_cast<std::int32_t>(deviceType))));
  // The keyword parameters are always bound with keywords disabled.
  statement->BindText(":root_keyword", TString("devices"));
  statement->BindBool(":keywords_enabled", false);
  // Only the search variants take the group id, so it is bound together with the pattern.
  if (usable) {
    BindNumber(*statement, ":groupid", groupId);
    BindPattern(*statement, searchTerm);
  }
  return SQueryToFileDataVector(std::move(statement));
}

// Returns the bound statement without running it. GetPresets is the caller that runs it and reads
// the rows.
TRefPtr<TDbStatement>
TDevicesLabelDbComponent::PreparePresetsQuery(std::uint32_t groupId, const TString& deviceId,
                                              const TString& virtualFolderName,
                                              std::string_view searchTerm) {
  TRefPtr<TDbStatement> statement = Choose(
      *mOwner, searchTerm, KPresetsForQuorvanDeviceFilteredQuery, KPresetsForQuorvanDeviceQuery);
  statement->BindText(":deviceid", deviceId);
  BindNumber(*statement, ":groupid", groupId);
  statement->BindText(":vfoldername", virtualFolderName);
  return statement;
}

std::vector<TFileData> TDevicesLabelDbComponent::GetPresets(std::uint32_t groupId,
                                                            const TString& deviceId,
                                                            const TString& virtualFolderName,
                                                            std::string_view searchTerm) {
  return SQueryToFileDataVector(
      PreparePresetsQuery(groupId, deviceId, virtualFolderName, searchTerm));
}

// Folder ids below 1 return an empty string without a query. Otherwise only the first row is read,
// and no row also gives an empty string.
TString TDevicesLabelDbComponent::GetDeviceIdForDeviceFolder(std::uint32_t folderId) {
  TString deviceId;
  if (folderId < 1)
    return deviceId;
  TDbStatementGuard guard(Registered(*mOwner, KDeviceIdForDeviceFolderQuery));
  guard->BindInt64(":folderid", folderId);
  if (guard->Step()) {
    guard->CheckColumnCount(1);
    guard->GetText(0, deviceId);
  }
  return deviceId;
}

// Returns the bound statement without running it. GetPresetsForDeviceFolder runs it and reads the
// rows.
TRefPtr<TDbStatement> TDevicesLabelDbComponent::PreparePresetsForDeviceFolderQuery(
    const TString& deviceId, const TString& deviceName, std::string_view searchTerm) {
  TRefPtr<TDbStatement> statement =
      Choose(*mOwner, searchTerm, KPresetsForQuorvanDeviceFolderFilteredQuery,
             KPresetsForQuorvanDeviceFolderQuery);
  statement->BindText(":deviceid", deviceId);
  statement->BindText(":devicename", deviceName);
  return statement;
}

std::vector<TFileData> TDevicesLabelDbComponent::GetPresetsForDeviceFolder(
    const TString& deviceId, const TString& deviceName, std::string_view searchTerm) {
  return SQueryToFileDataVector(
      PreparePresetsForDeviceFolderQuery(deviceId, deviceName, searchTerm));
}

// Reads a single count from the first row. No row, or a count of zero or below, gives false.
bool TDevicesLabelDbComponent::HasOtherPresetsFolder(std::uint32_t groupId, const TString& deviceId,
                                                     const TString& deviceName,
                                                     std::string_view searchTerm) {
  TDbStatementGuard guard(Choose(*mOwner, searchTerm,
                                 KOtherPresetsFolderForQuorvanDeviceFolderFilteredQuery,
                                 KOtherPresetsFolderForQuorvanDeviceFolderQuery));
  guard->BindText(":deviceid", deviceId);
  guard->BindText(":devicename", deviceName);
  BindNumber(*guard.Get(), ":groupid", groupId);
  if (!guard->Step())
    return false;
  guard->CheckColumnCount(1);
  std::int64_t count = 0;
  guard->GetInt64(0, count);
  return count > 0;
}

// Binds the same three parameters as HasOtherPresetsFolder but returns the matching rows
// themselves.
std::vector<TFileData> TDevicesLabelDbComponent::GetOtherUserPresets(std::uint32_t groupId,
                                                                     const TString& deviceId,
                                                                     const TString& deviceName,
                                                                     std::string_view searchTerm) {
  TRefPtr<TDbStatement> statement =
      Choose(*mOwner, searchTerm, KOtherUserPresetsForQuorvanDeviceFolderFilteredQuery,
             KOtherUserPresetsForQuorvanDeviceFolderQuery);
  statement->BindText(":deviceid", deviceId);
  statement->BindText(":devicename", deviceName);
  BindNumber(*statement, ":groupid", groupId);
  return SQueryToFileDataVector(std::move(statement));
}

// Each row must have three columns, and each 64-bit value is narrowed to 32 bits. The colour value
// has its lowest bit cleared, so 0x0B becomes 0x0A.
std::vector<TColoredDeviceFolder> TDevicesLabelDbComponent::GetBuiltinDevicesWithColoredFolders() {
  TDbStatementGuard guard(Registered(*mOwner, KBuiltinDevicesWithColoredFoldersQuery));
  guard->BindText(":corelibid", SCoreLibraryPackId());
  std::vector<TColoredDeviceFolder> folders;
  while (guard->Step()) {
    guard->CheckColumnCount(3);
    std::int64_t folderId = 0;
    std::int64_t colors = 0;
    std::int64_t deviceFileId = 0;
    guard->GetInt64(0, folderId);
    guard->GetInt64(1, colors);
    guard->GetInt64(2, deviceFileId);
    folders.push_back({static_cast<std::uint32_t>(folderId),
                       static_cast<std::uint32_t>(colors) & ~std::uint32_t{1},
                       static_cast<std::uint32_t>(deviceFileId)});
  }
  return folders;
}
