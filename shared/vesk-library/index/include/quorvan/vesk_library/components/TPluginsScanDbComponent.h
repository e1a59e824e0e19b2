//===- quorvan/vesk_library/components/TPluginsScanDbComponent.h -*- C++ -*-===//
//
// TPluginsScanDbComponent: the plug-in scan tables (plugin_modules,
// plugin_domains, plugins) as a plug-in scanner fills them: modules per
// domain (plug-in folder), plug-in candidates and their confirmation, and
// the scan states 0 unconfirmed, 1 OK, 2 failed, 3 failed (counted only),
// 4 retried. A member of its file database; it registers its statements and
// holds no state between calls. Writes with more than one statement run in
// one exclusive transaction.
//
// Thread-safety: as its database (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_COMPONENTS_TPLUGINSSCANDBCOMPONENT_H
#define QUORVAN_VESK_LIBRARY_COMPONENTS_TPLUGINSSCANDBCOMPONENT_H

#include "Kestos/text/TString.h"
#include "quorvan/filesystem/Path.h"
#include "quorvan/vesk_library/TFileData.h"
#include "quorvan/vesk_library/TNoopDatabaseComponent.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TFileDatabase;

// Columns are named everywhere: migrated tables keep another column order.
#define QVN_MASK_TEST(TABLE) TABLE "processor & :processor_mask <> 0"
#define QVN_MASKED_MODULES "(SELECT module_id FROM plugin_modules WHERE " QVN_MASK_TEST("") ")"
#define QVN_PLUGIN_SELECTION                                                                       \
  "SELECT p.plugin_id, p.module_id, pm.path, pd.relpath, p.name, p.vendor, p.scanstate,"           \
  " p.version, p.sdk_version, p.dev_identifier, p.enabled, pd.id, p.flags, pm.processor"           \
  "  FROM plugins AS p  JOIN plugin_modules AS pm ON (p.module_id = pm.module_id)"                 \
  "  JOIN plugin_domains AS pd ON (p.module_id = pd.module_id)"
#define QVN_PLUGINS_FOR_ARCH                                                                       \
  QVN_PLUGIN_SELECTION " WHERE pm.arch = :arch AND " QVN_MASK_TEST("pm.") " AND pd.enabled = 1"

// In registration order.
inline constexpr char KConfirmPluginStmt[] =
    "UPDATE plugins    SET dev_identifier = :devid, name = :name, version = :version,"
    "        vendor = :vendor, sdk_version = :sdkversion, flags = :flags, scanstate = 1"
    "  WHERE plugin_id = :plugin_id";
inline constexpr char KDeviceIdsByGlobQuery[] =
    "SELECT dev_identifier  FROM plugins"
    " WHERE dev_identifier GLOB :pattern    AND module_id IN " QVN_MASKED_MODULES;
inline constexpr char KFindModuleByPathQuery[] =
    "SELECT pm.module_id, pd.id = :domain_id, pd.relpath, pm.scanstate"
    "  FROM plugin_modules AS pm  JOIN plugin_domains AS pd ON (pm.module_id = pd.module_id)"
    " WHERE pm.path = :path AND pd.id = :domain_id AND " QVN_MASK_TEST("pm.");
inline constexpr char KInsertDomainStmt[] =
    "INSERT INTO plugin_domains (id, module_id, relpath, enabled)"
    " VALUES (:id, :module_id, :relpath, 1)";
inline constexpr char KInsertModuleStmt[] =
    "INSERT INTO plugin_modules (path, arch, scanstate, fingerprint, processor)"
    " VALUES (:path, :arch, :scanstate, :fingerprint, :processor)";
inline constexpr char KInsertModuleWithIdStmt[] =
    "INSERT INTO plugin_modules (module_id, path, arch, scanstate, fingerprint, processor)"
    " VALUES (:module_id, :path, :arch, :scanstate, :fingerprint, :processor)";
inline constexpr char KInsertPluginCandidateStmt[] =
    "INSERT INTO plugins (module_id, name, scanstate) VALUES (:module_id, :name, :scanstate)";
inline constexpr char KInsertPluginStmt[] =
    "INSERT INTO plugins (plugin_id, module_id, dev_identifier, name, vendor, version,"
    " sdk_version, flags, scanstate, enabled)"
    " VALUES (:plugin_id, :module_id, :devid, :name, :vendor, :version, :sdkversion, :flags,"
    " :scanstate, :enabled)";
inline constexpr char KLoadPluginDataForModuleStmt[] =
    QVN_PLUGIN_SELECTION " WHERE pm.module_id = :module_id";
inline constexpr char KModulesInArchAndDomainQuery[] =
    "SELECT pm.module_id, pm.path, pd.relpath, pm.scanstate, pd.id, pm.fingerprint, pm.processor"
    "  FROM plugin_modules AS pm  JOIN plugin_domains AS pd ON (pm.module_id = pd.module_id)"
    " WHERE pm.arch = :arch AND pd.id = :domain_id AND " QVN_MASK_TEST("pm.");
