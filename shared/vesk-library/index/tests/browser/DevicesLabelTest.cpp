// The devices label: built-in devices by type, filter and term, their preset
// folders and presets, the presets users keep elsewhere, the device id of a
// device folder, the coloured device folders of the core library pack, the
// browser's slots and the rename of a moved patching-product device, on a
// library built once per suite through the database's writers.

#include "filedb/FileDatabaseFixture.h"

#include "quorvan/vesk_library/BuiltinDevices.h"
#include "quorvan/vesk_library/DeviceCategories.h"
#include "quorvan/vesk_library/DeviceId.h"
#include "quorvan/vesk_library/Metadata.h"
#include "quorvan/vesk_library/browser/LFileSystem.h"
#include "quorvan/vesk_library/components/TDevicesLabelDbComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = quorvan::filesystem;
namespace vl = quorvan::vesk_library;
using vl::Metadata;
using TNames = std::vector<std::string>;

constexpr const char* kSynthId = "device:quorvan:instr:Qxa";
constexpr const char* kDrumKivetId = "device:quorvan:instr:RariRovezIzurid";
constexpr const char* kEchoId = "device:quorvan:audiofx:Qxe";
constexpr const char* kFlangerId = "device:quorvan:audiofx:Qxf";
constexpr const char* kHiddenVerbId = "device:quorvan:audiofx:Qxh";
constexpr const char* kArpId = "device:quorvan:midifx:Qxr";

struct TItem {
  const char* relative;
  // A folder standing for a device ('dfld') with 'device-type' and
  // 'device-id', or a file with 'cont-device-id' (and 'type'); null for none.
  bool deviceRow;
  const char* deviceType;
  const char* deviceId;
  const char* typeName;
  // 'device-folder-equivalent' of a coloured folder; null for none.
  const char* folderEquivalent;
};

const std::string& ZolId(const char* category) {
  static std::map<std::string, std::string> ids;
  std::string& id = ids[category];
  if (id.empty())
    id = SBuiltinZolDeviceId(TString(category)).ToUtf8String();
  return id;
}

