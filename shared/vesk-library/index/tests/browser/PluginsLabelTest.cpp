// The plug-in label: enabled plug-ins by filter and term, the presets of a
// plug-in, keeping the plug-in rows in step with the installed plug-ins and
// removing them, on a library built once per suite through the database's
// writers.

#include "filedb/FileDatabaseFixture.h"

#include "quorvan/vesk_library/Metadata.h"
#include "quorvan/vesk_library/browser/LFileSystem.h"
#include "quorvan/vesk_library/components/TFileDbMetadata.h"
#include "quorvan/vesk_library/components/TPluginsLabelDbComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = quorvan::filesystem;
using quorvan::vesk_library::Metadata;
using TNames = std::vector<std::string>;

constexpr std::uint32_t kDeviceIdKey = SFourCharCode("DvId");

TPluginInfo Plugin(const char* name, const char* devicePath, const char* deviceId) {
  return {TString(name), TString(devicePath), TString(deviceId), TString("Maker")};
}

const TPluginInfo kPad = Plugin("Pad", "Synths::Soft", "device:vst3:instr:pad");
const TPluginInfo kEcho = Plugin("Echo", "Effects", "device:vst3:audiofx:echo");
const TPluginInfo kArp = Plugin("Arp", "Midi", "device:vst3:midifx:arp");
const std::vector<TPluginInfo> kInstalled = {kPad, kEcho, kArp};

// The library (below the suite's tree):
//   Presets  place kind 0: Warm Pad, Soft Keys (presets of Pad), Echo Room
//            (of Echo), Ghost Pad (of Pad, hidden from browsing)
//   Stray    place kind 3: Stray Pad (of Pad; not a library place)
//   plug-ins Pad, Echo, Arp added by a first sync; Loose has no device path.
class PluginsLabelTest : public filedbtest::LibraryFixture<PluginsLabelTest> {
protected:
  // Builds the suite's library once. Presets are added first, then the folders that hold them are
  // made library places, Ghost Pad is hidden, and a first sync creates the plug-in rows. Loose is
  // added last, and the database is closed before a raw connection edits the file.
  static void SetUpTestSuite() {
    TRefPtr<TFileDatabase> database = PrepareLibrary("plugins-label", "/db/files.db");
    const std::string root = Root();
    // Makes the preset on disk and writes it with file type 'vst3' and the given device id under
    // kDeviceIdKey. An id below 1 fails the suite setup; the id is returned so that Ghost Pad can
    // be flagged later.
    const auto addPreset = [&](const std::string& relative, const char* deviceId) {
      MakeOnDisk(relative, false);
      Metadata metadata;
      metadata.mVersion = 1;
      metadata.mFileType = SFourCharCode("vst3");
      metadata.setValue<std::string>(kDeviceIdKey, deviceId);
      const std::uint32_t id =
          database->AddOrUpdateFileForPath(fs::path(root + relative), metadata);
      EXPECT_GE(id, 1u) << relative;
      return id;
    };
    addPreset("/lib/Presets/Warm Pad.vstpreset", "device:vst3:instr:pad");
    addPreset("/lib/Presets/Soft Keys.vstpreset", "device:vst3:instr:pad");
    addPreset("/lib/Presets/Echo Room.vstpreset", "device:vst3:audiofx:echo");
    // Ghost Pad's id is kept because SetVisibilityFlags takes it as a signed file id.
    const std::uint32_t ghost =
        addPreset("/lib/Presets/Ghost Pad.vstpreset", "device:vst3:instr:pad");
    addPreset("/lib/Stray/Stray Pad.vstpreset", "device:vst3:instr:pad");
    // Builds a library place from the folder's file id, the place kind and its name. Kind 0 makes
    // Presets a library place; kind 3 puts Stray outside the library places.
    const auto folder = [&](const char* name, std::uint32_t kind) {
      return TLibraryFolder{database->FindFileIdForPath(fs::path(root + "/lib/" + name)), kind,
                            TString(name)};
    };
    database->SetLibraryFolders({folder("Presets", 0), folder("Stray", 3)});
    database->SetVisibilityFlags(static_cast<std::int32_t>(ghost), 2);
    // This first sync leaves Pad, Echo and Arp enabled in the plug-in place, which is the state
    // kAllOn describes.
    database->GetPluginsLabel().SyncDisabledPlugins(kInstalled);
    // A row without a device path (written by an older scanner).
    const std::uint32_t loose = database->AddOrUpdatePlugin(Plugin("Loose", "", "device:vst3:x"));
    EXPECT_GE(loose, 1u);
    database->Close();
    // Deleting this key's metadata row for Loose is what leaves it without a device path. States
    // then shows that path as '-', and LoadAllPluginFiles leaves Loose out of its map.
    filedbtest::RawConnection raw(sLibrary);
    EXPECT_EQ(raw.Exec("DELETE FROM metadata WHERE file_id = " + std::to_string(loose) +
                       " AND key = " + std::to_string(SFourCharCode("DvVP"))),
              SQLITE_OK);
  }

