// The user-folder and colour labels: which user folders fit a hot-swap
// target, and which items of one colour a filter and a search term list, in
// what order, with the device folders found through their presets and the
// coloured plug-ins; on a library built once per suite through the
// database's writers.

#include "filedb/FileDatabaseFixture.h"

#include "quorvan/Assert.h"
#include "quorvan/vesk_library/FileDataReaders.h"
#include "quorvan/vesk_library/Metadata.h"
#include "quorvan/vesk_library/browser/LFileSystem.h"
#include "quorvan/vesk_library/components/TColorsLabelDbComponent.h"
#include "quorvan/vesk_library/components/TFetchUserFolderDbComponent.h"
#include "quorvan/vesk_library/components/TPluginsLabelDbComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = quorvan::filesystem;
using quorvan::vesk_library::Metadata;
using TNames = std::vector<std::string>;

constexpr std::uint32_t kDeviceTypeKey = SFourCharCode("DvTy");
constexpr std::uint32_t kDeviceIdKey = SFourCharCode("DvId");
constexpr std::uint32_t kContDeviceIdKey = SFourCharCode("DvCI");
constexpr std::uint32_t kDeviceFolderKey = SFourCharCode("FoDv");
constexpr std::uint32_t kTypeKey = SFourCharCode("DvCN");
constexpr std::uint32_t kPatchFileKey = SFourCharCode("ZlFI");
constexpr const char* kDrumKivetId = "device:quorvan:instr:RariRovezIzurid";
constexpr const char* kBravoId = "device:quorvan:instr:Bravo";
constexpr const char* kKeysId = "device:quorvan:instr:Keys";

constexpr std::int32_t kRed = 3;
constexpr std::int32_t kBlue = 5;
constexpr std::uint32_t kWaveKind = 4;

struct TItem {
  const char* relative;
  bool folder;
  const char* deviceType;
  const char* deviceId;
  // 'cont-device-id', 'device-folder', 'type'; null for none.
  const char* contDeviceId;
  const char* deviceFolder;
  const char* typeName;
  bool deviceFolderType;
};

// The library (below the suite's tree), "red" is colour 3, "blue" colour 5:
//   lib (place kind 0)   kick.wav red, bass.wav blue, score.mid red,
//                        Synths/ red with lead.qdv (Instrument),
//                        Effects/ red with echo.qdv (Audio Effect),
//                        DevA/Drum Kivet red (device folder of the Drum Kivet),
//                        DevB/drum kivet red (device folder of Bravo),
//                        Keys red (device folder of Keys),
//                        Presets/Grand/Shimmer One.qdv (Drum Kivet preset),
//                        Presets/Grand/Shimmer Two.qdv (Bravo preset),
//                        Shimmer Patch.wav (a patch of kick.wav)
//   factory (kind 1)     Keys Presets/Shimmer Keys.qdv (Keys preset)
//   user folders (kind 2): uA a.wav and Sub/; uB echo2.qdv (Audio Effect);
//                        uC Only/ and a device folder alone; uD drum.qdv
//                        (Instrument, 'type' Drum Kivet); uE synth.qdv
//                        (Instrument)
//   virtual folder "Pianos" of group 2 with the pattern "Grand"
//   plug-ins, red: Shimmer Verb (audio effect), Blue Synth (instrument),
//                  Gone Synth (instrument, disabled)
const TItem kItems[] = {
    {"/lib", true, nullptr, nullptr, nullptr, nullptr, nullptr, false},
    {"/factory", true, nullptr, nullptr, nullptr, nullptr, nullptr, false},
    {"/uA", true, nullptr, nullptr, nullptr, nullptr, nullptr, false},
    {"/uB", true, nullptr, nullptr, nullptr, nullptr, nullptr, false},
    {"/uC", true, nullptr, nullptr, nullptr, nullptr, nullptr, false},
    {"/uD", true, nullptr, nullptr, nullptr, nullptr, nullptr, false},
    {"/uE", true, nullptr, nullptr, nullptr, nullptr, nullptr, false},
    {"/lib/kick.wav", false, nullptr, nullptr, nullptr, nullptr, nullptr, false},
    {"/lib/bass.wav", false, nullptr, nullptr, nullptr, nullptr, nullptr, false},
    {"/lib/score.mid", false, nullptr, nullptr, nullptr, nullptr, nullptr, false},
    {"/lib/Synths/lead.qdv", false, "Instrument", nullptr, nullptr, nullptr, nullptr, false},
    {"/lib/Effects/echo.qdv", false, "Audio Effect", nullptr, nullptr, nullptr, nullptr, false},
    {"/lib/DevA/Drum Kivet", true, "Instrument", kDrumKivetId, nullptr, kDrumKivetId, nullptr,
     true},
    {"/lib/DevB/drum kivet", true, "Instrument", kBravoId, nullptr, kBravoId, nullptr, true},
    {"/lib/Keys", true, "Instrument", kKeysId, nullptr, kKeysId, nullptr, true},
    {"/lib/Presets/Grand/Shimmer One.qdv", false, nullptr, nullptr, kDrumKivetId, nullptr, nullptr,
     false},
    {"/lib/Presets/Grand/Shimmer Two.qdv", false, nullptr, nullptr, kBravoId, nullptr, nullptr,
     false},
    {"/factory/Keys Presets/Shimmer Keys.qdv", false, nullptr, nullptr, kKeysId, nullptr, nullptr,
     false},
    {"/uA/a.wav", false, nullptr, nullptr, nullptr, nullptr, nullptr, false},
    {"/uA/Sub", true, nullptr, nullptr, nullptr, nullptr, nullptr, false},
    {"/uB/echo2.qdv", false, "Audio Effect", nullptr, nullptr, nullptr, nullptr, false},
    {"/uC/Only", true, nullptr, nullptr, nullptr, nullptr, nullptr, false},
    {"/uC/Dev", true, "Instrument", kBravoId, nullptr, kBravoId, nullptr, true},
    {"/uD/drum.qdv", false, "Instrument", nullptr, nullptr, nullptr, "Drum Kivet", false},
    {"/uE/synth.qdv", false, "Instrument", nullptr, nullptr, nullptr, nullptr, false},
};

