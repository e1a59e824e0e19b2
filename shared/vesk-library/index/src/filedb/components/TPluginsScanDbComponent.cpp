/*
 * Keeps the plug-in scan tables of the owning TFileDatabase in step with a scanner: modules found
 * by path within a domain, the plug-in rows inside them, their details, scan states and enabled
 * flags. Each method fetches its SQL through Registered, binds named parameters and then steps or
 * executes it; every statement fetched that way is listed in RegisterStatements. Multi-step writes
 * run inside one filedb::TWriteTransaction that commits after the last step. New row ids are read
 * from the owner's connection right after the insert that made them. Lists of modules and plug-ins
 * come back with pending scan states ahead of the rest.
 */
#include "quorvan/vesk_library/components/TPluginsScanDbComponent.h"

#include "Kestos/files/AFileTypes.h"
#include "quorvan/vesk_library/FileDataReaders.h"
#include "quorvan/vesk_library/TFileDatabase.h"

#include "filedb/RegisteredStatements.h"

#include <algorithm>

using filedb::Registered;
namespace fs = quorvan::filesystem;

namespace {

// Both the stored module path and the domain-relative path pass through here, so lookups and
// inserts use one spelling of a path rather than the caller's.
std::string NormalUtf8(const fs::path& path) {
  return fs::normalize(path).string();
}

// Retried or unconfirmed first, then by id.
bool PendingFirst(std::uint32_t stateA, std::int32_t idA, std::uint32_t stateB, std::int32_t idB,
                  bool (*pending)(std::uint32_t)) {
  // Example with pending meaning state 0 or 4: (state 4, id 9) against (state 2, id 3) puts id 9
  // first, since only it is pending; two pending or two settled entries fall back to the smaller
  // id, so 3 comes before 9.
  const bool a = pending(stateA);
  const bool b = pending(stateB);
  return a != b ? a : idA < idB;
}

// Runs a statement whose only parameter is :processor_mask; AdvanceScanStates sends each of its
// steps through here.
void RunMasked(const TFileDatabase& database, const char* sql, std::uint32_t processorMask) {
  TDbStatementGuard guard(Registered(database, sql));
  guard->BindInt64(":processor_mask", processorMask);
  guard->Exec();
}

// For statements with no parameters, such as the remove-all and orphan-pruning steps.
void Run(const TFileDatabase& database, const char* sql) {
  TDbStatementGuard guard(Registered(database, sql));
  guard->Exec();
}

} // namespace

// Keeps a pointer to the owner, not a copy, so the owner must outlive this component.
TPluginsScanDbComponent::TPluginsScanDbComponent(TFileDatabase& owner) : mOwner(&owner) {}

// Every statement the methods below fetch through Registered appears in this list.
void TPluginsScanDbComponent::RegisterStatements() {
  TDbStatementRegistry& registry = mOwner->GetStatementRegistry();
  QVN_REGISTER(KConfirmPluginStmt);
  QVN_REGISTER(KDeviceIdsByGlobQuery);
  QVN_REGISTER(KFindModuleByPathQuery);
  QVN_REGISTER(KInsertDomainStmt);
  QVN_REGISTER(KInsertModuleStmt);
  QVN_REGISTER(KInsertModuleWithIdStmt);
  QVN_REGISTER(KInsertPluginCandidateStmt);
  QVN_REGISTER(KInsertPluginStmt);
  QVN_REGISTER(KLoadPluginDataForModuleStmt);
  QVN_REGISTER(KModulesInArchAndDomainQuery);
  QVN_REGISTER(KRemoveAllPluginsStmt);
  QVN_REGISTER(KRemoveDomainForModuleAndDomainStmt);
  QVN_REGISTER(KRemoveOrphanedModulesStmt);
  QVN_REGISTER(KRemoveOrphanedPluginsStmt);
  QVN_REGISTER(KRemovePluginDomainsForArchAndDomainStmt);
  QVN_REGISTER(KRemovePluginsForModuleStmt);
  QVN_REGISTER(KResetScannerVersionForPreliminaryDeviceIdStmt);
  QVN_REGISTER(KSelectAllPluginsForArchQuery);
  QVN_REGISTER(KSelectAllPluginsQuery);
  QVN_REGISTER(KSelectAllPluginsByProcessorQuery);
  QVN_REGISTER(KSelectOkPluginsForArchQuery);
  QVN_REGISTER(KSetDomainEnabledStmt);
  QVN_REGISTER(KSetPluginEnabledStateStmt);
  QVN_REGISTER(KSetRelativePathInDomainStmt);
  QVN_REGISTER(KUpdateFailedModulesScanStateStmt);
  QVN_REGISTER(KUpdateModuleForRescanStmt);
  QVN_REGISTER(KUpdateModuleScanStateStmt);
  QVN_REGISTER(KUpdateOneUnconfirmedModuleScanStateStmt);
  QVN_REGISTER(KUpdateOneUnconfirmedPluginScanStateStmt);
  QVN_REGISTER(KUpdateRetriedModuleScanStateStmt);
  QVN_REGISTER(KUpdateRetriedPluginScanStateStmt);
  QVN_REGISTER(KRemoveAllDomainsStmt);
  QVN_REGISTER(KRemoveAllModulesStmt);
}

