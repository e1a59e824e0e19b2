//===- TPluginsLabelDbComponent.cpp - The plug-in label ---------------------===//
//
// The ten plug-in statements, the choice among them, and the upkeep of the
// plug-in rows against the list of installed plug-ins.
//
//===----------------------------------------------------------------------===//

#include "quorvan/vesk_library/components/TPluginsLabelDbComponent.h"

#include "filedb/RegisteredStatements.h"

#include "quorvan/vesk_library/DeviceCategories.h"
#include "quorvan/vesk_library/FileDataReaders.h"
#include "quorvan/vesk_library/TFileDatabase.h"

#include <string>
#include <unordered_set>

using filedb::BindPattern;
using filedb::Registered;
using filedb::TWriteTransaction;

namespace {

// Bit tested against a plug-in row's flags to tell that the row is disabled; SyncDisabledPlugins
// re-enables listed rows that carry it.
constexpr std::uint32_t kDisabledPluginFlag = 16;

// Every preset query and every enabled-plug-in search binds the class's kPresetFileKind under
// :presetfilekind.
void BindPresetFileKind(TDbStatement& statement) {
  statement.BindInt(":presetfilekind",
                    static_cast<std::int32_t>(TPluginsLabelDbComponent::kPresetFileKind));
}

// Reads the column as a signed 32-bit value and reinterprets its bits as unsigned, the reverse of
// how the numbers are bound.
std::uint32_t ReadUnsigned(TDbStatement& statement, int column) {
  std::int32_t value = 0;
  statement.GetInt(column, value);
  return static_cast<std::uint32_t>(value);
}

} // namespace

TPluginsLabelDbComponent::TPluginsLabelDbComponent(TFileDatabase& owner) : mOwner(&owner) {}

// Adds each of the ten plug-in statements to the owner's registry under a name equal to its
// constant's identifier.
void TPluginsLabelDbComponent::RegisterStatements() {
  TDbStatementRegistry& registry = mOwner->GetStatementRegistry();
  for (const TNamedStatement& statement :
       {TNamedStatement{"KLoadAllEnabledPluginsQuery", KLoadAllEnabledPluginsQuery},
        TNamedStatement{"KLoadAllEnabledPlugins_FilterSearchQuery",
                        KLoadAllEnabledPlugins_FilterSearchQuery},
        TNamedStatement{"KLoadAllEnabledPlugins_HotswapQuery", KLoadAllEnabledPlugins_HotswapQuery},
        TNamedStatement{"KLoadAllEnabledPlugins_SearchHotswapQuery",
                        KLoadAllEnabledPlugins_SearchHotswapQuery},
        TNamedStatement{"KLoadAllPluginsQuery", KLoadAllPluginsQuery},
        TNamedStatement{"KLoadPluginsStmt", KLoadPluginsStmt},
        TNamedStatement{"KPluginPresetsQuery", KPluginPresetsQuery},
        TNamedStatement{"KPluginPresetsWithSearchQuery", KPluginPresetsWithSearchQuery},
        TNamedStatement{"KSetDisabledPluginStmt", KSetDisabledPluginStmt},
        TNamedStatement{"KUnsetDisabledPluginStmt", KUnsetDisabledPluginStmt}})
    registry.Register(statement);
}

TRefPtr<TDbStatement>
TPluginsLabelDbComponent::SelectEnabledPluginsStatement(std::string_view searchTerm,
                                                        const THotSwapFilter& filter) const {
  const bool usable = SIsSearchTermUsable(searchTerm);
  TRefPtr<TDbStatement> statement;
  // Only an empty filter or target kind 3 skips the device-type filter; kinds 0, 1 and 2, and any
  // kind above 3, all take the hot-swap query.
  if (filter.IsEmpty() || filter.mTargetKind == 3) {
    statement = Registered(*mOwner, usable ? KLoadAllEnabledPlugins_FilterSearchQuery
                                           : KLoadAllEnabledPluginsQuery);
  } else {
    statement = Registered(*mOwner, usable ? KLoadAllEnabledPlugins_SearchHotswapQuery
                                           : KLoadAllEnabledPlugins_HotswapQuery);
    // Device type 0 binds the empty name, which no plug-in carries.
    statement->BindText(":devicetype",
                        SDeviceCategoryName(static_cast<std::int32_t>(filter.mDeviceType)));
  }
  // The preset file kind is bound only together with a search pattern, so the plain enabled
  // queries take no :presetfilekind.
  if (usable) {
    BindPattern(*statement, searchTerm);
    BindPresetFileKind(*statement);
  }
  return statement;
}

std::vector<TFileData>
TPluginsLabelDbComponent::LoadEnabledPlugins(std::string_view searchTerm,
                                             const THotSwapFilter& filter) const {
  return SQueryToPluginDataVector(SelectEnabledPluginsStatement(searchTerm, filter));
}

// Preset queries always bind the plug-in's device id and the preset file kind; a usable term adds
// the pattern as well.
TRefPtr<TDbStatement>
TPluginsLabelDbComponent::SelectPluginPresetsStatement(const TString& deviceId,
                                                       std::string_view searchTerm) const {
  const bool usable = SIsSearchTermUsable(searchTerm);
  TRefPtr<TDbStatement> statement =
      Registered(*mOwner, usable ? KPluginPresetsWithSearchQuery : KPluginPresetsQuery);
  statement->BindText(":deviceid", deviceId);
  BindPresetFileKind(*statement);
  if (usable)
    BindPattern(*statement, searchTerm);
  return statement;
}

