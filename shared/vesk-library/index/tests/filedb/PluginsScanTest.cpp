// The plug-in scan tables: modules per domain, plug-in candidates and their
// confirmation, the scan-state steps, removal of domains and modules, the
// selections, and the reset of preliminary device ids, on a library whose
// scan tables and plug-in rows are built once per suite through the API.

#include "FileDatabaseFixture.h"
#include "MigrationFixture.h"

#include "quorvan/vesk_library/DeviceId.h"
#include "quorvan/vesk_library/Metadata.h"
#include "quorvan/vesk_library/TFileRecord.h"
#include "quorvan/vesk_library/browser/LFileSystem.h"
#include "quorvan/vesk_library/components/TPluginsScanDbComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = quorvan::filesystem;
using quorvan::vesk_library::Metadata;

// Processor values act as bits of a mask in the queries: the mask 3 reaches modules of both kCpu1
// and kCpu2, as the selection and glob cases check.
constexpr std::uint32_t kArchA = 1;
constexpr std::uint32_t kArchB = 2;
constexpr std::uint32_t kCpu1 = 1;
constexpr std::uint32_t kCpu2 = 2;
// Metadata keys under which AddPreset stores the device type and the device id of each file.
constexpr std::uint32_t kDeviceTypeKey = SFourCharCode("DvTy");
constexpr std::uint32_t kDeviceIdKey = SFourCharCode("DvId");
// File-type numbers of the registry.
constexpr std::uint32_t kWave = 1;
// Only other.aif has this type, so a reset for it has that one file's preliminary id to change.
constexpr std::uint32_t kAiff = 2;

// "name:state" per plug-in, in the order given.
std::vector<std::string> Describe(const std::vector<TPluginData>& plugins) {
  // Keeps the input order so a test can assert the order a query returns, as the rescan test does.
  std::vector<std::string> texts;
  for (const TPluginData& plugin : plugins)
    texts.push_back(plugin.mName.ToUtf8String() + ":" + std::to_string(plugin.mScanState));
  return texts;
}

// Sorted, for selections whose row order the tests don't check.
std::vector<std::string> SortedNames(const std::vector<TPluginData>& plugins) {
  std::vector<std::string> names;
  for (const TPluginData& plugin : plugins)
    names.push_back(plugin.mName.ToUtf8String());
  std::sort(names.begin(), names.end());
  return names;
}

// Each test expects the rows SetUpTestSuite builds, untouched by earlier tests, and
// OpenThroughBrowser works on the test's own copy; the static ids below tie the tests to those
// rows.
class PluginsScanTest : public filedbtest::LibraryFixture<PluginsScanTest> {
protected:
  // Domain D1: module A (arch A, cpu 1) with alpha confirmed and the
  // candidate alpha2; module B (arch B, cpu 2) with beta confirmed.
  // Domain D2, disabled: module C (arch A, cpu 1) with gamma confirmed.
  // Wave files carry preliminary and final device ids, one AIFF file a
  // preliminary one.
  static void SetUpTestSuite() {
    // Built once per suite; the module and plug-in ids it hands out are kept in the static fields
    // below.
    TRefPtr<TFileDatabase> database = PrepareLibrary("plugins-scan", "/db/files.db");
    TPluginsScanDbComponent& scan = database->GetPluginsScan();
    // The arguments are path, architecture, processor, domain, fingerprint and relative path; only
    // the new module's id is kept.
    sModuleA = scan.SynchronizeModule(fs::path("/plug/A.so"), kArchA, kCpu1, TString("D1"), "fa",
                                      fs::path("A.so"))
                   .mModuleId;
    sModuleB = scan.SynchronizeModule(fs::path("/plug/B.so"), kArchB, kCpu2, TString("D1"), "fb",
                                      fs::path("B.so"))
                   .mModuleId;
    sModuleC = scan.SynchronizeModule(fs::path("/other/C.so"), kArchA, kCpu1, TString("D2"), "fc",
                                      fs::path("C.so"))
                   .mModuleId;
    // Inserts a candidate and confirms it with vendor "Vendor", version "1.2", SDK version "3" and
    // flags 7, the values the rescan test reads back from alpha.
    const auto confirmed = [&](std::uint32_t module, const char* name, const char* deviceId) {
      const std::uint32_t id = scan.InsertPluginCandidate(module, TString(name));
      scan.ConfirmPlugin(id, TString(deviceId), TString(name), TString("Vendor"), TString("1.2"),
                         TString("3"), 7);
      return id;
    };
    sAlpha = confirmed(sModuleA, "alpha", "device:vst:alpha");
    // Left unconfirmed, so it keeps state 0 while confirmed plug-ins show state 1, as PluginStates
    // reads them.
    sAlpha2 = scan.InsertPluginCandidate(sModuleA, TString("alpha2"));
    confirmed(sModuleB, "beta", "device:vst:beta");
    confirmed(sModuleC, "gamma", "device:au:gamma");
    // Only module A gets state 1, which SynchronizeModule reports back later; modules B and C stay
    // at 0, which keeps beta out of every only-OK selection.
    scan.SetModuleScanState(sModuleA, 1);
    // Disabling D2 for arch A and cpu 1 keeps gamma out of the selections until a test enables it
    // again.
    scan.SetDomainEnabled(kArchA, kCpu1, TString("D2"), false);

    // The reset tests expect only the first three ids to count as preliminary; "q?prefix" and
    // "qpre" keep their scanner version.
    int number = 0;
    for (const char* deviceId :
         {"device:undefined:u1", "device:vst:q?pre", "device:vst:q?x=1&pre&y",
          "device:vst:q?prefix", "device:vst:qpre"})
      AddPreset(*database, "/lib/preset" + std::to_string(++number) + ".wav", deviceId);
    // The one AIFF file, so a reset by file type can be told apart from the wave files.
    AddPreset(*database, "/lib/other.aif", "device:undefined:u2");
    database->Close();
  }