// Finds the module by normalized path, domain and processor, or adds it. A hit returns its id,
// true and its stored scan state, and rewrites the domain-relative path only when that path
// differs. A miss inserts the module at scan state 0 and returns the new id, false and 0. The
// processor value goes where FindModuleByPath expects a processor mask.
TPluginModuleLookup TPluginsScanDbComponent::SynchronizeModule(
    const fs::path& modulePath, std::uint32_t arch, std::uint32_t processor,
    const TString& domainId, const std::string& fingerprint, const fs::path& relativePath) {
  const std::string path = NormalUtf8(modulePath);
  const std::string relative = NormalUtf8(relativePath);
  if (std::optional<TFoundModule> found = FindModuleByPath(path, domainId, processor)) {
    // The caller's own form: '/' and '\' count alike, so an unchanged
    // module writes nothing.
    if (relativePath.compare(found->mRelativePath) != 0)
      SetRelativePathInDomain(domainId, found->mModuleId, relative);
    return {found->mModuleId, true, found->mScanState};
  }
  // The module row and its domain row commit together; InsertModule opens its own transaction
  // inside this one.
  filedb::TWriteTransaction transaction(*mOwner);
  const std::uint32_t moduleId =
      InsertModule(std::nullopt, path, relative, arch, processor, domainId, fingerprint);
  transaction.Commit();
  return {moduleId, false, 0};
}

// Reads only the first matching row, which must have four columns: the id from column 0, the
// relative path from column 2 and the scan state from column 3; column 1 is not read. No row gives
// std::nullopt.
std::optional<TPluginsScanDbComponent::TFoundModule>
TPluginsScanDbComponent::FindModuleByPath(const std::string& path, const TString& domainId,
                                          std::uint32_t processorMask) {
  TDbStatementGuard guard(Registered(*mOwner, KFindModuleByPathQuery));
  TDbStatement& statement = *guard.Get();
  statement.BindUtf8(":path", path);
  statement.BindText(":domain_id", domainId);
  statement.BindInt64(":processor_mask", processorMask);
  if (!statement.Step())
    return std::nullopt;
  statement.CheckColumnCount(4);
  TFoundModule found;
  std::int64_t number = 0;
  found.mModuleId = static_cast<std::uint32_t>(statement.GetInt64(0, number));
  TString relative;
  statement.GetText(2, relative);
  found.mRelativePath = fs::path(relative.View());
  found.mScanState = static_cast<std::uint32_t>(statement.GetInt64(3, number));
  return found;
}

// Given a moduleId, the row is inserted under that id; otherwise the database picks one. Every new
// module starts at scan state 0, which GetModulesInArchAndDomain sorts as pending. The module row
// and its domain row are written in one transaction.
std::uint32_t TPluginsScanDbComponent::InsertModule(std::optional<std::uint32_t> moduleId,
                                                    const std::string& path,
                                                    const std::string& relativePath,
                                                    std::uint32_t arch, std::uint32_t processor,
                                                    const TString& domainId,
                                                    const std::string& fingerprint) {
  filedb::TWriteTransaction transaction(*mOwner);
  {
    // The inner scope ends this guard before InsertDomain runs.
    TDbStatementGuard guard(
        Registered(*mOwner, moduleId ? KInsertModuleWithIdStmt : KInsertModuleStmt));
    if (moduleId)
      guard->BindInt64(":module_id", *moduleId);
    guard->BindUtf8(":path", path);
    guard->BindInt64(":arch", arch);
    guard->BindInt64(":scanstate", 0);
    guard->BindUtf8(":fingerprint", fingerprint);
    guard->BindInt64(":processor", processor);
    guard->Exec();
  }
  // Read before InsertDomain adds its row, so the id is the module's and not the domain row's.
  const std::uint32_t id =
      moduleId ? *moduleId : static_cast<std::uint32_t>(mOwner->GetConnection()->LastInsertRowId());
  InsertDomain(domainId, id, relativePath);
  transaction.Commit();
  return id;
}