inline constexpr char KRemoveAllPluginsStmt[] = "DELETE FROM plugins";
inline constexpr char KRemoveDomainForModuleAndDomainStmt[] =
    "DELETE FROM plugin_domains WHERE module_id = :module_id AND id = :domain_id";
inline constexpr char KRemoveOrphanedModulesStmt[] =
    "DELETE FROM plugin_modules WHERE module_id IN"
    " (SELECT pm.module_id FROM plugin_modules AS pm"
    "    LEFT JOIN plugin_domains AS pd ON (pm.module_id = pd.module_id) WHERE pd.id IS NULL)";
inline constexpr char KRemoveOrphanedPluginsStmt[] =
    "DELETE FROM plugins WHERE plugin_id IN"
    " (SELECT p.plugin_id FROM plugins AS p"
    "    LEFT JOIN plugin_modules AS pm ON (p.module_id = pm.module_id)"
    "   WHERE pm.module_id IS NULL)";
inline constexpr char KRemovePluginDomainsForArchAndDomainStmt[] =
    "DELETE FROM plugin_domains"
    " WHERE module_id IN (SELECT module_id FROM plugin_modules"
    "                      WHERE arch = :arch AND processor & :processor_mask <> 0)"
    "   AND id = :domain_id";
inline constexpr char KRemovePluginsForModuleStmt[] =
    "DELETE FROM plugins WHERE module_id = :module_id";
inline constexpr char KResetScannerVersionForPreliminaryDeviceIdStmt[] =
    "UPDATE files    SET scanner_version = 0"
    "  WHERE file_type = :file_type"
    "    AND (device_id LIKE 'device:undefined:%' OR device_id GLOB '*[?&]pre'"
    "         OR device_id GLOB '*[?&]pre&*')";
inline constexpr char KSelectAllPluginsForArchQuery[] = QVN_PLUGINS_FOR_ARCH;
inline constexpr char KSelectAllPluginsQuery[] = QVN_PLUGIN_SELECTION " WHERE pd.enabled = 1";
inline constexpr char KSelectAllPluginsByProcessorQuery[] =
    QVN_PLUGIN_SELECTION " WHERE pd.enabled = 1 AND " QVN_MASK_TEST("pm.");
inline constexpr char KSelectOkPluginsForArchQuery[] =
    QVN_PLUGINS_FOR_ARCH " AND pm.scanstate = 1 AND p.scanstate = 1";
inline constexpr char KSetDomainEnabledStmt[] =
    "UPDATE plugin_domains    SET enabled = :enabled"
    "  WHERE id = :domain_id"
    "    AND module_id IN (SELECT pd.module_id FROM plugin_domains AS pd"
    "                        JOIN plugin_modules AS pm ON (pd.module_id = pm.module_id)"
    "                       WHERE pm.arch = :arch AND " QVN_MASK_TEST("pm.") ")";
inline constexpr char KSetPluginEnabledStateStmt[] =
    "UPDATE plugins    SET enabled = :enabled  WHERE plugin_id = :plugin_id";
inline constexpr char KSetRelativePathInDomainStmt[] =
    "UPDATE plugin_domains    SET relpath = :relpath  WHERE module_id = :module_id AND id = :id";
inline constexpr char KUpdateFailedModulesScanStateStmt[] =
    "UPDATE plugin_modules    SET scanstate = 2"
    "  WHERE scanstate IN (0, 4)"
    "    AND module_id IN (SELECT module_id FROM plugins WHERE scanstate IN (2, 3)"
    "                      EXCEPT SELECT module_id FROM plugins WHERE scanstate IN (1, 0))"
    "    AND " QVN_MASK_TEST("");
inline constexpr char KUpdateModuleForRescanStmt[] =
    "UPDATE plugin_modules    SET fingerprint = :fingerprint, scanstate = 0"
    "  WHERE module_id = :module_id";
inline constexpr char KUpdateModuleScanStateStmt[] =
    "UPDATE plugin_modules    SET scanstate = :scanstate  WHERE module_id = :module_id";
// The LIMIT picks one state-0 module before the other conditions apply.
inline constexpr char KUpdateOneUnconfirmedModuleScanStateStmt[] =
    "UPDATE plugin_modules    SET scanstate = 4"
    "  WHERE module_id IN (SELECT module_id FROM plugin_modules WHERE scanstate = 0 LIMIT 1)"
    "    AND module_id NOT IN (SELECT module_id FROM plugins)"
    "    AND " QVN_MASK_TEST("");
inline constexpr char KUpdateOneUnconfirmedPluginScanStateStmt[] =
    "UPDATE plugins    SET scanstate = 4"
    "  WHERE plugin_id IN (SELECT plugin_id FROM plugins"
    "                       WHERE scanstate = 0 AND module_id IN " QVN_MASKED_MODULES
    "                       LIMIT 1)";