// The library (below the suite's tree):
//   core   place kind 8, pack root of the core library ('PaId'):
//          Devices/ Synth, Drum Kivet, Zol Instrument (instruments), Echo,
//          Zol Audio Effect, Hidden Verb (not shown when browsing; audio
//          effects), Arp (MIDI effect);
//          Colored/ Red Synth (colours 0x7), Plain (uncoloured), Orphan
//          (names a device without a row), all 'FoDE' folders
//   packs  place kind 6: Flanger (audio effect device row)
//   lib    place kind 0: Bright/ Shine, Synth Sparkle, Dark (hidden) of Synth;
//          Synth/ Glass of Synth; Misc/ Plain Pluck of Synth; Pads/ Airy of
//          Echo ('type' Pads); Outside ('FoDE' Synth, coloured, outside the
//          core pack)
//   factory place kind 1: Misc/ Wobble, Ghost (hidden); Defaults/Init/ Base;
//          Arp/ Named; Bright/ Bp; all of Arp
// Virtual folders: group 2 "Bright Sounds" {Bright}; group 5 "Other" {Misc}.
// Built on first use: the Zol ids come from the built-in device table.
const std::vector<TItem>& Items() {
  static const std::vector<TItem> items = {
      {"/core/Devices/Synth", true, "Instrument", kSynthId, nullptr, nullptr},
      {"/core/Devices/Drum Kivet", true, "Instrument", kDrumKivetId, nullptr, nullptr},
      {"/core/Devices/Zol Instrument", true, "Instrument", ZolId("Zol Instrument").c_str(), nullptr,
       nullptr},
      {"/core/Devices/Echo", true, "Audio Effect", kEchoId, nullptr, nullptr},
      {"/core/Devices/Zol Audio Effect", true, "Audio Effect", ZolId("Zol Audio Effect").c_str(),
       nullptr, nullptr},
      {"/core/Devices/Hidden Verb", true, "Audio Effect", kHiddenVerbId, nullptr, nullptr},
      {"/core/Devices/Arp", true, "Midi Effect", kArpId, nullptr, nullptr},
      {"/core/Colored/Red Synth", false, nullptr, nullptr, nullptr, kSynthId},
      {"/core/Colored/Plain", false, nullptr, nullptr, nullptr, kSynthId},
      {"/core/Colored/Orphan", false, nullptr, nullptr, nullptr, "device:quorvan:instr:Qxz"},
      {"/packs/Flanger", true, "Audio Effect", kFlangerId, nullptr, nullptr},
      {"/lib/Bright/Shine.qdv", false, nullptr, kSynthId, nullptr, nullptr},
      {"/lib/Bright/Synth Sparkle.qdv", false, nullptr, kSynthId, nullptr, nullptr},
      {"/lib/Bright/Dark.qdv", false, nullptr, kSynthId, nullptr, nullptr},
      {"/lib/Synth/Glass.qdv", false, nullptr, kSynthId, nullptr, nullptr},
      {"/lib/Misc/Plain Pluck.qdv", false, nullptr, kSynthId, nullptr, nullptr},
      {"/lib/Pads/Airy.qdv", false, nullptr, kEchoId, "Pads", nullptr},
      {"/lib/Outside", false, nullptr, nullptr, nullptr, kSynthId},
      {"/factory/Misc/Wobble.qdv", false, nullptr, kArpId, nullptr, nullptr},
      {"/factory/Misc/Ghost.qdv", false, nullptr, kArpId, nullptr, nullptr},
      {"/factory/Defaults/Init/Base.qdv", false, nullptr, kArpId, nullptr, nullptr},
      {"/factory/Arp/Named.qdv", false, nullptr, kArpId, nullptr, nullptr},
      {"/factory/Bright/Bp.qdv", false, nullptr, kArpId, nullptr, nullptr},
  };
  return items;
}

bool IsFolder(const TItem& item) {
  return item.deviceRow || item.folderEquivalent;
}

std::optional<Metadata> MetadataOf(const TItem& item) {
  Metadata metadata;
  metadata.mVersion = 1;
  const auto set = [&](std::uint32_t key, const char* value) {
    if (value)
      metadata.setValue<std::string>(key, value);
  };
  if (item.deviceRow) {
    metadata.mFileType = SFourCharCode("dfld");
    set(SFourCharCode("DvTy"), item.deviceType);
    set(SFourCharCode("DvId"), item.deviceId);
  } else {
    set(SFourCharCode("DvCI"), item.deviceId);
  }
  set(SFourCharCode("DvCN"), item.typeName);
  set(SFourCharCode("FoDE"), item.folderEquivalent);
  return metadata;
}

class DevicesLabelTest : public filedbtest::LibraryFixture<DevicesLabelTest> {
protected:
  static void SetUpTestSuite() {
    TRefPtr<TFileDatabase> database = PrepareLibrary("devices-label", "/db/files.db");
    std::filesystem::create_directories(Path("/core").string());
    Metadata pack;
    pack.mVersion = 1;
    pack.setValue<std::string>(SFourCharCode("PaId"), SCoreLibraryPackId().ToUtf8String());
    ASSERT_GE(database->AddOrUpdateFileForPath(Path("/core"), pack), 1u);
    for (const TItem& item : Items()) {
      MakeOnDisk(item.relative, IsFolder(item));
      ASSERT_GE(database->AddOrUpdateFileForPath(Path(item.relative), MetadataOf(item)), 1u)
          << item.relative;
    }
    std::vector<TLibraryFolder> places;
    for (const auto& [relative, kind] : {std::pair{"/core", 8u}, std::pair{"/packs", 6u},
                                         std::pair{"/lib", 0u}, std::pair{"/factory", 1u}})
      places.push_back({database->FindFileIdForPath(Path(relative)), kind, TString(relative + 1)});
    database->SetLibraryFolders(places);
    database->ReplaceVirtualFolders({{TString("Bright Sounds"), 2, {TString("Bright")}},
                                     {TString("Other"), 5, {TString("Misc")}}});
    const auto idOf = [&](const char* relative) {
      return static_cast<std::int32_t>(database->FindFileIdForPath(Path(relative)));
    };
    for (const char* hidden :
         {"/core/Devices/Hidden Verb", "/lib/Bright/Dark.qdv", "/factory/Misc/Ghost.qdv"})
      database->SetVisibilityFlags(idOf(hidden), 2);
    for (const std::int32_t index : {1, 2})
      database->GetImportExport().SetColor(idOf("/core/Colored/Red Synth"), index, true);
    database->GetImportExport().SetColor(idOf("/core/Colored/Orphan"), 3, true);
    database->GetImportExport().SetColor(idOf("/lib/Outside"), 3, true);
    // Keywords are off for this label: a tag below "devices" hides nothing.
    database->SetFileKeywords(idOf("/core/Devices/Synth"), {TString("devices|Synths")}, {});
    database->Close();
  }