// Opens no transaction; its one caller here, InsertModule, wraps it together with the module
// insert.
void TPluginsScanDbComponent::InsertDomain(const TString& domainId, std::uint32_t moduleId,
                                           const std::string& relativePath) {
  TDbStatementGuard guard(Registered(*mOwner, KInsertDomainStmt));
  guard->BindText(":id", domainId);
  guard->BindInt64(":module_id", moduleId);
  guard->BindUtf8(":relpath", relativePath);
  guard->Exec();
}

// Changes the path of one module within one domain and opens no transaction of its own.
void TPluginsScanDbComponent::SetRelativePathInDomain(const TString& domainId,
                                                      std::uint32_t moduleId,
                                                      const std::string& relativePath) {
  TDbStatementGuard guard(Registered(*mOwner, KSetRelativePathInDomainStmt));
  guard->BindUtf8(":relpath", relativePath);
  guard->BindInt64(":module_id", moduleId);
  guard->BindText(":id", domainId);
  guard->Exec();
}

// Resets a module for another scan. With discard set, its plug-ins are deleted and an empty list
// comes back; without it, the stored plug-ins are returned. Either way the module gets the new
// fingerprint through KUpdateModuleForRescanStmt, all in one transaction.
std::vector<TPluginData>
TPluginsScanDbComponent::PrepareModuleForRescan(std::uint32_t moduleId,
                                                const std::string& fingerprint, bool discard) {
  filedb::TWriteTransaction transaction(*mOwner);
  std::vector<TPluginData> plugins;
  if (discard) {
    TDbStatementGuard guard(Registered(*mOwner, KRemovePluginsForModuleStmt));
    guard->BindInt64(":module_id", moduleId);
    guard->Exec();
  } else {
    TRefPtr<TDbStatement> statement = Registered(*mOwner, KLoadPluginDataForModuleStmt);
    statement->BindInt64(":module_id", moduleId);
    plugins = SQueryToPluginScanDataVector(std::move(statement));
    // Pending here means state 0 or 4. Example: plug-ins (id 5, state 2), (id 7, state 0) and (id
    // 3, state 4) come back as 3, 7, 5.
    std::sort(plugins.begin(), plugins.end(), [](const TPluginData& a, const TPluginData& b) {
      return PendingFirst(a.mScanState, a.mPluginId, b.mScanState, b.mPluginId,
                          [](std::uint32_t state) { return state == 0 || state == 4; });
    });
  }
  {
    TDbStatementGuard guard(Registered(*mOwner, KUpdateModuleForRescanStmt));
    guard->BindUtf8(":fingerprint", fingerprint);
    guard->BindInt64(":module_id", moduleId);
    guard->Exec();
  }
  transaction.Commit();
  return plugins;
}

// Adds a plug-in row for the module at scan state 0 and returns its id, read from the connection
// before the commit.
std::uint32_t TPluginsScanDbComponent::InsertPluginCandidate(std::uint32_t moduleId,
                                                             const TString& name) {
  filedb::TWriteTransaction transaction(*mOwner);
  {
    TDbStatementGuard guard(Registered(*mOwner, KInsertPluginCandidateStmt));
    guard->BindInt64(":module_id", moduleId);
    guard->BindText(":name", name);
    guard->BindInt64(":scanstate", 0);
    guard->Exec();
  }
  const auto pluginId = static_cast<std::uint32_t>(mOwner->GetConnection()->LastInsertRowId());
  transaction.Commit();
  return pluginId;
}

// Every detail is bound by parameter name, so the order of the Bind calls does not matter.
void TPluginsScanDbComponent::ConfirmPlugin(std::uint32_t pluginId, const TString& deviceIdentifier,
                                            const TString& name, const TString& vendor,
                                            const TString& version, const TString& sdkVersion,
                                            std::uint32_t flags) {
  filedb::TWriteTransaction transaction(*mOwner);
  {
    TDbStatementGuard guard(Registered(*mOwner, KConfirmPluginStmt));
    guard->BindInt64(":plugin_id", pluginId);
    guard->BindText(":name", name);
    guard->BindText(":version", version);
    guard->BindText(":sdkversion", sdkVersion);
    guard->BindText(":vendor", vendor);
    guard->BindText(":devid", deviceIdentifier);
    guard->BindInt64(":flags", flags);
    guard->Exec();
  }
  transaction.Commit();
}

