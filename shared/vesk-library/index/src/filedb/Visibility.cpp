//===- Visibility.cpp - Visibility and device folders ---------------------===//
//
// The visibility bits of folder-info trees, unbrowsable folders and device
// folders, the renaming of a device id everywhere it is stored, and the
// file that stands for a device.
//
//===----------------------------------------------------------------------===//

#include "quorvan/vesk_library/TFileDatabase.h"

#include "filedb/RegisteredStatements.h"

#include "Kestos/files/AFileTypes.h"
#include "quorvan/vesk_library/DeviceId.h"
#include "quorvan/vesk_library/FileDbStatements.h"
#include "quorvan/vesk_library/components/TFileDbMetadata.h"

#include <utility>

using filedb::Registered;
using filedb::TUnregisteredStatement;
using filedb::TWriteTransaction;

namespace {

// Mask of the two visibility flag bits. Most statements here take it as :vizflags, next to the
// bits to write as :newvizflags.
constexpr std::uint32_t kVisibilityBits = 3;
// File type number for device folders. FindDeviceFileId turns it into a type id before binding it.
constexpr std::uint32_t kDeviceFolderType = 73;

// A rename onto an identifier that already has a `devices` row merges the
// two rows; rare, so these are prepared for the one run, never registered.
inline constexpr char KFindDeviceRowsToMergeQuery[] =
    "SELECT old.id, new.id FROM devices AS old, devices AS new"
    " WHERE old.dev_identifier = :olddeviceid AND new.dev_identifier = :newdeviceid"
    " AND old.id <> new.id";
// Duplicates are dropped by the table's unique constraint.
inline constexpr char KCopyFileDevicesToDeviceRowStmt[] =
    "INSERT INTO file_devices (file_id, devices_id)"
    " SELECT file_id, :newrowid FROM file_devices WHERE devices_id = :oldrowid";
inline constexpr char KDeleteFileDevicesOfDeviceRowStmt[] =
    "DELETE FROM file_devices WHERE devices_id = :oldrowid";
inline constexpr char KDeleteDeviceRowStmt[] = "DELETE FROM devices WHERE id = :oldrowid";

// Moves the file references of the old identifier's row to the new one's
// and drops the old row, so that the rename does not meet the unique index.
void MergeDeviceRowIntoExisting(TFileDatabase& database, const TString& oldId,
                                const TString& newId) {
  // Only the first pair of distinct rows is merged. When either identifier has no row, or both
  // name the same row, the function returns with nothing changed.
  std::int64_t oldRow = 0;
  std::int64_t newRow = 0;
  {
    TUnregisteredStatement query(database, KFindDeviceRowsToMergeQuery);
    query->BindText(":olddeviceid", oldId).BindText(":newdeviceid", newId);
    if (!query->Step())
      return;
    query->CheckColumnCount(2);
    query->GetInt64(0, oldRow);
    query->GetInt64(1, newRow);
  }
  {
    // Copying the references before deleting keeps every file linked to the old row linked to the
    // new row as well.
    TUnregisteredStatement copy(database, KCopyFileDevicesToDeviceRowStmt);
    copy->BindInt64(":newrowid", newRow).BindInt64(":oldrowid", oldRow);
    copy->Exec();
  }
  // The old row's file references are deleted before the device row they point to.
  for (const char* sql : {KDeleteFileDevicesOfDeviceRowStmt, KDeleteDeviceRowStmt}) {
    TUnregisteredStatement remove(database, sql);
    remove->BindInt64(":oldrowid", oldRow);
    remove->Exec();
  }
}

// Looks up an existing metadata value without inserting one. Returns nullopt when the text was
// never stored.
std::optional<std::int64_t> FindMetadataValueId(TFileDatabase& database, const TString& value) {
  TDbStatementGuard query(Registered(database, KFindMetadataValueQuery));
  query->BindText(":value", value);
  if (!query->Step())
    return std::nullopt;
  query->CheckColumnCount(1);
  std::int64_t id = 0;
  return query->GetInt64(0, id);
}

} // namespace

// Clears both visibility bits across the folder-info trees. It opens no transaction of its own.
void TFileDatabase::HideFolderInfoTrees() {
  TDbStatementGuard guard(Registered(*this, KSetVisibilityFlagsForQuorvanFolderInfoRecursively));
  guard->BindInt64(":vizflags", kVisibilityBits).BindInt64(":newvizflags", 0);
  guard->Exec();
}

void TFileDatabase::HideUnbrowsableFolders() {
  // The single statement is wrapped so that it commits as a write transaction.
  TWriteTransaction transaction(*this);
  Registered(*this, KSetVisibilityForUnbrowsableFoldersStmt)->Exec();
  transaction.Commit();
}