  TDevicesLabelDbComponent& Label() { return Db().GetDevicesLabel(); }

  static TNames Sorted(TNames names) {
    std::sort(names.begin(), names.end());
    return names;
  }
  static TNames Names(const std::vector<TString>& rows) {
    TNames names;
    for (const TString& row : rows)
      names.push_back(row.ToUtf8String());
    return Sorted(names);
  }
  static TNames Names(const std::vector<TFileData>& rows) { return filedbtest::SortedNames(rows); }
  // "name:direct match" per row, sorted.
  static TNames Matches(const std::vector<TFileData>& rows) {
    TNames names;
    for (const TFileData& row : rows)
      names.push_back(row.mName.ToUtf8String() + (row.mDirectMatch ? ":1" : ":0"));
    return Sorted(names);
  }
  std::uint32_t IdOf(const char* relative) { return Db().FindFileIdForPath(Path(relative)); }
};

TEST_F(DevicesLabelTest, BuiltinDevicesByTypeFilterAndTerm) {
  struct Case {
    std::uint32_t group;
    std::uint32_t deviceType;
    const char* term;
    THotSwapFilter filter;
    TNames devices;
  } cases[] = {
      // The built-in Zol device of the type, hidden rows and rows of a
      // kind-6 place are never listed.
      {2, 1, "", {}, {"Drum Kivet:1", "Synth:1"}},
      {2, 2, "", {}, {"Echo:1"}},
      {2, 4, "", {}, {"Arp:1"}},
      {2, 8, "", {}, {}},
      {2, 1, "sy", {}, {"Drum Kivet:1", "Synth:1"}}, // too short: the plain statement
      // The filter test; target kind 1 drops the Drum Kivet.
      {2, 1, "", {1, 1, 0}, {"Synth:1"}},
      {2, 1, "", {0, 1, 0}, {"Drum Kivet:1", "Synth:1"}},
      {2, 2, "", {0, 4, 0}, {}},
      {2, 2, "", {3, 4, 0}, {"Echo:1"}},
      {2, 2, "", {2, 0, 0x7FFF}, {}},
      // The device row matches.
      {2, 1, "drum", {}, {"Drum Kivet:1"}},
      {2, 1, "drum", {1, 1, 0}, {}},
      {2, 2, "echo", {}, {"Echo:1"}},
      {2, 2, "verb", {}, {}},
      {2, 2, "flanger", {}, {}},
      // Found through a matching preset: in a library folder named by a
      // pattern of the group or by its own type, or anywhere in a user place.
      {2, 1, "shine", {}, {"Synth:0"}},
      {5, 1, "shine", {}, {}},
      {2, 1, "pluck", {}, {}},
      {5, 1, "pluck", {}, {"Synth:0"}},
      {2, 2, "airy", {}, {"Echo:0"}},
      {2, 4, "wobble", {}, {"Arp:0"}},
      {2, 1, "glass", {}, {}},
      {2, 1, "dark", {}, {}},
      // Both ways: once, as a direct match.
      {2, 1, "synth", {}, {"Synth:1"}},
      {2, 1, "sparkle", {}, {"Synth:0"}},
      // Query syntax in the term is plain words.
      {2, 1, "(shine", {}, {"Synth:0"}},
      {2, 1, "shine OR drum", {}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Matches(Label().GetBuiltinDevices(c.group, c.deviceType, c.term, c.filter)),
              c.devices)
        << c.group << "/" << c.deviceType << " '" << c.term << "' " << c.filter.mTargetKind << "/"
        << c.filter.mDeviceType;
}

TEST_F(DevicesLabelTest, DeviceRowsCarryTheirDevice) {
  const std::vector<TFileData> rows = Label().GetBuiltinDevices(2, 4, "", {});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].mFileId, static_cast<std::int32_t>(IdOf("/core/Devices/Arp")));
  EXPECT_EQ(rows[0].mDeviceId.ToUtf8String(), kArpId);
  EXPECT_EQ(rows[0].mDeviceType, 4);
  EXPECT_EQ(rows[0].mFileType, SFourCharCode("dfld"));
  EXPECT_EQ(rows[0].mPlaceId, static_cast<std::int32_t>(IdOf("/core")));
}