std::vector<TFileData>
TPluginsLabelDbComponent::GetPluginPresets(const TString& deviceId,
                                           std::string_view searchTerm) const {
  return SQueryToFileDataVector(SelectPluginPresetsStatement(deviceId, searchTerm));
}

// Enabling clears the disabled mark for the file against the plug-ins place, while disabling runs
// the set statement on the file id alone; either way the change runs inside this method's own
// write transaction.
void TPluginsLabelDbComponent::SetPluginFileEnabled(std::uint32_t fileId, bool enabled) {
  TWriteTransaction transaction(*mOwner);
  if (enabled) {
    // Only the enable path needs the place id, so the place is neither looked up nor created when
    // disabling.
    const std::uint32_t placeId = mOwner->GetOrCreatePluginsPlace();
    TDbStatementGuard guard(Registered(*mOwner, KUnsetDisabledPluginStmt));
    guard->BindInt64(":placeid", placeId);
    guard->BindInt64(":fileid", fileId);
    guard->Exec();
  } else {
    filedb::RunOnFile(*mOwner, KSetDisabledPluginStmt, fileId);
  }
  transaction.Commit();
}

// Joins the three parts with slashes, e.g. device id "dev", path "Synths" and name "Pad" give
// "dev/Synths/Pad"; LoadAllPluginFiles and SyncDisabledPlugins both build their keys here, which
// is how stored rows meet installed plug-ins.
TString TPluginsLabelDbComponent::MakePluginKey(const TString& deviceId, const TString& devicePath,
                                                const TString& name) {
  return deviceId + "/" + devicePath + "/" + name;
}

TPluginsLabelDbComponent::TPluginFileMap TPluginsLabelDbComponent::LoadAllPluginFiles() const {
  TPluginFileMap files;
  TDbStatementGuard guard(Registered(*mOwner, KLoadAllPluginsQuery));
  TDbStatement& statement = *guard.Get();
  while (statement.Step()) {
    // The six columns are, in order, the file id, name, flags, device path, device id and scanner
    // version.
    statement.CheckColumnCount(6);
    TPluginFileEntry entry;
    entry.mFileId = ReadUnsigned(statement, 0);
    statement.GetText(1, entry.mName);
    entry.mFlags = ReadUnsigned(statement, 2);
    TString devicePath;
    statement.GetText(3, devicePath);
    TString deviceId;
    statement.GetText(4, deviceId);
    entry.mScannerVersion = ReadUnsigned(statement, 5);
    // The entry keeps the path split at SPluginPathSeparator, but the key is built from the
    // unsplit text so that it matches keys made from a TPluginInfo.
    entry.mDevicePath = devicePath.Split(SPluginPathSeparator());
    TString key = MakePluginKey(deviceId, devicePath, entry.mName);
    // try_emplace keeps the first row for each key; a later row with the same key stays out of the
    // map and is therefore never touched by SyncDisabledPlugins.
    files.try_emplace(std::move(key), std::move(entry));
  }
  return files;
}

// Reconciles the plug-in rows with the installed list in one transaction: unknown plug-ins are
// added and enabled, rows from another scanner version are re-added, disabled listed rows are
// re-enabled, and every stored row left unmatched is disabled.
void TPluginsLabelDbComponent::SyncDisabledPlugins(const std::vector<TPluginInfo>& installed) {
  TWriteTransaction transaction(*mOwner);
  // Loaded once before any change, so plug-ins added in the loop below are absent from this map
  // and the final loop never disables them.
  const TPluginFileMap existing = LoadAllPluginFiles();
  std::unordered_set<std::uint32_t> listed;
  for (const TPluginInfo& info : installed) {
    const auto found = existing.find(MakePluginKey(info.mDeviceId, info.mDevicePath, info.mName));
    if (found == existing.end()) {
      const std::uint32_t id = mOwner->AddOrUpdatePlugin(info);
      // An id of 0 means AddOrUpdatePlugin gave no row, so nothing is enabled for that plug-in.
      if (id >= 1)
        SetPluginFileEnabled(id, true);
      continue;
    }
    const TPluginFileEntry& entry = found->second;
    // A row from another scanner version is refreshed from info, yet the id read earlier is still
    // the one re-enabled and listed.
    if (entry.mScannerVersion != kCurrentPluginScannerVersion)
      mOwner->AddOrUpdatePlugin(info);
    if (entry.mFlags & kDisabledPluginFlag)
      SetPluginFileEnabled(entry.mFileId, true);
    listed.insert(entry.mFileId);
  }
  // Disables each stored row that no installed plug-in matched, including rows that are already
  // disabled.
  for (const auto& [key, entry] : existing) {
    if (!listed.count(entry.mFileId))
      SetPluginFileEnabled(entry.mFileId, false);
  }
  transaction.Commit();
}

void TPluginsLabelDbComponent::RemoveAllPluginFiles() {
  TWriteTransaction transaction(*mOwner);
  std::vector<std::uint32_t> ids;
  {
    // The ids are gathered in an inner scope, so the query's guard is released before any
    // RemoveFile call changes the rows it was reading.
    TDbStatementGuard guard(Registered(*mOwner, KLoadPluginsStmt));
    while (guard->Step()) {
      guard->CheckColumnCount(1);
      ids.push_back(ReadUnsigned(*guard.Get(), 0));
    }
  }
  for (const std::uint32_t id : ids)
    mOwner->RemoveFile(id);
  transaction.Commit();
}