void TFileDatabase::UpdateDeviceVisibility(const std::vector<std::string>& deviceIds,
                                           std::uint32_t bits,
                                           std::optional<std::uint32_t> productId) {
  // Order matters: every device folder is reset first, then each listed device gets its bits, and
  // last a given product id clears its device folders and presets. All of it commits together, or
  // none of it does.
  TWriteTransaction transaction(*this);
  for (const char* sql : {KResetAllDeviceFolderVisibilityFlagsStmt,
                          KResetVisibilityForPresetsOfDevicesByProductIdStmt}) {
    TDbStatementGuard reset(Registered(*this, sql));
    reset->BindInt64(":vizflags", kVisibilityBits);
    reset->Exec();
  }
  for (const std::string& deviceId : deviceIds) {
    TDbStatementGuard guard(Registered(*this, KSetDeviceFolderVisibilityFlagsForFilesStmt));
    // An invalid id normalises to the empty text, which names no folder.
    guard->BindInt64(":vizflags", kVisibilityBits)
        .BindInt64(":newvizflags", bits & kVisibilityBits)
        .BindUtf8(":deviceid", quorvan::vesk_library::normalizeDeviceId(deviceId));
    guard->Exec();
  }
  if (productId) {
    {
      TDbStatementGuard folders(Registered(*this, KSetVisibilityForDeviceFoldersByProductIdStmt));
      // A :newvizflags of 0 clears both visibility bits on the product's device folders.
      folders->BindInt64(":productid", *productId).BindInt64(":newvizflags", 0);
      folders->Exec();
    }
    TDbStatementGuard presets(Registered(*this, KSetVisibilityForPresetsOfDevicesByProductIdStmt));
    presets->BindInt64(":vizflags", 0).BindInt64(":productid", *productId);
    presets->Exec();
  }
  transaction.Commit();
}

// Renames the id in files first. Any clashing devices row is merged before the devices rename so
// the unique index is not hit, and metadata references are then pointed from the old value id to
// the new one.
void TFileDatabase::RenameDeviceId(const TString& oldId, const TString& newId) {
  TWriteTransaction transaction(*this);
  {
    TDbStatementGuard files(Registered(*this, KUpdateDeviceIdInFilesStmt));
    files->BindText(":olddeviceid", oldId).BindText(":newdeviceid", newId);
    files->Exec();
  }
  MergeDeviceRowIntoExisting(*this, oldId, newId);
  {
    TDbStatementGuard devices(Registered(*this, KUpdateDeviceIdInDevicesStmt));
    devices->BindText(":olddeviceid", oldId).BindText(":newdeviceid", newId);
    devices->Exec();
  }
  // With no stored value for the old id, nothing is inserted for the new one and the metadata is
  // left alone.
  const std::optional<std::int64_t> oldValueId = FindMetadataValueId(*this, oldId);
  if (oldValueId) {
    const std::int64_t newValueId = FindOrInsertMetadataValue(newId.ToUtf8String());
    TDbStatementGuard metadata(Registered(*this, KUpdateDeviceIdValueIdInMetadataStmt));
    metadata->BindInt64(":oldvalueid", *oldValueId).BindInt64(":newvalueid", newValueId);
    metadata->Exec();
  }
  transaction.Commit();
}

std::uint32_t TFileDbMetadata::FindDeviceFileId(const std::string& deviceId) {
  using namespace quorvan::vesk_library;
  // The format picks the query: builtin and Zol ids look up their device folder in the core
  // library, and the four plugin formats look up the plugin's file. Any other format returns 0.
  const DeviceFormat format = deviceFormatOfDeviceId(deviceId);
  TDbStatementGuard query;
  switch (format) {
  case kBuiltinDeviceFormat:
  case kZolDeviceFormat:
    // The device's folder in the core library.
    query = Registered(GetOwner(), KDeviceFileIdFromCoreLibraryQuery);
    query->BindInt64(":filetype", AFileTypes::TypeIdForFileType(kDeviceFolderType));
    break;
  case kAu2DeviceFormat:
  case kVstDeviceFormat:
  case kVst3DeviceFormat:
  case kAu3DeviceFormat:
    query = Registered(GetOwner(), KPluginFileIdQuery);
    break;
  default:
    return 0;
  }
  // Both queries take the normalised id, and no row returns 0.
  query->BindUtf8(":deviceid", normalizeDeviceId(deviceId));
  if (!query->Step())
    return 0;
  query->CheckColumnCount(1);
  std::int64_t id = 0;
  return static_cast<std::uint32_t>(query->GetInt64(0, id));
}