TEST_F(DevicesLabelTest, PresetFoldersAndPresets) {
  const TString synth(kSynthId);
  const TString arp(kArpId);
  struct FolderCase {
    std::uint32_t group;
    const TString& deviceId;
    const char* term;
    TNames folders;
  } folderCases[] = {
      {2, synth, "", {"Bright Sounds"}},
      {5, synth, "", {"Other"}},
      {2, synth, "sparkle", {"Bright Sounds"}},
      {2, synth, "glass", {}},
      {2, synth, "dark", {}},
      {2, arp, "", {"Bright Sounds"}}, // a place of kind 1 is in the library
      {3, synth, "", {}},
  };
  for (const FolderCase& c : folderCases)
    EXPECT_EQ(Names(Label().GetPresetFolders(c.group, c.deviceId, c.term)), c.folders)
        << c.group << " " << c.deviceId.ToUtf8String() << " '" << c.term << "'";

  struct PresetCase {
    std::uint32_t group;
    const TString& deviceId;
    const char* folder;
    const char* term;
    TNames presets;
  } presetCases[] = {
      {2, synth, "Bright Sounds", "", {"Shine.qdv", "Synth Sparkle.qdv"}},
      {2, synth, "Bright Sounds", "shine", {"Shine.qdv"}},
      {2, synth, "Bright Sounds", "sh", {"Shine.qdv", "Synth Sparkle.qdv"}},
      {5, synth, "Bright Sounds", "", {}},
      {5, synth, "Other", "", {"Plain Pluck.qdv"}},
      {2, synth, "bright sounds", "", {}},
      {2, arp, "Bright Sounds", "", {"Bp.qdv"}},
  };
  for (const PresetCase& c : presetCases)
    EXPECT_EQ(Names(Label().GetPresets(c.group, c.deviceId, TString(c.folder), c.term)), c.presets)
        << c.group << " " << c.folder << " '" << c.term << "'";

  struct DeviceFolderCase {
    const TString& deviceId;
    const char* name;
    const char* term;
    TNames presets;
  } deviceFolderCases[] = {
      {synth, "Synth", "", {"Glass.qdv"}}, {synth, "Synth", "glass", {"Glass.qdv"}},
      {synth, "Synth", "shine", {}},       {synth, "synth", "", {}}, // names compare exactly
      {arp, "Arp", "", {"Named.qdv"}},     {arp, "Synth", "", {}},
  };
  for (const DeviceFolderCase& c : deviceFolderCases)
    EXPECT_EQ(Names(Label().GetPresetsForDeviceFolder(c.deviceId, TString(c.name), c.term)),
              c.presets)
        << c.name << " '" << c.term << "'";
}