std::optional<Metadata> MetadataOf(const TItem& item) {
  Metadata metadata;
  metadata.mVersion = 1;
  bool any = false;
  const auto set = [&](std::uint32_t key, const char* value) {
    if (value) {
      metadata.setValue<std::string>(key, value);
      any = true;
    }
  };
  set(kDeviceTypeKey, item.deviceType);
  set(kDeviceIdKey, item.deviceId);
  set(kContDeviceIdKey, item.contDeviceId);
  set(kDeviceFolderKey, item.deviceFolder);
  set(kTypeKey, item.typeName);
  if (item.deviceFolderType) {
    metadata.mFileType = SFourCharCode("dfld");
    any = true;
  }
  if (!any)
    return std::nullopt;
  return metadata;
}

class ColorLabelsTest : public filedbtest::LibraryFixture<ColorLabelsTest> {
protected:
  static void SetUpTestSuite() {
    TRefPtr<TFileDatabase> database = PrepareLibrary("color-labels", "/db/files.db");
    for (const TItem& item : kItems) {
      MakeOnDisk(item.relative, item.folder);
      ASSERT_GE(database->AddOrUpdateFileForPath(Path(item.relative), MetadataOf(item)), 1u)
          << item.relative;
    }
    const std::uint32_t kick = database->FindFileIdForPath(Path("/lib/kick.wav"));
    MakeOnDisk("/lib/Shimmer Patch.wav", false);
    Metadata patch;
    patch.mVersion = 1;
    patch.setValue<std::int64_t>(kPatchFileKey, kick);
    ASSERT_GE(database->AddOrUpdateFileForPath(Path("/lib/Shimmer Patch.wav"), patch), 1u);

    std::vector<TLibraryFolder> places;
    for (const auto& [relative, kind] :
         {std::pair{"/lib", 0u}, std::pair{"/factory", 1u}, std::pair{"/uA", 2u},
          std::pair{"/uB", 2u}, std::pair{"/uC", 2u}, std::pair{"/uD", 2u}, std::pair{"/uE", 2u}})
      places.push_back({database->FindFileIdForPath(Path(relative)), kind, TString(relative + 1)});
    database->SetLibraryFolders(places);
    database->ReplaceVirtualFolders({{TString("Pianos"), 2, {TString("Grand")}}});

    for (const char* relative : {"/lib/kick.wav", "/lib/score.mid", "/lib/Synths", "/lib/Effects",
                                 "/lib/DevA/Drum Kivet", "/lib/DevB/drum kivet", "/lib/Keys"})
      database->GetImportExport().SetColor(
          static_cast<std::int32_t>(database->FindFileIdForPath(Path(relative))), kRed, true);
    database->GetImportExport().SetColor(
        static_cast<std::int32_t>(database->FindFileIdForPath(Path("/lib/bass.wav"))), kBlue, true);

    database->GetOrCreatePluginsPlace();
    for (const auto& [name, deviceId] :
         {std::pair{"Shimmer Verb", "device:vst3:audiofx:ShimmerVerb"},
          std::pair{"Blue Synth", "device:vst3:instr:BlueSynth"},
          std::pair{"Gone Synth", "device:vst3:instr:GoneSynth"}}) {
      const std::uint32_t id = database->AddOrUpdatePlugin(
          {TString(name), TString("VST3::Maker"), TString(deviceId), TString("Maker")});
      ASSERT_GE(id, 1u) << name;
      database->GetImportExport().SetColor(static_cast<std::int32_t>(id), kRed, true);
      if (std::string(name) == "Gone Synth")
        database->GetPluginsLabel().SetPluginFileEnabled(id, false);
    }
    database->Close();
  }