void TPluginsScanDbComponent::SetModuleScanState(std::uint32_t moduleId, std::uint32_t scanState) {
  filedb::TWriteTransaction transaction(*mOwner);
  {
    TDbStatementGuard guard(Registered(*mOwner, KUpdateModuleScanStateStmt));
    guard->BindInt64(":scanstate", scanState);
    guard->BindInt64(":module_id", moduleId);
    guard->Exec();
  }
  transaction.Commit();
}

// Runs five scan-state updates, each limited by processorMask, in one transaction: first retried
// and unconfirmed plug-ins, then retried and unconfirmed modules, then failed modules.
void TPluginsScanDbComponent::AdvanceScanStates(std::uint32_t processorMask) {
  // In this order: a plug-in retried in this call fails only at the next.
  static constexpr const char* kSteps[] = {
      KUpdateRetriedPluginScanStateStmt, KUpdateOneUnconfirmedPluginScanStateStmt,
      KUpdateRetriedModuleScanStateStmt, KUpdateOneUnconfirmedModuleScanStateStmt,
      KUpdateFailedModulesScanStateStmt};
  filedb::TWriteTransaction transaction(*mOwner);
  for (const char* sql : kSteps)
    RunMasked(*mOwner, sql, processorMask);
  transaction.Commit();
}

// An arch of 0 clears every domain, plug-in and module, and ignores processorMask and domainIds.
// Otherwise each listed domain loses its links for this arch and mask, and orphaned modules and
// then orphaned plug-ins are pruned once after the loop. With an empty domainIds list, only the
// pruning runs.
void TPluginsScanDbComponent::RemoveDomain(std::uint32_t arch, std::uint32_t processorMask,
                                           const std::vector<TString>& domainIds) {
  filedb::TWriteTransaction transaction(*mOwner);
  if (arch == 0) {
    Run(*mOwner, KRemoveAllDomainsStmt);
    Run(*mOwner, KRemoveAllPluginsStmt);
    Run(*mOwner, KRemoveAllModulesStmt);
  } else {
    for (const TString& domainId : domainIds) {
      TDbStatementGuard guard(Registered(*mOwner, KRemovePluginDomainsForArchAndDomainStmt));
      guard->BindInt64(":arch", arch);
      guard->BindText(":domain_id", domainId);
      guard->BindInt64(":processor_mask", processorMask);
      guard->Exec();
    }
    Run(*mOwner, KRemoveOrphanedModulesStmt);
    Run(*mOwner, KRemoveOrphanedPluginsStmt);
  }
  transaction.Commit();
}

std::vector<TPluginModuleData>
TPluginsScanDbComponent::GetModulesInArchAndDomain(std::uint32_t arch, std::uint32_t processorMask,
                                                   const TString& domainId) {
  std::vector<TPluginModuleData> modules;
  {
    TDbStatementGuard guard(Registered(*mOwner, KModulesInArchAndDomainQuery));
    TDbStatement& statement = *guard.Get();
    statement.BindInt64(":arch", arch);
    statement.BindText(":domain_id", domainId);
    statement.BindInt64(":processor_mask", processorMask);
    while (statement.Step()) {
      // Seven columns per row; mArch below comes from the argument, not from a column.
      statement.CheckColumnCount(7);
      TPluginModuleData& module = modules.emplace_back();
      std::int64_t number = 0;
      TString text;
      module.mModuleId = static_cast<std::int32_t>(statement.GetInt64(0, number));
      statement.GetText(1, text);
      module.mPath = fs::path(text.View());
      statement.GetText(2, text);
      module.mDomainRelativePath = fs::path(text.View());
      module.mScanState = static_cast<std::uint32_t>(statement.GetInt64(3, number));
      statement.GetText(4, module.mDomainId);
      statement.GetUtf8(5, module.mFingerprint);
      module.mProcessor = static_cast<std::uint32_t>(statement.GetInt64(6, number));
      module.mArch = arch;
    }
  }
  // Only state 0 counts as pending here, unlike the plug-in sort, which also counts state 4.
  // Example: modules (id 2, state 4) and (id 8, state 0) come back as 8, 2.
  std::sort(modules.begin(), modules.end(),
            [](const TPluginModuleData& a, const TPluginModuleData& b) {
              return PendingFirst(a.mScanState, a.mModuleId, b.mScanState, b.mModuleId,
                                  [](std::uint32_t state) { return state == 0; });
            });
  return modules;
}