TEST_F(DevicesLabelTest, OtherPresetsOfADevice) {
  struct Case {
    std::uint32_t group;
    const char* deviceId;
    const char* name;
    const char* term;
    TNames presets;
  } cases[] = {
      // Not the device's own folder, a pattern folder of the group or below
      // Defaults of a place of kind 1; hidden presets count.
      {2, kArpId, "Arp", "", {"Ghost.qdv", "Wobble.qdv"}},
      {2, kArpId, "Arp", "wobble", {"Wobble.qdv"}},
      {2, kArpId, "Arp", "wo", {"Ghost.qdv", "Wobble.qdv"}},
      {2, kArpId, "Arp", "named", {}},
      {2, kArpId, "Arp", "base", {}},
      {2, kArpId, "Misc", "", {"Named.qdv"}},
      {5, kArpId, "Arp", "", {"Bp.qdv"}},
      // Places of kind 0 are no user places.
      {2, kSynthId, "Synth", "", {}},
  };
  for (const Case& c : cases) {
    const TString deviceId(c.deviceId);
    const TString name(c.name);
    EXPECT_EQ(Names(Label().GetOtherUserPresets(c.group, deviceId, name, c.term)), c.presets)
        << c.group << " " << c.name << " '" << c.term << "'";
    EXPECT_EQ(Label().HasOtherPresetsFolder(c.group, deviceId, name, c.term), !c.presets.empty())
        << c.group << " " << c.name << " '" << c.term << "'";
  }
}

TEST_F(DevicesLabelTest, DeviceIdOfADeviceFolder) {
  EXPECT_EQ(Label().GetDeviceIdForDeviceFolder(IdOf("/core/Devices/Echo")).ToUtf8String(), kEchoId);
  for (const std::uint32_t id : {0u, IdOf("/lib"), 999999u})
    EXPECT_TRUE(Label().GetDeviceIdForDeviceFolder(id).ToUtf8String().empty()) << id;
}

TEST_F(DevicesLabelTest, ColoredDeviceFoldersOfTheCorePack) {
  // Uncoloured, naming no device row, or outside the core pack: no row;
  // the written-colours bit is cleared.
  EXPECT_EQ(Label().GetBuiltinDevicesWithColoredFolders(),
            (std::vector<TColoredDeviceFolder>{
                {IdOf("/core/Colored/Red Synth"), 0x6, IdOf("/core/Devices/Synth")}}));
}

TEST_F(DevicesLabelTest, TheBrowserSlots) {
  TRefPtr<LFileSystem> fileSystem(new LFileSystem());
  const TString arp(kArpId);
  EXPECT_TRUE(fileSystem->GetPresetFoldersForBuiltinDevice(2, TString(kSynthId), "").empty());
  EXPECT_TRUE(fileSystem->GetBuiltinDevices(2, 4, "", {}).empty());
  EXPECT_TRUE(fileSystem->GetPresetsForBuiltinDevice(2, arp, TString("Bright Sounds"), "").empty());
  EXPECT_TRUE(
      fileSystem->GetDeviceIdForDeviceFolder(IdOf("/core/Devices/Arp")).ToUtf8String().empty());
  EXPECT_TRUE(fileSystem->GetPresetsForBuiltinDeviceFolder(arp, TString("Arp"), "").empty());
  EXPECT_FALSE(fileSystem->HasOtherPresetsFolder(2, arp, TString("Arp"), ""));
  EXPECT_TRUE(fileSystem->GetOtherUserPresets(2, arp, TString("Arp"), "").empty());
  EXPECT_TRUE(fileSystem->GetBuiltinDevicesWithColoredFolders().empty());
  const std::uint32_t arpRow = IdOf("/core/Devices/Arp");
  CloseDatabase();
  fileSystem->OpenDatabase(fs::path(File()), 1, 0, 0);
  EXPECT_EQ(Names(fileSystem->GetPresetFoldersForBuiltinDevice(2, TString(kSynthId), "")),
            (TNames{"Bright Sounds"}));
  EXPECT_EQ(Names(fileSystem->GetBuiltinDevices(2, 4, "", {})), (TNames{"Arp"}));
  EXPECT_EQ(Names(fileSystem->GetPresetsForBuiltinDevice(2, arp, TString("Bright Sounds"), "")),
            (TNames{"Bp.qdv"}));
  EXPECT_EQ(fileSystem->GetDeviceIdForDeviceFolder(arpRow).ToUtf8String(), kArpId);
  EXPECT_TRUE(fileSystem->GetDeviceIdForDeviceFolder(0).ToUtf8String().empty());
  EXPECT_EQ(Names(fileSystem->GetPresetsForBuiltinDeviceFolder(arp, TString("Arp"), "")),
            (TNames{"Named.qdv"}));
  EXPECT_TRUE(fileSystem->HasOtherPresetsFolder(2, arp, TString("Arp"), "wobble"));
  EXPECT_EQ(Names(fileSystem->GetOtherUserPresets(2, arp, TString("Arp"), "wobble")),
            (TNames{"Wobble.qdv"}));
  EXPECT_EQ(fileSystem->GetBuiltinDevicesWithColoredFolders().size(), 1u);
}

