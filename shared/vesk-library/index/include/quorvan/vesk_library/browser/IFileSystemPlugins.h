//===- quorvan/vesk_library/browser/IFileSystemPlugins.h -------*- C++ -*-===//
//
// IFileSystemPlugins: the plug-in scan tables as a plug-in scanner drives
// them (modules per plug-in folder, the plug-ins of each module, their scan
// states). Every operation forwards to the database's plug-in scan
// component; without a usable database it does nothing and answers its
// empty value.
//
// Thread-safety: none; the browser's thread.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_BROWSER_IFILESYSTEMPLUGINS_H
#define QUORVAN_VESK_LIBRARY_BROWSER_IFILESYSTEMPLUGINS_H

#include "Kestos/text/TString.h"
#include "quorvan/filesystem/Path.h"
#include "quorvan/vesk_library/TFileData.h"
#include "quorvan/vesk_library/components/TPluginsScanDbComponent.h"

#include <cstdint>
#include <string>
#include <vector>

// A pure interface: an implementing class overrides every member, and the scanner reaches the
// plug-in scan tables only through these calls.
class IFileSystemPlugins {
public:
  // Answers a TPluginModuleLookup for the module file at \p modulePath under one arch, processor
  // and domain; \p fingerprint and \p relativePath are handed over with it.
  virtual TPluginModuleLookup SynchronizeModule(const quorvan::filesystem::path& modulePath,
                                                std::uint32_t arch, std::uint32_t processor,
                                                const TString& domainId,
                                                const std::string& fingerprint,
                                                const quorvan::filesystem::path& relativePath) = 0;
  // The module's current plug-in rows come back as TPluginData; \p discardPlugins and the new \p
  // fingerprint are passed through unchanged to the plug-in scan component.
  virtual std::vector<TPluginData> PrepareModuleForRescan(std::uint32_t moduleId,
                                                          const std::string& fingerprint,
                                                          bool discardPlugins) = 0;
  // The answer is a 32-bit id of the same type that ConfirmPlugin and SetPluginEnabled take.
  virtual std::uint32_t InsertPluginCandidate(std::uint32_t moduleId, const TString& name) = 0;
  virtual void ConfirmPlugin(std::uint32_t pluginId, const TString& deviceIdentifier,
                             const TString& name, const TString& vendor, const TString& version,
                             const TString& sdkVersion, std::uint32_t flags) = 0;
  virtual void ConfirmModule(std::uint32_t moduleId) = 0;
  virtual void SetModuleScanState(std::uint32_t moduleId, std::uint32_t scanState) = 0;
  // Takes a processor mask, as the removal, selection and glob queries below do, while
  // SynchronizeModule takes a single processor value.
  virtual void AdvanceScanStates(std::uint32_t processorMask) = 0;
  // Arch 0 empties the three tables.
  virtual void RemoveDomain(std::uint32_t arch, std::uint32_t processorMask,
                            const std::vector<TString>& domainIds) = 0;
  virtual std::vector<TPluginModuleData> GetModulesInArchAndDomain(std::uint32_t arch,
                                                                   std::uint32_t processorMask,
                                                                   const TString& domainId) = 0;
  virtual void RemoveModuleFromDomain(const std::vector<std::uint32_t>& moduleIds,
                                      const TString& domainId) = 0;
  // With \p onlyOk set, \p onlyOk is passed through to the component's selection.
  virtual std::vector<TPluginData> SelectPlugins(std::uint32_t arch, std::uint32_t processorMask,
                                                 bool onlyOk) = 0;
  virtual void SetPluginEnabled(std::uint32_t pluginId, bool enabled) = 0;
  virtual void SetDomainEnabled(std::uint32_t arch, std::uint32_t processorMask,
                                const TString& domainId, bool enabled) = 0;
  virtual std::vector<TString> GetDeviceIdsByGlob(std::uint32_t processorMask,
                                                  const TString& pattern) = 0;
  // The bool answer comes from the component; without a usable database it is the empty value,
  // false.
  virtual bool ResetScannerVersionForPreliminaryDeviceIds(std::uint32_t fileType) = 0;

protected:
  // Protected and non-virtual, so no caller can delete an implementation through an
  // IFileSystemPlugins pointer; the implementing object's owner destroys it.
  ~IFileSystemPlugins() = default;
};

#endif // QUORVAN_VESK_LIBRARY_BROWSER_IFILESYSTEMPLUGINS_H