  // A file below the tree whose metadata names the device \p deviceId.
  static void AddPreset(TFileDatabase& database, const std::string& relative,
                        const std::string& deviceId) {
    // Parent folders are made first so nested paths such as "/presets/Synth?pre/Lead.wav" can be
    // written.
    std::filesystem::create_directories(std::filesystem::path(Root() + relative).parent_path());
    std::ofstream(Root() + relative) << "RIFF data";
    Metadata metadata;
    metadata.mVersion = 1;
    metadata.setValue<std::string>(kDeviceTypeKey, "Instrument");
    metadata.setValue<std::string>(kDeviceIdKey, deviceId);
    // ASSERT_* needs a function returning void, so AddPreset returns nothing; a result below 1 is
    // recorded as a fatal failure.
    ASSERT_GE(database.AddOrUpdateFileForPath(Path(relative), metadata), 1u);
  }
  // This test's copy opened again through the browser, which keeps it.
  TRefPtr<LFileSystem> OpenThroughBrowser() {
    // The fixture's handle is closed before the browser opens the same file, and mDatabase is then
    // pointed at the browser's database so later checks in the test read what the browser writes.
    CloseDatabase();
    TRefPtr<LFileSystem> fileSystem(new LFileSystem());
    fileSystem->OpenDatabase(fs::path(File()), TFileDatabase::kOptionWritable, 100, 20);
    mDatabase = TRefPtr<TFileDatabase>(fileSystem->GetDatabase());
    return fileSystem;
  }

  TPluginsScanDbComponent& Scan() { return Db().GetPluginsScan(); }
  // Counts rows changed on the connection since it opened; comparing two readings shows whether a
  // call wrote anything.
  int TotalChanges() { return sqlite3_total_changes(Db().GetConnection()->GetConnection()); }
  // "name:state" of every plug-in, by id.
  std::vector<std::string> PluginStates() {
    // Ordered by id, so rows come out in insertion order.
    return OwnRows("SELECT name || ':' || scanstate FROM plugins ORDER BY plugin_id");
  }
  std::string ModuleState(std::uint32_t moduleId) {
    const std::vector<std::string> rows =
        OwnRows("SELECT scanstate || '|' || fingerprint FROM plugin_modules WHERE module_id = " +
                std::to_string(moduleId));
    // "none" once the module row is gone, which the removal tests check for.
    return rows.empty() ? "none" : rows.front();
  }
  // Architecture 0 clears all scan tables whatever the domain list holds, as the last steps of
  // RemoveDomainAndModules and SlotsForwardToTheComponent show.
  void EmptyScanTables() { Scan().RemoveDomain(0, 0, {}); }

  // Zero until SetUpTestSuite fills them; inline static lets them be defined inside the class.
  inline static std::uint32_t sModuleA = 0;
  inline static std::uint32_t sModuleB = 0;
  inline static std::uint32_t sModuleC = 0;
  inline static std::uint32_t sAlpha = 0;
  inline static std::uint32_t sAlpha2 = 0;
};