  TPluginsLabelDbComponent& Label() { return Db().GetPluginsLabel(); }

  // Sorts a copy, so comparisons do not depend on the order in which the query returns rows.
  static TNames Sorted(TNames names) {
    std::sort(names.begin(), names.end());
    return names;
  }
  static TNames Names(const std::vector<TFileData>& rows) { return filedbtest::SortedNames(rows); }
  // Returns the file id of the place with folder_kind 10. It returns 0 unless exactly one such
  // place exists.
  std::uint32_t PluginsPlace() {
    const TNames rows = OwnRows("SELECT file_id FROM places WHERE folder_kind = 10");
    return rows.size() == 1 ? static_cast<std::uint32_t>(std::stoul(rows.front())) : 0;
  }
  // "name path: on|off|mixed" per plug-in row, sorted; on is bit 16 clear
  // with the plug-in place, off bit 16 set with place 0.
  TNames States() {
    // The place id goes into the SQL text because an enabled row must point at exactly that place.
    const std::string place = std::to_string(PluginsPlace());
    // The result is one string per plug-in row. For example, Echo after a sync that leaves it out
    // has bit 16 set and place 0, which gives "Echo Effects: off". Any other mix of flag and place
    // reads as "mixed".
    return Sorted(OwnRows(
        "SELECT f.name || ' ' || COALESCE((SELECT mv.value FROM metadata md, metadata_values mv"
        " WHERE md.file_id = f.file_id AND md.value_id = mv.id"
        " AND md.key = metadatakeyid('device-path')), '-') || ': ' ||"
        " CASE WHEN f.flags & 16 = 0 AND f.place_id = " +
        place +
        " THEN 'on' WHEN f.flags & 16 = 16 AND f.place_id = 0 THEN 'off' ELSE 'mixed' END"
        " FROM files f WHERE f.file_type = str2fourcc('plug')"));
  }
  // Returns 0 when no plug-in row has this name, and also when several do, as two Pad rows would
  // after a device path change.
  std::uint32_t IdOf(const char* name) {
    const TNames rows = OwnRows(std::string("SELECT file_id FROM files WHERE file_type = "
                                            "str2fourcc('plug') AND name = '") +
                                name + "'");
    return rows.size() == 1 ? static_cast<std::uint32_t>(std::stoul(rows.front())) : 0;
  }
  // Reads total_changes() on the fixture's own connection, or -1 if no row comes back. Comparing
  // the value before and after a sync shows whether that sync wrote anything.
  std::int64_t ChangesOnOwnConnection() {
    const TNames rows = OwnRows("SELECT total_changes()");
    return rows.empty() ? -1 : std::stoll(rows.front());
  }
};

// Loose, without a device path, is never disabled.
const TNames kAllOn = {"Arp Midi: on", "Echo Effects: on", "Loose -: on", "Pad Synths::Soft: on"};

