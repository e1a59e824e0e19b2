//===- browser/PluginsInterface.cpp - Plug-in scan tables -----------------===//
//
// IFileSystemPlugins: guarded forwards to the plug-in scan component; with
// no usable database each answers its empty value and touches nothing.
//
//===----------------------------------------------------------------------===//

#include "quorvan/vesk_library/browser/LFileSystem.h"

namespace fs = quorvan::filesystem;

// Passes every scan detail of the module to the scan component and returns its lookup. With no
// database the lookup is default-constructed, so callers get an empty result instead of an error.
TPluginModuleLookup LFileSystem::SynchronizeModule(const fs::path& modulePath, std::uint32_t arch,
                                                   std::uint32_t processor, const TString& domainId,
                                                   const std::string& fingerprint,
                                                   const fs::path& relativePath) {
  if (TFileDatabase* database = GetDatabase())
    return database->GetPluginsScan().SynchronizeModule(modulePath, arch, processor, domainId,
                                                        fingerprint, relativePath);
  return {};
}

// discardPlugins is forwarded untouched: the scan component acts on it, and its plug-in list is
// returned as is.
std::vector<TPluginData> LFileSystem::PrepareModuleForRescan(std::uint32_t moduleId,
                                                             const std::string& fingerprint,
                                                             bool discardPlugins) {
  if (TFileDatabase* database = GetDatabase())
    return database->GetPluginsScan().PrepareModuleForRescan(moduleId, fingerprint, discardPlugins);
  return {};
}

// Returns the id the scan component assigns, or 0 when there is no database. Elsewhere in this
// class, ids below 1 are treated as no row.
std::uint32_t LFileSystem::InsertPluginCandidate(std::uint32_t moduleId, const TString& name) {
  if (TFileDatabase* database = GetDatabase())
    return database->GetPluginsScan().InsertPluginCandidate(moduleId, name);
  return 0;
}

// All the identifying strings and flags are written in one forwarded call. Without a database the
// confirmation is dropped silently.
void LFileSystem::ConfirmPlugin(std::uint32_t pluginId, const TString& deviceIdentifier,
                                const TString& name, const TString& vendor, const TString& version,
                                const TString& sdkVersion, std::uint32_t flags) {
  if (TFileDatabase* database = GetDatabase())
    database->GetPluginsScan().ConfirmPlugin(pluginId, deviceIdentifier, name, vendor, version,
                                             sdkVersion, flags);
}

// Is the same as SetModuleScanState(moduleId, 1), so both routes write the scan state through one
// component method.
void LFileSystem::ConfirmModule(std::uint32_t moduleId) {
  if (TFileDatabase* database = GetDatabase())
    database->GetPluginsScan().SetModuleScanState(moduleId, 1);
}

void LFileSystem::SetModuleScanState(std::uint32_t moduleId, std::uint32_t scanState) {
  if (TFileDatabase* database = GetDatabase())
    database->GetPluginsScan().SetModuleScanState(moduleId, scanState);
}

// processorMask goes through unchanged; the scan component decides which states advance.
void LFileSystem::AdvanceScanStates(std::uint32_t processorMask) {
  if (TFileDatabase* database = GetDatabase())
    database->GetPluginsScan().AdvanceScanStates(processorMask);
}

// Removes all the listed domains for the arch and processor mask in one forwarded call.
void LFileSystem::RemoveDomain(std::uint32_t arch, std::uint32_t processorMask,
                               const std::vector<TString>& domainIds) {
  if (TFileDatabase* database = GetDatabase())
    database->GetPluginsScan().RemoveDomain(arch, processorMask, domainIds);
}

std::vector<TPluginModuleData> LFileSystem::GetModulesInArchAndDomain(std::uint32_t arch,
                                                                      std::uint32_t processorMask,
                                                                      const TString& domainId) {
  if (TFileDatabase* database = GetDatabase())
    return database->GetPluginsScan().GetModulesInArchAndDomain(arch, processorMask, domainId);
  return {};
}

void LFileSystem::RemoveModuleFromDomain(const std::vector<std::uint32_t>& moduleIds,
                                         const TString& domainId) {
  if (TFileDatabase* database = GetDatabase())
    database->GetPluginsScan().RemoveModuleFromDomain(moduleIds, domainId);
}

// onlyOk narrows the selection inside the scan component. With no database the list is empty
// whatever the flag.
std::vector<TPluginData> LFileSystem::SelectPlugins(std::uint32_t arch, std::uint32_t processorMask,
                                                    bool onlyOk) {
  if (TFileDatabase* database = GetDatabase())
    return database->GetPluginsScan().SelectPlugins(arch, processorMask, onlyOk);
  return {};
}

void LFileSystem::SetPluginEnabled(std::uint32_t pluginId, bool enabled) {
  if (TFileDatabase* database = GetDatabase())
    database->GetPluginsScan().SetPluginEnabled(pluginId, enabled);
}

// Acts on a whole domain for the given arch and mask, where SetPluginEnabled acts on one plug-in
// id.
void LFileSystem::SetDomainEnabled(std::uint32_t arch, std::uint32_t processorMask,
                                   const TString& domainId, bool enabled) {
  if (TFileDatabase* database = GetDatabase())
    database->GetPluginsScan().SetDomainEnabled(arch, processorMask, domainId, enabled);
}

// The glob is applied by the scan component. An empty vector stands for both no match and no
// database.
std::vector<TString> LFileSystem::GetDeviceIdsByGlob(std::uint32_t processorMask,
                                                     const TString& pattern) {
  if (TFileDatabase* database = GetDatabase())
    return database->GetPluginsScan().GetDeviceIdsByGlob(processorMask, pattern);
  return {};
}

// Returns the component's answer, or false with no database, so false alone does not show that a
// database was reached.
bool LFileSystem::ResetScannerVersionForPreliminaryDeviceIds(std::uint32_t fileType) {
  if (TFileDatabase* database = GetDatabase())
    return database->GetPluginsScan().ResetScannerVersionForPreliminaryDeviceIds(fileType);
  return false;
}