// Looks up each statement text in the database; streaming sql names the one that is missing on
// failure.
TEST_F(PluginsScanTest, EveryStatementIsRegistered) {
  for (const char* sql : {KConfirmPluginStmt,
                          KDeviceIdsByGlobQuery,
                          KFindModuleByPathQuery,
                          KInsertDomainStmt,
                          KInsertModuleStmt,
                          KInsertModuleWithIdStmt,
                          KInsertPluginCandidateStmt,
                          KInsertPluginStmt,
                          KLoadPluginDataForModuleStmt,
                          KModulesInArchAndDomainQuery,
                          KRemoveAllPluginsStmt,
                          KRemoveDomainForModuleAndDomainStmt,
                          KRemoveOrphanedModulesStmt,
                          KRemoveOrphanedPluginsStmt,
                          KRemovePluginDomainsForArchAndDomainStmt,
                          KRemovePluginsForModuleStmt,
                          KResetScannerVersionForPreliminaryDeviceIdStmt,
                          KSelectAllPluginsForArchQuery,
                          KSelectAllPluginsQuery,
                          KSelectAllPluginsByProcessorQuery,
                          KSelectOkPluginsForArchQuery,
                          KSetDomainEnabledStmt,
                          KSetPluginEnabledStateStmt,
                          KSetRelativePathInDomainStmt,
                          KUpdateFailedModulesScanStateStmt,
                          KUpdateModuleForRescanStmt,
                          KUpdateModuleScanStateStmt,
                          KUpdateOneUnconfirmedModuleScanStateStmt,
                          KUpdateOneUnconfirmedPluginScanStateStmt,
                          KUpdateRetriedModuleScanStateStmt,
                          KUpdateRetriedPluginScanStateStmt,
                          KRemoveAllDomainsStmt,
                          KRemoveAllModulesStmt})
    EXPECT_NE(Db().FindStatement(sql), nullptr) << sql;
}

TEST_F(PluginsScanTest, SynchronizeModuleFindsUpdatesOrMakesModules) {
  // Stored in normal form; found again with the state written since.
  EXPECT_EQ(OwnRows("SELECT path, relpath, arch, processor, enabled FROM plugin_modules"
                    " JOIN plugin_domains USING (module_id) WHERE module_id = " +
                    std::to_string(sModuleA)),
            std::vector<std::string>{"/plug/A.so|A.so|1|1|1"});
  // Taken before the lookups so the test can show they write nothing.
  const int before = TotalChanges();
  // The second path holds "x/.." and reaches the same module; neither the other architecture nor
  // the fingerprint "other" stops the match or gets stored, since the changes count and the
  // fingerprint "fa" stay as they were.
  for (const char* path : {"/plug/A.so", "/plug/x/../A.so"}) {
    const TPluginModuleLookup again = Scan().SynchronizeModule(
        fs::path(path), kArchB, kCpu1, TString("D1"), "other", fs::path("A.so"));
    EXPECT_EQ(again.mModuleId, sModuleA) << path;
    EXPECT_TRUE(again.mExisted);
    // State 1 is the value SetUpTestSuite set on module A.
    EXPECT_EQ(again.mScanState, 1u);
  }
  EXPECT_EQ(TotalChanges(), before) << "an unchanged module writes nothing";
  EXPECT_EQ(ModuleState(sModuleA), "1|fa");

  // '/' and '\' alike: no rewrite; a different relative path is stored.
  Scan().SynchronizeModule(fs::path("/plug/C.so"), kArchA, kCpu1, TString("D1"), "fc",
                           fs::path("Sub/C.so"));
  const int withSub = TotalChanges();
  Scan().SynchronizeModule(fs::path("/plug/C.so"), kArchA, kCpu1, TString("D1"), "fc",
                           fs::path(u"Sub\\C.so"));
  EXPECT_EQ(TotalChanges(), withSub);
  Scan().SynchronizeModule(fs::path("/plug/A.so"), kArchA, kCpu1, TString("D1"), "fa",
                           fs::path("Moved/A.so"));
  EXPECT_EQ(
      OwnRows("SELECT relpath FROM plugin_domains WHERE module_id = " + std::to_string(sModuleA)),
      std::vector<std::string>{"Moved/A.so"});

  // Another domain, or a processor outside the stored mask: a new module.
  for (const auto& [domain, processor] : {std::pair{"D3", kCpu1}, std::pair{"D1", kCpu2}}) {
    const TPluginModuleLookup made = Scan().SynchronizeModule(
        fs::path("/plug/A.so"), kArchA, processor, TString(domain), "fa", fs::path("A.so"));
    EXPECT_FALSE(made.mExisted) << domain;
    EXPECT_GT(made.mModuleId, sModuleC);
    EXPECT_EQ(made.mScanState, 0u);
  }
}

