// The sounds label: which tag folders hold suitable instrument presets,
// the presets of one tag folder, the filter test, and the browser's slots,
// on a library built once per suite through the database's writers.

#include "filedb/FileDatabaseFixture.h"

#include "quorvan/vesk_library/LabelPattern.h"
#include "quorvan/vesk_library/Metadata.h"
#include "quorvan/vesk_library/browser/LFileSystem.h"
#include "quorvan/vesk_library/components/TSoundsLabelDbComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = quorvan::filesystem;
using quorvan::vesk_library::Metadata;

constexpr const char* kDrumKivetId = "device:quorvan:instr:RariRovezIzurid";
constexpr const char* kSynthId = "device:quorvan:instr:InstrumentKivetDevice";

struct TPreset {
  const char* relative;
  // 'DvTy' and 'DvId' values; null for none.
  const char* deviceType;
  const char* deviceId;
};

// The library (below the suite's tree):
//   lib            place kind 0
//     Pianos/      grand.wav (instrument), hidden.wav (instrument, not shown
//                  when browsing), drumkit.wav (the Drum Kivet), echo.wav
//                  (audio effect)
//     Drums/       kit.wav (the Drum Kivet)
//     Effects/     delay.wav (audio effect)
//     Bare/        bare.wav (instrument, device id NULL)
//     Nested       place kind 2 inside lib: Pads/pad.wav (instrument)
//   user           place kind 2 without a library place above
//     Leads/       lead.wav (instrument)
// Tag folders (group 1): "Piano" twice {Pianos}, "Kits" {Drums}, "FX"
// {Effects}, "Bare" {Bare}, "Pads" {Pads}, "Leads" {Leads}, "Lower"
// {pianos}; group 3: "Hits" {Pianos}.
class SoundsLabelTest : public filedbtest::LibraryFixture<SoundsLabelTest> {
protected:
  static void SetUpTestSuite() {
    TRefPtr<TFileDatabase> database = PrepareLibrary("sounds-label", "/db/files.db");
    for (const TPreset& preset : kPresets) {
      MakeOnDisk(preset.relative, false);
      Metadata metadata;
      metadata.mVersion = 1;
      metadata.setValue<std::string>(SFourCharCode("DvTy"), preset.deviceType);
      if (preset.deviceId)
        metadata.setValue<std::string>(SFourCharCode("DvId"), preset.deviceId);
      ASSERT_GE(database->AddOrUpdateFileForPath(Path(preset.relative), metadata), 1u);
    }
    const auto folder = [&](const char* relative, std::uint32_t kind) {
      return TLibraryFolder{database->FindFileIdForPath(Path(relative)), kind, TString(relative)};
    };
    database->SetLibraryFolders({folder("/lib", 0), folder("/lib/Nested", 2), folder("/user", 2)});
    database->SetVisibilityFlags(
        static_cast<std::int32_t>(database->FindFileIdForPath(Path("/lib/Pianos/hidden.wav"))), 2);
    // The writers store an empty device id; a NULL one comes from older rows.
    ASSERT_EQ(sqlite3_exec(database->GetConnection()->GetConnection(),
                           "UPDATE files SET device_id = NULL WHERE name = 'bare.wav'", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    const auto tag = [&](const char* name, std::uint32_t group, const char* pattern) {
      database->InsertVirtualFolder({TString(name), group, {TString(pattern)}});
    };
    tag("Piano", 1, "Pianos");
    tag("Piano", 1, "Pianos");
    tag("Kits", 1, "Drums");
    tag("FX", 1, "Effects");
    tag("Bare", 1, "Bare");
    tag("Pads", 1, "Pads");
    tag("Leads", 1, "Leads");
    tag("Lower", 1, "pianos");
    tag("Hits", 3, "Pianos");
    database->Close();
  }

  static std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::vector<std::string> Names(const std::vector<TString>& rows) {
    std::vector<std::string> names;
    for (const TString& row : rows)
      names.push_back(row.ToUtf8String());
    return Sorted(names);
  }
  static std::vector<std::string> Names(const std::vector<TFileData>& rows) {
    return filedbtest::SortedNames(rows);
  }

  static constexpr TPreset kPresets[] = {
      {"/lib/Pianos/grand.wav", "Instrument", kSynthId},
      {"/lib/Pianos/hidden.wav", "Instrument", kSynthId},
      {"/lib/Pianos/drumkit.wav", "Instrument", kDrumKivetId},
      {"/lib/Pianos/echo.wav", "Audio Effect", kSynthId},
      {"/lib/Drums/kit.wav", "Instrument", kDrumKivetId},
      {"/lib/Effects/delay.wav", "Audio Effect", kSynthId},
      {"/lib/Bare/bare.wav", "Instrument", nullptr},
      {"/lib/Nested/Pads/pad.wav", "Instrument", kSynthId},
      {"/user/Leads/lead.wav", "Instrument", kSynthId},
  };
};

using TNames = std::vector<std::string>;
const TNames kWithContent = {"Pads", "Piano", "Piano"};

TEST_F(SoundsLabelTest, TagFoldersByFilterAndTerm) {
  // pad.wav's own place is the user folder inside the library.
  ASSERT_EQ(OwnRows("SELECT p.folder_kind FROM files AS f INNER JOIN places AS p"
                    " ON p.file_id = f.place_id WHERE f.name = 'pad.wav'"),
            TNames{"2"});
  struct Case {
    const char* term;
    THotSwapFilter filter;
    TNames folders;
  } cases[] = {
      // Drum Kivet presets, effects, presets without a device id, a user
      // folder outside the library, other groups and other letter case make
      // no tag folder; two tag folders of one name come twice.
      {"", {}, kWithContent},
      {"g", {}, kWithContent},
      {"grand", {}, {"Piano", "Piano"}},
      {"pad", {}, {"Pads"}},
      {"echo", {}, {}},
      {"kit", {}, {}},
      {"lead", {}, {}},
      {"hidden", {}, {}},
      {"pianos", {}, {}},
      {"gran*", {}, {"Piano", "Piano"}},
      // The filter test.
      {"", {1, 1, 0}, kWithContent},
      {"", {0, 1, 0}, kWithContent},
      {"", {3, 0, 0}, kWithContent},
      {"", {3, 2, 0}, kWithContent},
      {"grand", {3, 4, 0}, {"Piano", "Piano"}},
      {"", {0, 2, 0}, {}},
      {"", {0, 4, 0}, {}},
      {"", {1, 0, 0}, {}},
      {"", {2, 0, 0}, {}},
      {"grand", {2, 1, 0}, {"Piano", "Piano"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Names(Db().GetSoundsLabel().FindTagFolders(c.term, c.filter)), c.folders)
        << "'" << c.term << "' " << c.filter.mTargetKind << "/" << c.filter.mDeviceType;
}

TEST_F(SoundsLabelTest, FilesOfOneTagFolder) {
  struct Case {
    const char* tagFolder;
    const char* term;
    TNames files;
  } cases[] = {
      {"Piano", "", {"grand.wav"}},
      {"Piano", "gr", {"grand.wav"}},
      {"Piano", "grand", {"grand.wav"}},
      {"Piano", "echo", {}},
      {"Piano", "pad", {}},
      {"Pads", "", {"pad.wav"}},
      {"Kits", "", {}},
      {"FX", "", {}},
      {"Bare", "", {}},
      {"Leads", "", {}},
      {"Lower", "", {}},
      {"piano", "", {}},
      {"Hits", "", {}},
      {"Missing", "", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Names(Db().GetSoundsLabel().FindFilesForTagFolder(TString(c.tagFolder), c.term)),
              c.files)
        << c.tagFolder << " '" << c.term << "'";
}

TEST_F(SoundsLabelTest, FilesCarryTheirRows) {
  const std::vector<TFileData> rows =
      Db().GetSoundsLabel().FindFilesForTagFolder(TString("Piano"), "");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].mFileId,
            static_cast<std::int32_t>(Db().FindFileIdForPath(Path("/lib/Pianos/grand.wav"))));
  EXPECT_EQ(rows[0].mDeviceId.ToUtf8String(), kSynthId);
  EXPECT_TRUE(rows[0].mDirectMatch);
}

TEST_F(SoundsLabelTest, TheBrowserSlotsAnswerEmptyWithoutADatabase) {
  TRefPtr<LFileSystem> fileSystem(new LFileSystem());
  EXPECT_TRUE(fileSystem->FindSoundsTagFolders("", {}).empty());
  EXPECT_TRUE(fileSystem->FindSoundsFilesForTagFolder(TString("Piano"), "").empty());
  CloseDatabase();
  fileSystem->OpenDatabase(fs::path(File()), 1, 0, 0);
  EXPECT_EQ(Names(fileSystem->FindSoundsTagFolders("", {})), kWithContent);
  EXPECT_EQ(Names(fileSystem->FindSoundsFilesForTagFolder(TString("Pads"), "pad")),
            (TNames{"pad.wav"}));
}

} // namespace