// The stored id of a patching-product device file, written as the scanner
// writes it.
std::string PatchId(const fs::path& path, vl::DeviceType type) {
  return vl::normalizeDeviceId(std::string(vl::deviceIdForPatchPath(path, type).str()));
}

TEST_F(DevicesLabelTest, UpdatePatchDeviceIdRenamesMovedAbsolutePatches) {
  const std::string packId = vl::normalizeDeviceId(
      std::string(vl::deviceIdForFormat(vl::kZolDeviceFormat, "pack@mypack:Rel/Kept.qzxd",
                                        vl::DeviceType::midiEffect, "", std::nullopt)
                      .str()));
  ASSERT_FALSE(packId.empty());
  struct Case {
    const char* relative;
    const char* deviceType;
    // The stored id: of this path (as before a move), or the pack id.
    const char* storedPath;
    bool renamed;
  } cases[] = {
      {"/lib/Patches/Moved.qzxd", "Midi Effect", "/old/Moved.qzxd", true},
      {"/lib/Patches/Same.qzxd", "Midi Effect", "/lib/Patches/Same.qzxd", false},
      {"/lib/Patches/Kept.qzxd", "Midi Effect", nullptr, false},
      {"/lib/Patches/Odd.qzxd", "Synth", "/old/Odd.qzxd", false},
      {"/lib/Patches/Moved.wav", "Midi Effect", "/old/Moved.wav", false},
  };
  std::vector<std::string> stored;
  for (const Case& c : cases) {
    std::filesystem::create_directories(Path(c.relative).parent_path().string());
    std::ofstream(Path(c.relative).string()) << "patch";
    Metadata metadata;
    metadata.mVersion = 1;
    metadata.setValue<std::string>(SFourCharCode("DvTy"), c.deviceType);
    stored.push_back(c.storedPath ? PatchId(Path(c.storedPath), vl::DeviceType::midiEffect)
                                  : packId);
    metadata.setValue<std::string>(SFourCharCode("DvId"), stored.back());
    ASSERT_GE(Db().AddOrUpdateFileForPath(Path(c.relative), metadata), 1u) << c.relative;
  }
  CloseDatabase();
  TRefPtr<LFileSystem> fileSystem(new LFileSystem());
  fileSystem->OpenDatabase(fs::path(File()), 1, 0, 0);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const fs::path path = Path(c.relative);
    fileSystem->UpdatePatchDeviceId(path);
    const std::string expected = c.renamed ? PatchId(path, vl::DeviceType::midiEffect) : stored[i];
    EXPECT_EQ(
        fileSystem->GetDeviceIdForDeviceFolder(fileSystem->GetFileIdForPath(path)).ToUtf8String(),
        expected)
        << c.relative;
  }
}

} // namespace