TEST_F(PluginsScanTest, AdvanceScanStatesRetriesThenFails) {
  // Emptied first, so the plug-in states listed below belong only to this test's modules.
  EmptyScanTables();
  // Every module here is in domain D with fingerprint "f", arch A and cpu 1.
  const auto module = [&](const char* path) {
    return Scan()
        .SynchronizeModule(fs::path(path), kArchA, kCpu1, TString("D"), "f", fs::path("x"))
        .mModuleId;
  };
  // Two candidates, nobody confirming: one retry per call, failure at the
  // next; the module fails once no plug-in is left in 0 or 1.
  const std::uint32_t both = module("/m/both.so");
  Scan().InsertPluginCandidate(both, TString("A"));
  Scan().InsertPluginCandidate(both, TString("B"));
  struct Step {
    std::vector<std::string> plugins;
    const char* moduleState;
  };
  // Traced: the first call moves A from 0 to 4 and leaves B at 0. The second moves A to 2 and B to
  // 4, and the module fails (2) because no plug-in is left in 0 or 1. The third moves B to 2.
  const Step steps[] = {{{"A:4", "B:0"}, "0|f"}, {{"A:2", "B:4"}, "2|f"}, {{"A:2", "B:2"}, "2|f"}};
  for (const Step& step : steps) {
    // The argument is the processor mask; modules outside it are not advanced.
    Scan().AdvanceScanStates(kCpu1);
    EXPECT_EQ(PluginStates(), step.plugins);
    EXPECT_EQ(ModuleState(both), step.moduleState);
  }

  // A module without plug-ins: retried, then failed. Another mask: nothing.
  EmptyScanTables();
  const std::uint32_t empty = module("/m/empty.so");
  // Mask kCpu2 misses the module of cpu 1, so it stays at 0.
  Scan().AdvanceScanStates(kCpu2);
  EXPECT_EQ(ModuleState(empty), "0|f");
  Scan().AdvanceScanStates(kCpu1);
  EXPECT_EQ(ModuleState(empty), "4|f");
  Scan().AdvanceScanStates(kCpu1);
  EXPECT_EQ(ModuleState(empty), "2|f");

  // One confirmed plug-in keeps the module.
  EmptyScanTables();
  const std::uint32_t kept = module("/m/kept.so");
  // A is confirmed (1) and B only a candidate; after two calls B reaches 2 while the module stays
  // at 0, because A is still in state 1.
  Scan().ConfirmPlugin(Scan().InsertPluginCandidate(kept, TString("A")), TString("device:a"),
                       TString("A"), TString("V"), TString("1"), TString("2"), 0);
  Scan().InsertPluginCandidate(kept, TString("B"));
  Scan().AdvanceScanStates(kCpu1);
  Scan().AdvanceScanStates(kCpu1);
  EXPECT_EQ(PluginStates(), (std::vector<std::string>{"A:1", "B:2"}));
  EXPECT_EQ(ModuleState(kept), "0|f");
}

TEST_F(PluginsScanTest, PrepareModuleForRescanKeepsOrDiscardsPlugins) {
  // alpha2 retried, alpha3 unconfirmed, alpha OK: pending first, by id.
  Scan().AdvanceScanStates(kCpu1);
  Scan().InsertPluginCandidate(sModuleA, TString("alpha3"));
  // With false, all three plug-ins are kept; the module goes back to state 0 with the new
  // fingerprint.
  const std::vector<TPluginData> kept = Scan().PrepareModuleForRescan(sModuleA, "new", false);
  EXPECT_EQ(Describe(kept), (std::vector<std::string>{"alpha2:4", "alpha3:0", "alpha:1"}));
  EXPECT_EQ(OwnRows("SELECT count(*) FROM plugins WHERE module_id = " + std::to_string(sModuleA)),
            std::vector<std::string>{"3"});
  EXPECT_EQ(ModuleState(sModuleA), "0|new");
  // alpha comes last because it is the only confirmed one, and its id matches the one
  // SetUpTestSuite kept.
  const TPluginData& alpha = kept.back();
  EXPECT_EQ(alpha.mPluginId, static_cast<std::int32_t>(sAlpha));
  EXPECT_EQ(alpha.mModulePath.string(), "/plug/A.so");
  EXPECT_EQ(alpha.mDomainRelativePath.string(), "A.so");
  EXPECT_EQ(alpha.mDomainId, TString("D1"));
  EXPECT_EQ(alpha.mDeviceIdentifier, TString("device:vst:alpha"));
  EXPECT_EQ(alpha.mVendor, TString("Vendor"));
  EXPECT_EQ(alpha.mVersion, TString("1.2"));
  EXPECT_EQ(alpha.mSdkVersion, TString("3"));
  EXPECT_EQ(alpha.mFlags, 7u);
  EXPECT_EQ(alpha.mProcessor, kCpu1);
  // No plug-in has been enabled yet in this test.
  EXPECT_FALSE(alpha.mEnabled);

  Scan().SetModuleScanState(sModuleA, 2);
  // With true, the module's plug-ins are deleted and nothing is returned; beta and gamma of the
  // other modules remain, hence the total of 2.
  EXPECT_TRUE(Scan().PrepareModuleForRescan(sModuleA, "newer", true).empty());
  EXPECT_EQ(OwnRows("SELECT count(*) FROM plugins WHERE module_id = " + std::to_string(sModuleA)),
            std::vector<std::string>{"0"});
  EXPECT_EQ(ModuleState(sModuleA), "0|newer");
  EXPECT_EQ(OwnRows("SELECT count(*) FROM plugins"), std::vector<std::string>{"2"});
}