// Each case lists the names that LoadEnabledPlugins returns for a term and a hot-swap filter. A
// two-letter term such as "pa" behaves like no term. A term can match a plug-in either by its own
// name or through a preset in a library place.
TEST_F(PluginsLabelTest, EnabledPluginsByFilterAndTerm) {
  struct Case {
    const char* term;
    THotSwapFilter filter;
    TNames plugins;
  } cases[] = {
      // Loose has no device path and is never listed.
      {"", {}, {"Arp", "Echo", "Pad"}},
      {"pa", {}, {"Arp", "Echo", "Pad"}}, // too short: the plain statement
      {"", {3, 1, 0}, {"Arp", "Echo", "Pad"}},
      {"", {0, 1, 0}, {"Pad"}},
      {"", {1, 2, 0}, {"Echo"}},
      {"", {0, 4, 0}, {"Arp"}},
      {"", {2, 0, kAllFileKinds}, {}}, // no device type: the empty name
      {"pad", {}, {"Pad"}},
      {"echo", {3, 1, 0}, {"Echo"}},
      // Through a matching preset of a library place.
      {"warm", {}, {"Pad"}},
      {"room", {}, {"Echo"}},
      {"warm", {0, 1, 0}, {"Pad"}},
      {"warm", {0, 2, 0}, {}},
      {"room", {0, 2, 0}, {"Echo"}},
      // Not a library place; not shown when browsing.
      {"stray", {}, {}},
      {"ghost", {}, {}},
      // Query syntax in the term is plain words.
      {"(pad", {}, {"Pad"}},
      {"pad OR echo", {}, {}},
  };
  // On failure, the message shows the term, the target kind and the device type.
  for (const Case& c : cases)
    EXPECT_EQ(Names(Label().LoadEnabledPlugins(c.term, c.filter)), c.plugins)
        << "'" << c.term << "' " << c.filter.mTargetKind << "/" << c.filter.mDeviceType;
}

// An enabled row carries the plug-in place's id and its name "Plugins", the device path exactly as
// stored, the device id and the file type 'plug'.
TEST_F(PluginsLabelTest, EnabledPluginRowsCarryTheirPlaceAndDevice) {
  const std::vector<TFileData> rows = Label().LoadEnabledPlugins("", {0, 1, 0});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].mFileId, static_cast<std::int32_t>(IdOf("Pad")));
  EXPECT_EQ(rows[0].mPlaceId, static_cast<std::int32_t>(PluginsPlace()));
  EXPECT_EQ(rows[0].mPlaceName.ToUtf8String(), "Plugins");
  EXPECT_EQ(rows[0].mDevicePath.ToUtf8String(), "Synths::Soft");
  EXPECT_EQ(rows[0].mDeviceId.ToUtf8String(), "device:vst3:instr:pad");
  EXPECT_EQ(rows[0].mFileType, SFourCharCode("plug"));
}

// Checks two preconditions first. Ghost Pad has bit 1 of its flags clear, so only its visibility
// setting keeps it out. Stray Pad has that bit set.
TEST_F(PluginsLabelTest, PresetsOfAPlugin) {
  // Presets of Pad that must stay out: hidden from browsing, outside a
  // library place.
  ASSERT_EQ(OwnRows("SELECT name, flags & 1, file_kind FROM files"
                    " WHERE name IN ('Ghost Pad.vstpreset', 'Stray Pad.vstpreset') ORDER BY name"),
            (TNames{"Ghost Pad.vstpreset|0|16384", "Stray Pad.vstpreset|1|16384"}));
  // Presets are looked up by device id. With a short term such as "wa", or a term that matches the
  // plug-in's own name, all of that plug-in's presets are returned. An empty device id returns
  // none.
  struct Case {
    const char* deviceId;
    const char* term;
    TNames presets;
  } cases[] = {
      {"device:vst3:instr:pad", "", {"Soft Keys.vstpreset", "Warm Pad.vstpreset"}},
      {"device:vst3:instr:pad", "wa", {"Soft Keys.vstpreset", "Warm Pad.vstpreset"}},
      {"device:vst3:instr:pad", "warm", {"Warm Pad.vstpreset"}},
      // The plug-in itself matches: all its presets.
      {"device:vst3:instr:pad", "pad", {"Soft Keys.vstpreset", "Warm Pad.vstpreset"}},
      {"device:vst3:instr:pad", "room", {}},
      {"device:vst3:audiofx:echo", "", {"Echo Room.vstpreset"}},
      {"device:vst3:audiofx:echo", "warm", {}},
      {"device:vst3:midifx:arp", "", {}},
      {"", "", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Names(Label().GetPluginPresets(TString(c.deviceId), c.term)), c.presets)
        << c.deviceId << " '" << c.term << "'";
}

// A plug-in that moves (the same device id on a new device path) leaves its old row disabled and
// gets a new enabled row. A plug-in not on the installed list is disabled. Loose, having no device
// path, is never touched.
TEST_F(PluginsLabelTest, SyncKeepsRowsInStepWithTheInstalledPlugins) {
  const TPluginInfo movedPad = Plugin("Pad", "Synths::Warm", "device:vst3:instr:pad");
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::vector<TPluginInfo> installed;
    TNames states;
  } cases[] = {
      {"all listed", {}, kInstalled, kAllOn},
      {"unlisted disabled",
       {},
       {kPad, kArp},
       {"Arp Midi: on", "Echo Effects: off", "Loose -: on", "Pad Synths::Soft: on"}},
      {"empty list",
       {},
       {},
       {"Arp Midi: off", "Echo Effects: off", "Loose -: on", "Pad Synths::Soft: off"}},
      {"disabled row enabled again", [this] { Label().SetPluginFileEnabled(IdOf("Echo"), false); },
       kInstalled, kAllOn},
      {"new device path",
       {},
       {movedPad, kEcho, kArp},
       {"Arp Midi: on", "Echo Effects: on", "Loose -: on", "Pad Synths::Soft: off",
        "Pad Synths::Warm: on"}},
      {"new plug-in",
       {},
       {kPad, kEcho, kArp, Plugin("Verb", "Effects", "device:vst3:audiofx:verb")},
       {"Arp Midi: on", "Echo Effects: on", "Loose -: on", "Pad Synths::Soft: on",
        "Verb Effects: on"}},
      {"outdated rows refreshed",
       [this] { Db().GetFileDbMetadata().ResetScannerVersionForAllPlugins(); },
       {kPad},
       {"Arp Midi: off", "Echo Effects: off", "Loose -: on", "Pad Synths::Soft: on"}},
  };
  // Each case starts from the restored suite library, so no case sees another case's writes.
  for (const Case& c : cases) {
    RestoreLibrary();
    if (c.prepare)
      c.prepare();
    Label().SyncDisabledPlugins(c.installed);
    EXPECT_EQ(States(), c.states) << c.name;
  }
  // Refreshing writes the current scanner version again.
  EXPECT_EQ(Rows("SELECT scanner_version FROM files WHERE name = 'Pad'"), TNames{"8"});
}

