//===- browser/PluginSlots.cpp - The plug-in label --------------------------===//
//
// The browser's guarded ways to the plug-in label component.
//
//===----------------------------------------------------------------------===//

#include "quorvan/vesk_library/browser/LFileSystem.h"
#include "quorvan/vesk_library/components/TPluginsLabelDbComponent.h"

// Reaches the plug-ins label through GetPluginsLabel and applies both the search term and the
// hot-swap filter. No database yields an empty list.
std::vector<TFileData> LFileSystem::LoadEnabledPlugins(const std::string& searchTerm,
                                                       const THotSwapFilter& filter) {
  TFileDatabase* database = GetDatabase();
  if (!database)
    return {};
  return database->GetPluginsLabel().LoadEnabledPlugins(searchTerm, filter);
}

// Unlike LoadEnabledPlugins, this lookup takes no filter, only the device id and the search term.
std::vector<TFileData> LFileSystem::GetPluginPresets(const TString& deviceId,
                                                     const std::string& searchTerm) {
  TFileDatabase* database = GetDatabase();
  if (!database)
    return {};
  return database->GetPluginsLabel().GetPluginPresets(deviceId, searchTerm);
}

// Without a database the call returns quietly, so the caller cannot tell whether anything was
// removed.
void LFileSystem::RemoveAllPluginFiles() {
  if (TFileDatabase* database = GetDatabase())
    database->GetPluginsLabel().RemoveAllPluginFiles();
}

void LFileSystem::SyncDisabledPlugins(const std::vector<TPluginInfo>& installed) {
  if (TFileDatabase* database = GetDatabase())
    database->GetPluginsLabel().SyncDisabledPlugins(installed);
}