TEST_F(PluginsScanTest, RemoveDomainAndModules) {
  // Reads "domains|modules|plugins" in one row.
  const auto counts = [&] {
    return OwnRows(
               "SELECT (SELECT count(*) FROM plugin_domains) || '|' ||"
               " (SELECT count(*) FROM plugin_modules) || '|' || (SELECT count(*) FROM plugins)")
        .front();
  };
  // An orphan module and an orphan plug-in, as older libraries may hold.
  ASSERT_EQ(OwnExec("INSERT INTO plugin_modules (module_id, path) VALUES (900, '/gone.so');"
                    "INSERT INTO plugins (module_id, name) VALUES (901, 'lost')"),
            SQLITE_OK);
  EXPECT_EQ(counts(), "3|4|5");
  // An empty module list removes not even the orphans.
  Scan().RemoveModuleFromDomain({}, TString("D1"));
  EXPECT_EQ(counts(), "3|4|5") << "an empty list runs nothing";
  // An empty domain list removes both orphans and nothing else.
  Scan().RemoveDomain(kArchA, kCpu1, {});
  EXPECT_EQ(counts(), "3|3|4") << "an empty list removes only orphans";

  // D1 of arch A and cpu 1 is module A; module B (arch B) stays.
  Scan().RemoveDomain(kArchA, kCpu2, {TString("D1")});
  EXPECT_EQ(counts(), "3|3|4");
  // Removes module A's domain, module and both plug-ins (alpha, alpha2); the unknown D9 is ignored
  // and module B of arch B stays.
  Scan().RemoveDomain(kArchA, kCpu1, {TString("D1"), TString("D9")});
  EXPECT_EQ(counts(), "2|2|2");
  EXPECT_EQ(ModuleState(sModuleA), "none");

  // Module B is not in D2 and stays; C goes with gamma.
  Scan().RemoveModuleFromDomain({sModuleC, sModuleB}, TString("D2"));
  EXPECT_EQ(counts(), "1|1|1");
  EXPECT_EQ(ModuleState(sModuleC), "none");

  // Architecture 0 empties every table, whatever the domain name.
  Scan().RemoveDomain(0, kCpu2, {TString("D9")});
  EXPECT_EQ(counts(), "0|0|0");
}

TEST_F(PluginsScanTest, GetModulesInArchAndDomainUnconfirmedFirst) {
  // Processor 3 includes the bit of kCpu1, so this module answers the cpu 1 query below.
  const std::uint32_t fresh = Scan()
                                  .SynchronizeModule(fs::path("/plug/Z.so"), kArchA, 3,
                                                     TString("D1"), "fz", fs::path("Sub/Z.so"))
                                  .mModuleId;
  const std::vector<TPluginModuleData> modules =
      Scan().GetModulesInArchAndDomain(kArchA, kCpu1, TString("D1"));
  ASSERT_EQ(modules.size(), 2u);
  // The unconfirmed module (state 0) comes before module A (state 1).
  EXPECT_EQ(modules[0].mModuleId, static_cast<std::int32_t>(fresh));
  EXPECT_EQ(modules[0].mScanState, 0u);
  EXPECT_EQ(modules[0].mDomainRelativePath.string(), "Sub/Z.so");
  EXPECT_EQ(modules[0].mProcessor, 3u);
  EXPECT_EQ(modules[1].mModuleId, static_cast<std::int32_t>(sModuleA));
  EXPECT_EQ(modules[1].mScanState, 1u);
  EXPECT_EQ(modules[1].mPath.string(), "/plug/A.so");
  EXPECT_EQ(modules[1].mFingerprint, "fa");
  EXPECT_EQ(modules[1].mDomainId, TString("D1"));
  EXPECT_EQ(modules[1].mArch, kArchA);

  EXPECT_TRUE(Scan().GetModulesInArchAndDomain(kArchB, kCpu1, TString("D1")).empty());
  // Unlike SelectPlugins, architecture 0 matches no module here.
  EXPECT_EQ(Scan().GetModulesInArchAndDomain(0, kCpu1, TString("D1")).size(), 0u);
}

TEST_F(PluginsScanTest, SelectPluginsByArchMaskAndState) {
  struct Case {
    std::uint32_t arch;
    std::uint32_t mask;
    bool onlyOk;
    std::vector<std::string> names;
  };
  // Arch 0 reaches every architecture and mask 0 every processor. gamma is absent while D2 is
  // disabled, alpha2 is dropped by onlyOk as unconfirmed, and beta by onlyOk because module B is
  // at state 0.
  const Case cases[] = {
      {0, 0, false, {"alpha", "alpha2", "beta"}},
      {0, 3, false, {"alpha", "alpha2", "beta"}},
      {0, kCpu2, false, {"beta"}},
      {kArchA, kCpu1, false, {"alpha", "alpha2"}},
      {kArchA, kCpu1, true, {"alpha"}},
      {kArchA, kCpu2, false, {}},
      {kArchB, kCpu2, true, {}}, // the module is not OK
      {0, 0, true, {}},          // no query for every architecture
  };
  for (const Case& c : cases)
    EXPECT_EQ(SortedNames(Scan().SelectPlugins(c.arch, c.mask, c.onlyOk)), c.names)
        << c.arch << " " << c.mask << " " << c.onlyOk;

  // The disabled domain D2 comes back when enabled, for its arch only.
  Scan().SetDomainEnabled(kArchB, kCpu1, TString("D2"), true);
  EXPECT_EQ(SortedNames(Scan().SelectPlugins(kArchA, kCpu1, false)),
            (std::vector<std::string>{"alpha", "alpha2"}));
  Scan().SetDomainEnabled(kArchA, kCpu1, TString("D2"), true);
  EXPECT_EQ(SortedNames(Scan().SelectPlugins(kArchA, kCpu1, false)),
            (std::vector<std::string>{"alpha", "alpha2", "gamma"}));

  // The last call per plug-in wins, so alpha ends disabled and alpha2 enabled.
  Scan().SetPluginEnabled(sAlpha2, true);
  Scan().SetPluginEnabled(sAlpha, true);
  Scan().SetPluginEnabled(sAlpha, false);
  EXPECT_EQ(OwnRows("SELECT name FROM plugins WHERE enabled = 1"),
            std::vector<std::string>{"alpha2"});
}