// The list names Pad twice. An unchanged total_changes() count shows that neither the duplicate
// nor the rows that are already correct cause a write.
TEST_F(PluginsLabelTest, SyncOfUnchangedPluginsWritesNothing) {
  const std::int64_t before = ChangesOnOwnConnection();
  Label().SyncDisabledPlugins({kPad, kEcho, kArp, kPad});
  EXPECT_EQ(ChangesOnOwnConnection(), before);
  EXPECT_EQ(States(), kAllOn);
}

// Once Pad is disabled, it drops out of the list, including a search that reaches it through "Warm
// Pad". Its presets can still be found by its device id.
TEST_F(PluginsLabelTest, DisabledPluginLeavesTheListButKeepsItsPresets) {
  Label().SyncDisabledPlugins({kEcho, kArp});
  EXPECT_EQ(Names(Label().LoadEnabledPlugins("", {})), (TNames{"Arp", "Echo"}));
  EXPECT_EQ(Names(Label().LoadEnabledPlugins("warm", {})), TNames{});
  EXPECT_EQ(Names(Label().GetPluginPresets(kPad.mDeviceId, "")),
            (TNames{"Soft Keys.vstpreset", "Warm Pad.vstpreset"}));
}

// The map key is "deviceId/devicePath/name". Only the three plug-ins that have a device path get a
// key, and "Synths::Soft" is stored as two parts. The hash check expects 'a' (0x61) shifted left
// to 0xC2, then XOR 'b' (0x62), which gives 0xA0, that is 160.
TEST_F(PluginsLabelTest, LoadAllPluginFilesKeysRowsWithADevicePath) {
  const TPluginsLabelDbComponent::TPluginFileMap files = Label().LoadAllPluginFiles();
  ASSERT_EQ(files.size(), 3u);
  const auto pad = files.find(TString("device:vst3:instr:pad/Synths::Soft/Pad"));
  ASSERT_NE(pad, files.end());
  EXPECT_EQ(pad->second.mFileId, IdOf("Pad"));
  EXPECT_EQ(pad->second.mName.ToUtf8String(), "Pad");
  ASSERT_EQ(pad->second.mDevicePath.size(), 2u);
  EXPECT_EQ(pad->second.mDevicePath[1].ToUtf8String(), "Soft");
  EXPECT_EQ(pad->second.mScannerVersion, 8u);
  EXPECT_EQ(pad->second.mFlags & 16, 0u);
  EXPECT_EQ(TPluginsLabelDbComponent::TKeyHash()(TString("ab")), std::size_t((0x61 << 1) ^ 0x62));
}