inline constexpr char KUpdateRetriedModuleScanStateStmt[] =
    "UPDATE plugin_modules    SET scanstate = 2"
    "  WHERE scanstate = 4    AND module_id NOT IN (SELECT module_id FROM plugins)"
    "    AND " QVN_MASK_TEST("");
inline constexpr char KUpdateRetriedPluginScanStateStmt[] =
    "UPDATE plugins    SET scanstate = 2"
    "  WHERE scanstate = 4    AND module_id IN " QVN_MASKED_MODULES;
inline constexpr char KRemoveAllDomainsStmt[] = "DELETE FROM plugin_domains";
inline constexpr char KRemoveAllModulesStmt[] = "DELETE FROM plugin_modules";

#undef QVN_PLUGINS_FOR_ARCH
#undef QVN_PLUGIN_SELECTION
#undef QVN_MASKED_MODULES
#undef QVN_MASK_TEST

// What SynchronizeModule found or made.
struct TPluginModuleLookup {
  std::uint32_t mModuleId = 0;
  bool mExisted = false;
  std::uint32_t mScanState = 0;
};

class TPluginsScanDbComponent : public TNoopDatabaseComponent {
public:
  explicit TPluginsScanDbComponent(TFileDatabase& owner);

  TFileDatabase& GetOwner() const { return *mOwner; }

  void RegisterStatements() override;

  // The module of \p modulePath in the domain (its relative path updated
  // when it differs), or a new module of scan state 0.
  TPluginModuleLookup SynchronizeModule(const quorvan::filesystem::path& modulePath,
                                        std::uint32_t arch, std::uint32_t processor,
                                        const TString& domainId, const std::string& fingerprint,
                                        const quorvan::filesystem::path& relativePath);
  // The module back to state 0 with the new fingerprint. Without discarding,
  // its plug-ins (states 0 and 4 first, then by id), which stay.
  std::vector<TPluginData> PrepareModuleForRescan(std::uint32_t moduleId,
                                                  const std::string& fingerprint, bool discard);
  // The new plug-in's id.
  std::uint32_t InsertPluginCandidate(std::uint32_t moduleId, const TString& name);
  void ConfirmPlugin(std::uint32_t pluginId, const TString& deviceIdentifier, const TString& name,
                     const TString& vendor, const TString& version, const TString& sdkVersion,
                     std::uint32_t flags);
  void SetModuleScanState(std::uint32_t moduleId, std::uint32_t scanState);
  // Retried plug-ins fail, one unconfirmed plug-in is retried, retried
  // modules without plug-ins fail, one unconfirmed module without plug-ins
  // is retried, modules whose plug-ins all failed fail.
  void AdvanceScanStates(std::uint32_t processorMask);
  // Arch 0 empties the three tables; otherwise the domains' rows go, then
  // the orphans.
  void RemoveDomain(std::uint32_t arch, std::uint32_t processorMask,
                    const std::vector<TString>& domainIds);
  // State 0 first, then by id.
  std::vector<TPluginModuleData> GetModulesInArchAndDomain(std::uint32_t arch,
                                                           std::uint32_t processorMask,
                                                           const TString& domainId);
  void RemoveModuleFromDomain(const std::vector<std::uint32_t>& moduleIds, const TString& domainId);
  // Plug-ins of enabled domains. Arch 0 with only OK has no query: empty.
  std::vector<TPluginData> SelectPlugins(std::uint32_t arch, std::uint32_t processorMask,
                                         bool onlyOk);
  void SetPluginEnabled(std::uint32_t pluginId, bool enabled);
  void SetDomainEnabled(std::uint32_t arch, std::uint32_t processorMask, const TString& domainId,
                        bool enabled);
  // \p pattern is bound as a GLOB parameter, unchanged.
  std::vector<TString> GetDeviceIdsByGlob(std::uint32_t processorMask, const TString& pattern);
  // Scanner version 0 for rows of the file type whose device id is still
  // preliminary; true when any row changed.
  bool ResetScannerVersionForPreliminaryDeviceIds(std::uint32_t fileType);

private:
  struct TFoundModule {
    std::uint32_t mModuleId = 0;
    quorvan::filesystem::path mRelativePath;
    std::uint32_t mScanState = 0;
  };

  std::uint32_t InsertModule(std::optional<std::uint32_t> moduleId, const std::string& path,
                             const std::string& relativePath, std::uint32_t arch,
                             std::uint32_t processor, const TString& domainId,
                             const std::string& fingerprint);
  void InsertDomain(const TString& domainId, std::uint32_t moduleId,
                    const std::string& relativePath);
  void SetRelativePathInDomain(const TString& domainId, std::uint32_t moduleId,
                               const std::string& relativePath);
  std::optional<TFoundModule> FindModuleByPath(const std::string& path, const TString& domainId,
                                               std::uint32_t processorMask);

  TFileDatabase* mOwner;
};

#endif // QUORVAN_VESK_LIBRARY_COMPONENTS_TPLUGINSSCANDBCOMPONENT_H