TEST_F(PluginsScanTest, DeviceIdsByGlobBindThePattern) {
  struct Case {
    const char* pattern;
    std::uint32_t mask;
    std::vector<std::string> ids;
  };
  // Mask 3 reaches both processors; alpha2 has no device id and never appears. gamma is found
  // though D2 is disabled, so domain state doesn't filter here. Mask 0 matches nothing, and so do
  // an unclosed "[", an empty pattern, and patterns with quotes and SQL text.
  const Case cases[] = {
      {"device:vst:*", 3, {"device:vst:alpha", "device:vst:beta"}},
      {"device:vst:*", kCpu2, {"device:vst:beta"}},
      {"*[ag]amma", kCpu1, {"device:au:gamma"}},
      {"*", 0, {}},
      {"' OR 1=1 --", 3, {}},
      {"*'; DELETE FROM plugins; --", 3, {}},
      {"[", 3, {}},
      {"", 3, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> ids;
    for (const TString& id : Scan().GetDeviceIdsByGlob(c.mask, TString::FromUtf8(c.pattern)))
      ids.push_back(id.ToUtf8String());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, c.ids) << c.pattern;
  }
  // The plug-in count still being 4 shows the quoted patterns were bound as values and ran no
  // statement of their own.
  EXPECT_EQ(OwnRows("SELECT count(*) FROM plugins"), std::vector<std::string>{"4"});
}

TEST_F(PluginsScanTest, ResetScannerVersionOnlyForPreliminaryIds) {
  // Every device file starts at version 5, so a reset shows up as version 0.
  ASSERT_EQ(OwnExec("UPDATE files SET scanner_version = 5 WHERE device_id LIKE 'device:%'"),
            SQLITE_OK);
  // Of the five wave files, only the undefined id and the two whose query holds "pre" as its own
  // item are reset.
  EXPECT_TRUE(Scan().ResetScannerVersionForPreliminaryDeviceIds(kWave));
  EXPECT_EQ(OwnRows("SELECT device_id FROM files WHERE scanner_version = 0"
                    "   AND device_id LIKE 'device:%' ORDER BY device_id"),
            (std::vector<std::string>{"device:undefined:u1", "device:vst:q?pre",
                                      "device:vst:q?x=1&pre&y"}));

  ASSERT_EQ(OwnExec("DELETE FROM files WHERE scanner_version = 0 AND device_id LIKE 'device:%'"),
            SQLITE_OK);
  // Once those rows are gone there is nothing left to reset, so the call returns false; the
  // unknown type 99 likewise.
  EXPECT_FALSE(Scan().ResetScannerVersionForPreliminaryDeviceIds(kWave));
  EXPECT_FALSE(Scan().ResetScannerVersionForPreliminaryDeviceIds(99));
  // The three untouched rows are "q?prefix", "qpre" and the AIFF file.
  EXPECT_EQ(OwnRows("SELECT count(*) FROM files WHERE scanner_version = 5"),
            std::vector<std::string>{"3"});
  // The AIFF file's undefined id is still at 5, so this reset changes a row and returns true.
  EXPECT_TRUE(Scan().ResetScannerVersionForPreliminaryDeviceIds(kAiff));
}