// Removing the plug-ins also removes their metadata rows, but their presets can still be found by
// device id.
TEST_F(PluginsLabelTest, RemoveAllPluginFilesRemovesEveryPluginRow) {
  Label().SyncDisabledPlugins({kPad});
  Label().RemoveAllPluginFiles();
  EXPECT_EQ(States(), TNames{});
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM metadata WHERE file_id NOT IN (SELECT file_id FROM files)"),
            TNames{"0"});
  EXPECT_EQ(Names(Label().GetPluginPresets(kPad.mDeviceId, "")),
            (TNames{"Soft Keys.vstpreset", "Warm Pad.vstpreset"}));
}

// A write that fails half-way leaves every plug-in row as it was.
TEST_F(PluginsLabelTest, AFailedSyncOrRemovalRollsBackWhole) {
  const TNames before = States();
  // TEMP triggers exist only on the connection that creates them, so this must go through OwnExec
  // to act on the label's writes. The trigger aborts the update that would disable Arp.
  ASSERT_EQ(OwnExec("CREATE TEMP TRIGGER fail_arp BEFORE UPDATE OF flags ON main.files"
                    " WHEN OLD.name = 'Arp' BEGIN SELECT RAISE(ABORT, 'injected'); END"),
            SQLITE_OK);
  // The sync makes other changes before it reaches Arp. Getting the same States() back shows that
  // those changes were rolled back as well.
  EXPECT_ANY_THROW(
      Label().SyncDisabledPlugins({Plugin("Pad", "Synths::Warm", "device:vst3:instr:pad")}));
  EXPECT_EQ(States(), before);
  // This trigger blocks deleting Arp, so the removal fails after it may already have deleted other
  // rows.
  ASSERT_EQ(OwnExec("CREATE TEMP TRIGGER keep_arp BEFORE DELETE ON main.files"
                    " WHEN OLD.name = 'Arp' BEGIN SELECT RAISE(ABORT, 'injected'); END"),
            SQLITE_OK);
  EXPECT_ANY_THROW(Label().RemoveAllPluginFiles());
  EXPECT_EQ(States(), before);
}

// Each query and statement the label uses must be registered while the database is open.
TEST_F(PluginsLabelTest, EveryStatementIsRegisteredWhileOpen) {
  for (const char* sql :
       {KLoadAllEnabledPluginsQuery, KLoadAllEnabledPlugins_FilterSearchQuery,
        KLoadAllEnabledPlugins_HotswapQuery, KLoadAllEnabledPlugins_SearchHotswapQuery,
        KLoadAllPluginsQuery, KLoadPluginsStmt, KPluginPresetsQuery, KPluginPresetsWithSearchQuery,
        KSetDisabledPluginStmt, KUnsetDisabledPluginStmt}) {
    ExpectLabelStatement(sql);
  }
}

// Without a database, the browser's plug-in slots return empty, and sync and removal return
// without throwing. CloseDatabase releases the fixture's hold on the file before the browser opens
// it, and the same calls then reach the library.
TEST_F(PluginsLabelTest, TheBrowserSlotsAnswerEmptyWithoutADatabase) {
  TRefPtr<LFileSystem> fileSystem(new LFileSystem());
  NFileSystemLibrary::ILibrary& library = *fileSystem;
  EXPECT_TRUE(library.LoadEnabledPlugins("", {}).empty());
  EXPECT_TRUE(library.GetPluginPresets(kPad.mDeviceId, "").empty());
  library.SyncDisabledPlugins({});
  library.RemoveAllPluginFiles();
  CloseDatabase();
  fileSystem->OpenDatabase(fs::path(File()), 1, 0, 0);
  EXPECT_EQ(Names(library.LoadEnabledPlugins("warm", {})), TNames{"Pad"});
  EXPECT_EQ(Names(library.GetPluginPresets(kEcho.mDeviceId, "")), TNames{"Echo Room.vstpreset"});
  library.SyncDisabledPlugins({kPad});
  EXPECT_EQ(Names(library.LoadEnabledPlugins("", {})), TNames{"Pad"});
  library.RemoveAllPluginFiles();
  EXPECT_TRUE(library.LoadEnabledPlugins("", {}).empty());
}

} // namespace