  std::vector<TFileData> Items(std::int32_t color, const std::string& term, THotSwapFilter filter) {
    return Db().GetColorsLabel().GetColorLabelItems(color, term, filter);
  }
  // The names of the rows before the plug-ins, sorted, then "|", then the
  // plug-ins' names in row order.
  static std::string Listing(const std::vector<TFileData>& rows) {
    TNames main;
    std::string plugins;
    for (const TFileData& row : rows) {
      if (row.mFileType == SFourCharCode("plug"))
        plugins += " " + row.mName.ToUtf8String();
      else
        main.push_back(row.mName.ToUtf8String());
    }
    std::sort(main.begin(), main.end());
    std::string listing;
    for (const std::string& name : main)
      listing += name + " ";
    return listing + "|" + plugins;
  }
  // Plug-ins come after every other row.
  static bool PluginsLast(const std::vector<TFileData>& rows) {
    return std::is_partitioned(rows.begin(), rows.end(), [](const TFileData& row) {
      return row.mFileType != SFourCharCode("plug");
    });
  }
  std::string NameOf(std::int32_t fileId) {
    const std::vector<std::string> rows =
        OwnRows("SELECT name FROM files WHERE file_id = " + std::to_string(fileId));
    return rows.empty() ? std::string() : rows.front();
  }
  TNames UserFolders(THotSwapFilter filter) {
    TNames names;
    for (const std::int32_t id : Db().GetFetchUserFolder().FetchUserFolders(filter))
      names.push_back(NameOf(id));
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(ColorLabelsTest, StatementsAreRegisteredWithoutOrderAndPlan) {
  for (const char* sql : {KFetchAllUserFolders,
                          KFetchUserFolderByDeviceQuery,
                          KFetchUserFolderForChainQuery,
                          KFetchUserFolderForInstrumentQuery,
                          KFetchUserFoldersForFileTypeQuery,
                          KAllFilesOrFoldersForColorsAndMaskQuery,
                          KAllFilesOrFoldersForColorsAndMask_FilteredQuery,
                          KDevicesOfTypeWithMatchingPresetsInVirtualFolders,
                          KHotSwapByFileTypeColorsQuery,
                          KHotSwapByFileTypeColors_FilteredQuery,
                          KHotSwapDevicesColorsQuery,
                          KHotSwapDevicesColors_FilteredQuery,
                          KHotSwapDevicesInInstrumentChainColorsQuery,
                          KHotSwapDevicesInInstrumentChainColors_FilteredQuery,
                          KHotSwapDevicesInInstrumentColors_FilteredQuery,
                          KHotSwapDevicesInInstrumentQuery,
                          KLoadEnabledColorsPluginsQuery,
                          KLoadEnabledColorsPlugins_FilterSearchQuery,
                          KLoadEnabledColorsPlugins_HotswapQuery,
                          KLoadEnabledColorsPlugins_SearchHotswapQuery}) {
    ExpectLabelStatement(sql);
  }
}

TEST_F(ColorLabelsTest, UserFoldersByFilter) {
  const TNames all = {"uA", "uB", "uC", "uD", "uE"};
  struct Case {
    THotSwapFilter filter;
    TNames folders;
  } cases[] = {
      {{}, all},
      // Target kind 3 lists every user folder, whatever else the filter says.
      {{3, 0, 0}, all},
      {{3, 2, kWaveKind}, all},
      // Folders and device folders never count as content: uC holds only them.
      {{2, 0, kAllFileKinds}, {"uA", "uB", "uD", "uE"}},
      {{2, 0, 0x300}, {}},
      {{2, 0, kWaveKind}, {"uA"}},
      // By the device-type name alone.
      {{0, 2, 0}, {"uB"}},
      {{0, 4, kAllFileKinds}, {}},
      // Instruments, or content of the kinds.
      {{0, 1, 0}, {"uC", "uD", "uE"}},
      {{0, 1, kWaveKind}, {"uA", "uC", "uD", "uE"}},
      // Chained into an instrument: content of type Drum Kivet does not count.
      {{1, 1, 0}, {"uC", "uE"}},
      {{1, 1, kWaveKind}, {"uA", "uC", "uE"}},
      {{1, 2, 0}, {"uB"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UserFolders(c.filter), c.folders)
        << c.filter.mTargetKind << "/" << c.filter.mDeviceType << "/" << c.filter.mFileKindMask;
}

TEST_F(ColorLabelsTest, ColorItemsByFilterAndTerm) {
  struct Case {
    std::int32_t color;
    const char* term;
    THotSwapFilter filter;
    const char* listing;
  } cases[] = {
      // Every coloured item, then the enabled coloured plug-ins.
      {kRed,
       "",
       {},
       "Drum Kivet Effects Keys Synths drum kivet kick.wav score.mid | Shimmer "
       "Verb Blue Synth"},
      // The colour bit is the index modulo 32.
      {kRed + 32,
       "",
       {},
       "Drum Kivet Effects Keys Synths drum kivet kick.wav score.mid | "
       "Shimmer Verb Blue Synth"},
      {kBlue, "", {}, "bass.wav |"},
      {kBlue, "sh", {}, "bass.wav |"},
      // A term: direct matches, device folders through their presets (the
      // patching library's by type, the virtual folders' of every device
      // type), items that a matching patch refers to; plug-ins that match.
      {kRed, "shimmer", {}, "Drum Kivet Keys drum kivet kick.wav | Shimmer Verb"},
      {kRed, "kick", {}, "kick.wav |"},
      // File kinds: no plug-ins; folders count by their content.
      {kRed,
       "",
       {2, 0, kAllFileKinds},
       "Drum Kivet Effects Keys Synths drum kivet kick.wav score.mid |"},
      {kRed, "", {2, 0, kWaveKind}, "kick.wav |"},
      {kRed, "", {2, 0, 0}, "|"},
      // Target kind 3 is kind 2 with plug-ins.
      {kRed, "", {3, 0, kWaveKind}, "kick.wav | Shimmer Verb Blue Synth"},
      // Devices of a type, directly or through a folder's content.
      {kRed, "", {0, 2, 0}, "Effects | Shimmer Verb"},
      {kRed, "", {0, 4, 0}, "|"},
      {kRed, "", {0, 1, 0}, "Drum Kivet Keys Synths drum kivet | Blue Synth"},
      {kRed, "", {0, 1, kWaveKind}, "Drum Kivet Keys Synths drum kivet kick.wav | Blue Synth"},
      // Chained into an instrument: the Drum Kivet's rows are left out; the
      // filter's kinds count for instruments, the audio kinds for others.
      {kRed, "", {1, 1, 0}, "Keys Synths drum kivet | Blue Synth"},
      {kRed, "", {1, 1, kWaveKind}, "Keys Synths drum kivet kick.wav | Blue Synth"},
      {kRed, "", {1, 2, 0}, "Effects kick.wav | Shimmer Verb"},
      // Found through presets: the folder named exactly "Drum Kivet" goes.
      {kRed, "shimmer", {1, 1, 0}, "Keys drum kivet |"},
      {kRed, "shimmer", {0, 2, 0}, "| Shimmer Verb"},
  };
  for (const Case& c : cases) {
    const std::vector<TFileData> rows = Items(c.color, c.term, c.filter);
    EXPECT_EQ(Listing(rows), c.listing)
        << c.color << " '" << c.term << "' " << c.filter.mTargetKind << "/" << c.filter.mDeviceType
        << "/" << c.filter.mFileKindMask;
    EXPECT_TRUE(PluginsLast(rows));
  }
}

TEST_F(ColorLabelsTest, WithATermTheItemsComeInFileIdOrderOnce) {
  for (const THotSwapFilter& filter :
       {THotSwapFilter{}, THotSwapFilter{1, 1, 0}, THotSwapFilter{0, 1, kWaveKind}}) {
    const std::vector<TFileData> rows = Items(kRed, "shimmer", filter);
    std::vector<std::int32_t> ids;
    for (const TFileData& row : rows)
      if (row.mFileType != SFourCharCode("plug"))
        ids.push_back(row.mFileId);
    ASSERT_FALSE(ids.empty()) << filter.mTargetKind;
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end())) << filter.mTargetKind;
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << filter.mTargetKind;
  }
}

// Without a statement of its own, target kind 3 with a term searches like
// kind 2 instead of reading a missing statement.
TEST_F(ColorLabelsTest, TargetKindThreeWithATermAnswersTheKindTwoItems) {
  for (const char* term : {"kick", "score", "shimmer"}) {
    const std::vector<TFileData> kindTwo = Items(kRed, term, {2, 0, kAllFileKinds});
    std::vector<TFileData> kindThree = Items(kRed, term, {3, 0, kAllFileKinds});
    kindThree.erase(
        std::remove_if(kindThree.begin(), kindThree.end(),
                       [](const TFileData& row) { return row.mFileType == SFourCharCode("plug"); }),
        kindThree.end());
    EXPECT_EQ(Listing(kindThree), Listing(kindTwo)) << term;
  }
  EXPECT_EQ(Listing(Items(kRed, "kick", {3, 0, kAllFileKinds})), "kick.wav |");
}

TEST_F(ColorLabelsTest, ANegativeColourIsReportedAndListsNothing) {
  std::vector<std::string> reports;
  quorvan::addAssertionHandler([&reports](const char* expression, const char* file, int) {
    reports.push_back(std::string(expression) + " @" + file);
  });
  const std::vector<TFileData> rows = Items(-1, "shimmer", {});
  quorvan::assertionHandlers().pop_back();
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(reports, (TNames{"index >= 0 @ColorUtils"}));
}

TEST(ColorLabelMergeTest, MergeSortsByFileIdAndKeepsEachIdOnce) {
  const auto rows = [](std::vector<std::int32_t> ids) {
    std::vector<TFileData> data;
    for (const std::int32_t id : ids) {
      data.emplace_back();
      data.back().mFileId = id;
    }
    return data;
  };
  const auto ids = [](const std::vector<TFileData>& data) {
    std::vector<std::int32_t> result;
    for (const TFileData& row : data)
      result.push_back(row.mFileId);
    return result;
  };
  struct Case {
    std::vector<std::int32_t> target, extra, merged;
  } cases[] = {
      {{}, {}, {}},
      {{9, 2, 5}, {}, {2, 5, 9}},
      {{}, {4, 4, 1}, {1, 4}},
      {{7, 3}, {3, 8, 1, 7}, {1, 3, 7, 8}},
  };
  for (const Case& c : cases) {
    std::vector<TFileData> target = rows(c.target);
    SMergeUniqueFileData(target, rows(c.extra));
    EXPECT_EQ(ids(target), c.merged);
  }
}

TEST(ColorLabelMergeTest, OnlyTheExactDrumKivetNameIsRemoved) {
  std::vector<TFileData> rows;
  for (const char* name : {"Drum Kivet", "drum kivet", "Keys", "Drum Kivet ", "Drum Kivet", "Dr"}) {
    rows.emplace_back();
    rows.back().mName = TString(name);
  }
  rows.erase(SRemoveDrumKivetRows(rows.begin(), rows.end()), rows.end());
  TNames names;
  for (const TFileData& row : rows)
    names.push_back(row.mName.ToUtf8String());
  EXPECT_EQ(names, (TNames{"drum kivet", "Keys", "Drum Kivet ", "Dr"}));
}

TEST_F(ColorLabelsTest, BrowserSlotsAnswerEmptyWithoutADatabase) {
  TRefPtr<LFileSystem> fileSystem(new LFileSystem());
  NFileSystemLibrary::ILibrary& library = *fileSystem;
  EXPECT_TRUE(library.FetchAllUserFolders({}).empty());
  EXPECT_TRUE(library.GetColorLabelItems(kRed, "", {}).empty());
  const std::vector<std::int32_t> folders = Db().GetFetchUserFolder().FetchUserFolders({0, 2, 0});
  const std::string listing = Listing(Items(kRed, "shimmer", {}));
  CloseDatabase();
  fileSystem->OpenDatabase(fs::path(File()), 1, 0, 0);
  EXPECT_EQ(library.FetchAllUserFolders({0, 2, 0}), folders);
  EXPECT_EQ(library.FetchAllUserFolders({}).size(), 5u);
  EXPECT_EQ(Listing(library.GetColorLabelItems(kRed, "shimmer", {})), listing);
}

} // namespace