// A patch file and a plug-in whose names hold "?pre" are no preliminary
// devices: the reset, run through the browser, keeps their versions, and it
// reads every identifier as the identifier reader does.
TEST_F(PluginsScanTest, ResetAgreesWithTheIdentifierReader) {
  // The plug-in and presets added below go through the browser's connection.
  const TRefPtr<LFileSystem> fileSystem = OpenThroughBrowser();
  IFileSystemPlugins& plugins = *fileSystem;

  namespace vl = quorvan::vesk_library;
  // A device id built by the library for a plug-in whose names contain "?pre".
  const std::string synth(
      vl::DeviceId("vst", "Synth?pre", vl::DeviceType::instrument, "Synth?pre", std::nullopt)
          .str());
  const std::uint32_t plugin = plugins.InsertPluginCandidate(sModuleA, TString("Synth?pre"));
  plugins.ConfirmPlugin(plugin, TString::FromUtf8(synth), TString("Synth?pre"), TString("V"),
                        TString("1"), TString("2"), 0);
  // A patch file whose own name holds "?pre", given the id the library derives from its path.
  AddPreset(
      Db(), "/patches/x?pre.wav",
      std::string(
          vl::deviceIdForPatchPath(Path("/patches/x?pre.wav"), vl::DeviceType::instrument).str()));
  AddPreset(Db(), "/presets/Synth?pre/Lead.wav", synth);
  ASSERT_EQ(OwnExec("UPDATE files SET scanner_version = 5 WHERE device_id LIKE 'device:%'"),
            SQLITE_OK);

  EXPECT_TRUE(plugins.ResetScannerVersionForPreliminaryDeviceIds(kWave));
  // The subquery picks the file type of the "qpre" row, that is the wave files, including the two
  // added here.
  for (const std::string& row :
       OwnRows("SELECT device_id || char(9) || scanner_version FROM files"
               " WHERE device_id LIKE 'device:%' AND file_type ="
               "       (SELECT file_type FROM files WHERE device_id = 'device:vst:qpre')")) {
    // Each row is the id and the version joined by a tab (char(9)).
    const std::string id = row.substr(0, row.find('\t'));
    const bool reset = row.substr(row.find('\t') + 1) == "0";
    const std::optional<vl::ParsedUri> uri = vl::parseDeviceId(id);
    ASSERT_TRUE(uri) << id;
    // A row must be reset exactly when the id is undefined or the library's parser calls it
    // preliminary.
    EXPECT_EQ(reset, id.starts_with("device:undefined:") || vl::isPreliminaryDeviceId(*uri)) << id;
  }
  // Still only the three preliminary wave ids of the suite setup; the two files added here keep
  // version 5.
  EXPECT_EQ(OwnRows("SELECT count(*) FROM files WHERE scanner_version = 0"
                    "   AND device_id LIKE 'device:%'"),
            std::vector<std::string>{"3"});
}

TEST_F(PluginsScanTest, SlotsWithoutDatabaseAnswerDefaults) {
  // No database is opened, so every slot answers with an empty or zero result.
  TRefPtr<LFileSystem> fileSystem(new LFileSystem());
  IFileSystemPlugins& plugins = *fileSystem;
  const TPluginModuleLookup lookup = plugins.SynchronizeModule(
      fs::path("/plug/A.so"), kArchA, kCpu1, TString("D1"), "fa", fs::path("A.so"));
  EXPECT_EQ(lookup.mModuleId, 0u);
  EXPECT_FALSE(lookup.mExisted);
  EXPECT_EQ(lookup.mScanState, 0u);
  EXPECT_TRUE(plugins.PrepareModuleForRescan(1, "f", false).empty());
  EXPECT_EQ(plugins.InsertPluginCandidate(1, TString("x")), 0u);
  EXPECT_TRUE(plugins.GetModulesInArchAndDomain(kArchA, kCpu1, TString("D1")).empty());
  EXPECT_TRUE(plugins.SelectPlugins(0, 0, false).empty());
  EXPECT_TRUE(plugins.GetDeviceIdsByGlob(3, TString("*")).empty());
  EXPECT_FALSE(plugins.ResetScannerVersionForPreliminaryDeviceIds(1));
  // Slots returning nothing must not throw without a database.
  EXPECT_NO_THROW(
      plugins.ConfirmPlugin(1, TString(), TString(), TString(), TString(), TString(), 0));
  EXPECT_NO_THROW(plugins.ConfirmModule(1));
  EXPECT_NO_THROW(plugins.SetModuleScanState(1, 2));
  EXPECT_NO_THROW(plugins.AdvanceScanStates(3));
  EXPECT_NO_THROW(plugins.RemoveDomain(0, 0, {}));
  EXPECT_NO_THROW(plugins.RemoveModuleFromDomain({1}, TString("D1")));
  EXPECT_NO_THROW(plugins.SetPluginEnabled(1, true));
  EXPECT_NO_THROW(plugins.SetDomainEnabled(kArchA, kCpu1, TString("D1"), false));
}