// Unlinks each module from the domain and prunes orphaned modules and plug-ins after each one, all
// in one transaction; an empty list changes nothing.
void TPluginsScanDbComponent::RemoveModuleFromDomain(const std::vector<std::uint32_t>& moduleIds,
                                                     const TString& domainId) {
  filedb::TWriteTransaction transaction(*mOwner);
  for (const std::uint32_t moduleId : moduleIds) {
    {
      TDbStatementGuard guard(Registered(*mOwner, KRemoveDomainForModuleAndDomainStmt));
      guard->BindInt64(":module_id", moduleId);
      guard->BindText(":domain_id", domainId);
      guard->Exec();
    }
    Run(*mOwner, KRemoveOrphanedModulesStmt);
    Run(*mOwner, KRemoveOrphanedPluginsStmt);
  }
  transaction.Commit();
}

// With arch 0, onlyOk gives an empty list. A processorMask of 0 or 3 takes the unfiltered query
// without binding the mask, and any other mask selects by processor; for example, arch 0 with mask
// 1 binds :processor_mask to 1. A nonzero arch binds both arch and mask and picks the OK-only or
// the full query by onlyOk.
std::vector<TPluginData> TPluginsScanDbComponent::SelectPlugins(std::uint32_t arch,
                                                                std::uint32_t processorMask,
                                                                bool onlyOk) {
  if (arch == 0) {
    // No query knows the OK plug-ins of every architecture.
    if (onlyOk)
      return {};
    if (processorMask == 0 || processorMask == 3)
      return SQueryToPluginScanDataVector(Registered(*mOwner, KSelectAllPluginsQuery));
    TRefPtr<TDbStatement> statement = Registered(*mOwner, KSelectAllPluginsByProcessorQuery);
    statement->BindInt64(":processor_mask", processorMask);
    return SQueryToPluginScanDataVector(std::move(statement));
  }
  TRefPtr<TDbStatement> statement =
      Registered(*mOwner, onlyOk ? KSelectOkPluginsForArchQuery : KSelectAllPluginsForArchQuery);
  statement->BindInt64(":arch", arch);
  statement->BindInt64(":processor_mask", processorMask);
  return SQueryToPluginScanDataVector(std::move(statement));
}

// The flag is stored as 1 or 0.
void TPluginsScanDbComponent::SetPluginEnabled(std::uint32_t pluginId, bool enabled) {
  filedb::TWriteTransaction transaction(*mOwner);
  {
    TDbStatementGuard guard(Registered(*mOwner, KSetPluginEnabledStateStmt));
    guard->BindInt64(":enabled", enabled ? 1 : 0);
    guard->BindInt64(":plugin_id", pluginId);
    guard->Exec();
  }
  transaction.Commit();
}

void TPluginsScanDbComponent::SetDomainEnabled(std::uint32_t arch, std::uint32_t processorMask,
                                               const TString& domainId, bool enabled) {
  filedb::TWriteTransaction transaction(*mOwner);
  {
    TDbStatementGuard guard(Registered(*mOwner, KSetDomainEnabledStmt));
    guard->BindInt64(":enabled", enabled ? 1 : 0);
    guard->BindText(":domain_id", domainId);
    guard->BindInt64(":arch", arch);
    guard->BindInt64(":processor_mask", processorMask);
    guard->Exec();
  }
  transaction.Commit();
}

// Returns one text value per row, in the order the query yields them; no match gives an empty
// vector.
std::vector<TString> TPluginsScanDbComponent::GetDeviceIdsByGlob(std::uint32_t processorMask,
                                                                 const TString& pattern) {
  std::vector<TString> deviceIds;
  TDbStatementGuard guard(Registered(*mOwner, KDeviceIdsByGlobQuery));
  TDbStatement& statement = *guard.Get();
  statement.BindText(":pattern", pattern);
  statement.BindInt64(":processor_mask", processorMask);
  while (statement.Step()) {
    statement.CheckColumnCount(1);
    statement.GetText(0, deviceIds.emplace_back());
  }
  return deviceIds;
}

// Maps the file type to its registry type id before binding. Returns true only when the statement
// changed at least one row, as counted by the connection's Changes after this Exec.
bool TPluginsScanDbComponent::ResetScannerVersionForPreliminaryDeviceIds(std::uint32_t fileType) {
  const std::uint32_t typeId = AFileTypes::Registry().InfoForFileType(fileType).mTypeId;
  TDbStatementGuard guard(Registered(*mOwner, KResetScannerVersionForPreliminaryDeviceIdStmt));
  guard->BindInt64(":file_type", typeId);
  guard->Exec();
  return mOwner->GetConnection()->Changes() > 0;
}