TEST_F(PluginsScanTest, SlotsForwardToTheComponent) {
  const TRefPtr<LFileSystem> fileSystem = OpenThroughBrowser();
  IFileSystemPlugins& plugins = *fileSystem;

  // A new module in D1 for arch B and cpu 2, next to module B.
  const TPluginModuleLookup made = plugins.SynchronizeModule(fs::path("/plug/N.so"), kArchB, kCpu2,
                                                             TString("D1"), "fn", fs::path("N.so"));
  EXPECT_FALSE(made.mExisted);
  const std::uint32_t plugin = plugins.InsertPluginCandidate(made.mModuleId, TString("nu"));
  EXPECT_NE(plugin, 0u);
  plugins.ConfirmPlugin(plugin, TString("device:vst:nu"), TString("nu"), TString("V"), TString("1"),
                        TString("2"), 0);
  // Confirming the module makes its plug-in pass the only-OK selection; state 2 below removes it
  // again.
  plugins.ConfirmModule(made.mModuleId);
  EXPECT_EQ(SortedNames(plugins.SelectPlugins(kArchB, kCpu2, true)),
            (std::vector<std::string>{"nu"}));
  plugins.SetModuleScanState(made.mModuleId, 2);
  EXPECT_TRUE(plugins.SelectPlugins(kArchB, kCpu2, true).empty());
  // Module B and the new module share arch B, cpu 2 and D1.
  EXPECT_EQ(plugins.GetModulesInArchAndDomain(kArchB, kCpu2, TString("D1")).size(), 2u);
  EXPECT_EQ(plugins.GetDeviceIdsByGlob(kCpu2, TString("*:nu")).size(), 1u);
  plugins.SetPluginEnabled(plugin, true);
  plugins.SetDomainEnabled(kArchB, kCpu2, TString("D1"), false);
  // With D1 disabled for arch B and cpu 2, the selection is empty even without onlyOk.
  EXPECT_TRUE(plugins.SelectPlugins(kArchB, kCpu2, false).empty());
  plugins.AdvanceScanStates(3);
  // Module A keeps its confirmed plug-in, so advancing with mask 3 leaves it at 1 and fingerprint
  // "fa".
  EXPECT_EQ(ModuleState(sModuleA), "1|fa");
  EXPECT_EQ(plugins.PrepareModuleForRescan(made.mModuleId, "again", false).size(), 1u);
  plugins.RemoveModuleFromDomain({made.mModuleId}, TString("D1"));
  EXPECT_EQ(ModuleState(made.mModuleId), "none");
  // The suite's preliminary wave ids are still at version 0, so the call returns true.
  EXPECT_TRUE(plugins.ResetScannerVersionForPreliminaryDeviceIds(kWave));
  plugins.RemoveDomain(0, 0, {});
  EXPECT_EQ(OwnRows("SELECT count(*) FROM plugin_modules"), std::vector<std::string>{"0"});
}

// A migrated library keeps another column order in two of the tables.
TEST_F(PluginsScanTest, MigratedTablesTakeTheSameRows) {
  CloseDatabase();
  // Replaces this test's file with a library of version 19, then opens it through the browser.
  migrationtest::WriteFixtureAtVersion(File(), 19);
  TRefPtr<LFileSystem> fileSystem(new LFileSystem());
  fileSystem->OpenDatabase(fs::path(File()), TFileDatabase::kOptionWritable, 100, 20);
  mDatabase = TRefPtr<TFileDatabase>(fileSystem->GetDatabase());
  ASSERT_TRUE(mDatabase);
  // The migrated table keeps relpath after enabled, unlike the newer layout, so columns are only
  // compared by name.
  ASSERT_EQ(OwnRows("SELECT group_concat(name) FROM pragma_table_info('plugin_domains')"),
            std::vector<std::string>{"id,module_id,enabled,relpath"});
  IFileSystemPlugins& plugins = *fileSystem;

  const std::uint32_t module = plugins
                                   .SynchronizeModule(fs::path("/plug/M.so"), kArchA, kCpu2,
                                                      TString("D"), "fm", fs::path("Sub/M.so"))
                                   .mModuleId;
  plugins.ConfirmPlugin(plugins.InsertPluginCandidate(module, TString("mu")), TString("device:mu"),
                        TString("mu"), TString("V"), TString("1"), TString("2"), 4);
  EXPECT_EQ(
      OwnRows("SELECT m.path, m.arch, m.processor, m.scanstate, m.fingerprint, d.relpath,"
              " d.enabled FROM plugin_modules AS m JOIN plugin_domains AS d USING (module_id)"),
      std::vector<std::string>{"/plug/M.so|1|2|0|fm|Sub/M.so|1"});
  const std::vector<TPluginData> selected = plugins.SelectPlugins(kArchA, kCpu2, false);
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(selected[0].mDomainRelativePath.string(), "Sub/M.so");
  EXPECT_EQ(selected[0].mDeviceIdentifier, TString("device:mu"));
  EXPECT_EQ(selected[0].mFlags, 4u);
  // The plug-in's state 1 is what ConfirmPlugin leaves; the module itself is still at 0.
  EXPECT_EQ(selected[0].mScanState, 1u);
  const std::vector<TPluginModuleData> modules =
      plugins.GetModulesInArchAndDomain(kArchA, kCpu2, TString("D"));
  ASSERT_EQ(modules.size(), 1u);
  EXPECT_EQ(modules[0].mFingerprint, "fm");
  EXPECT_EQ(modules[0].mProcessor, kCpu2);
}

} // namespace
