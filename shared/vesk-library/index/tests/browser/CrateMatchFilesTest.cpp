// The children and grandchildren of a browser folder: the choice of
// statement by filter and term, the Drum Kivet exclusion, folders hidden
// from search, terms that look like query syntax, and the browser's slots,
// on a library built once per suite through the database's writers.

#include "filedb/FileDatabaseFixture.h"

#include "quorvan/database/DatabaseTransactions.h"
#include "quorvan/database/Transaction.h"
#include "quorvan/vesk_library/LabelPattern.h"
#include "quorvan/vesk_library/Metadata.h"
#include "quorvan/vesk_library/browser/LFileSystem.h"
#include "quorvan/vesk_library/components/TCrateDbComponent.h"
#include "quorvan/vesk_library/components/TMatchFilesDbComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = quorvan::filesystem;
using quorvan::vesk_library::Metadata;

// Tests how a browser folder's children and grandchildren are listed under a hot-swap filter and a
// search term. The suite creates every file on disk once. Inside one committed transaction it adds
// the plain files and two presets, marks Samples/Hidden with a visibility flag, and closes the
// database. Kit and Rack are written to disk but are added to the database only by the Drum Kivet
// test, the first time a case needs them. Each test reduces the returned rows to sorted
// "name:direct" strings, so the expectations do not depend on row order.
constexpr std::uint32_t kPresetKind = 32;
constexpr const char* kDrumKivetId = "device:quorvan:instr:RariRovezIzurid";

// One preset file: a path plus the metadata to store. The device type is always written; AddPreset
// checks the first character of the other two and skips a key whose string is empty.
struct TPreset {
  const char* relative;
  const char* deviceType;
  // 'type' and 'device-folder' values; empty for none.
  const char* typeName;
  const char* deviceFolder;
};

// The library (below the suite's tree):
//   Lib/Effects/Reverbs/hall.adv            Audio Effect preset
//   Lib/Instruments/Keys/keys grand.adv     Instrument preset, 'type' "Grand
//                                           Piano", another device folder
//   Lib/Samples/loop.wav
//   Lib/Samples/Hidden/secret.wav           hidden from search
//   Lib/top.wav
// On disk only, added by the cases that need a Drum Kivet stored:
//   Lib/Drums/kit.adv                       'type' "Drum Kivet"
//   Lib/Racks/rack.adv                      the Drum Kivet's device folder
class CrateMatchFilesTest : public filedbtest::LibraryFixture<CrateMatchFilesTest> {
protected:
  // Disk files for all four presets are made here, but only hall and grand are stored. This lets
  // the Drum Kivet test add kit and rack later by path alone.
  static void SetUpTestSuite() {
    TRefPtr<TFileDatabase> database = PrepareLibrary("crate-match-files", "/db/files.db");
    for (const char* relative :
         {"/lib/Samples/loop.wav", "/lib/Samples/Hidden/secret.wav", "/lib/top.wav"})
      MakeOnDisk(relative, false);
    for (const TPreset& preset : {kHall, kGrand, kKit, kRack})
      MakeOnDisk(preset.relative, false);
    // Every database write in setup goes through this transaction, which must be committed before
    // Close.
    quorvan::database::Transaction transaction;
    database->BeginTransaction(transaction, true);
    for (const char* relative :
         {"/lib/Samples/loop.wav", "/lib/Samples/Hidden/secret.wav", "/lib/top.wav"})
      ASSERT_GE(database->AddOrUpdateFileForPath(Path(relative), std::nullopt), 1u);
    for (const TPreset& preset : {kHall, kGrand})
      AddPreset(*database, preset);
    // Flag 1 on the Hidden folder hides it and secret.wav from listings: "secret" finds nothing,
    // and Samples lists only loop.wav.
    database->SetVisibilityFlags(
        static_cast<std::int32_t>(database->FindFileIdForPath(Path("/lib/Samples/Hidden"))), 1);
    SCommitTransaction(transaction);
    database->Close();
  }

  // The preset's file type is always 'qdv-'. An ASSERT failure here ends only this helper, so the
  // caller keeps running.
  static void AddPreset(TFileDatabase& database, const TPreset& preset) {
    Metadata metadata;
    metadata.mVersion = 1;
    metadata.mFileType = SFourCharCode("qdv-");
    metadata.setValue<std::string>(SFourCharCode("DvTy"), preset.deviceType);
    if (*preset.typeName)
      metadata.setValue<std::string>(SFourCharCode("DvCN"), preset.typeName);
    if (*preset.deviceFolder)
      metadata.setValue<std::string>(SFourCharCode("FoDv"), preset.deviceFolder);
    ASSERT_GE(database.AddOrUpdateFileForPath(Path(preset.relative), metadata), 1u);
  }

  // A path that was never stored gives id 0. The Drum Kivet test relies on this to tell whether
  // kit.adv has been added yet.
  std::uint32_t Id(const std::string& relative) { return Db().FindFileIdForPath(Path(relative)); }
  // The audio kind is read from loop.wav's own row rather than hard-coded, so the mask matches
  // whatever kind the database gave it. It returns 0 when the row is missing, and the tests assert
  // against that.
  std::uint32_t AudioKind() {
    const std::vector<std::string> rows =
        OwnRows("SELECT file_kind FROM files WHERE name = 'loop.wav'");
    return rows.empty() ? 0 : static_cast<std::uint32_t>(std::stoul(rows.front()));
  }

  // "name:direct" per row, sorted.
  static std::vector<std::string> Names(const std::vector<TFileData>& rows) {
    // ":1" marks a row that matched directly; ":0" marks a folder found only through its content.
    // For example, the term "hall" returns "Effects:0" because hall.adv lies inside
    // Effects/Reverbs.
    std::vector<std::string> names;
    for (const TFileData& row : rows)
      names.push_back(row.mName.ToUtf8String() + (row.mDirectMatch ? ":1" : ":0"));
    std::sort(names.begin(), names.end());
    return names;
  }
  // The folder's unsigned id is passed on unchanged. GrandChildren below casts it to int32,
  // because GetGrandChildren takes a signed id.
  std::vector<std::string> Children(const std::string& relative, const std::string& term,
                                    const THotSwapFilter& filter) {
    return Names(Db().GetMatchFiles().GetChildren(Id(relative), term, filter));
  }
  std::vector<std::string> GrandChildren(const std::string& relative, const std::string& term,
                                         const THotSwapFilter& filter) {
    return Names(
        Db().GetCrate().GetGrandChildren(static_cast<std::int32_t>(Id(relative)), term, filter));
  }

  // kKit marks a Drum Kivet by its 'type' value and kRack by its device folder, the two routes the
  // chaining filter must exclude. kGrand carries values for both keys.
  static constexpr TPreset kHall{"/lib/Effects/Reverbs/hall.adv", "Audio Effect", "", ""};
  static constexpr TPreset kGrand{"/lib/Instruments/Keys/keys grand.adv", "Instrument",
                                  "Grand Piano", "device:quorvan:instr:InstrumentKivetDevice"};
  static constexpr TPreset kKit{"/lib/Drums/kit.adv", "Instrument", "Drum Kivet", ""};
  static constexpr TPreset kRack{"/lib/Racks/rack.adv", "Instrument", "", kDrumKivetId};
};

using TNames = std::vector<std::string>;
// With no term every child of /lib counts as a direct match. Hidden lies deeper down, so it never
// appears in this list.
const TNames kLibChildren = {"Effects:1", "Instruments:1", "Samples:1", "top.wav:1"};

// Each case is a folder, a term and a filter (target kind / device type / file-kind mask), with
// the expected sorted child names.
TEST_F(CrateMatchFilesTest, ChildrenByFilterAndTerm) {
  const std::uint32_t audio = AudioKind();
  // A zero audio kind would make every audio-mask case match nothing and pass for the wrong
  // reason.
  ASSERT_NE(audio, 0u);
  struct Case {
    const char* folder;
    const char* term;
    THotSwapFilter filter;
    TNames children;
  } cases[] = {
      // No filter: every searchable child; a two-letter term is no term.
      {"/lib", "", {}, kLibChildren},
      {"/lib", "gr", {}, kLibChildren},
      {"/lib/Samples", "", {}, {"loop.wav:1"}},
      {"/lib/Samples", "secret", {}, {}},
      {"/lib", "secret", {}, {}},
      {"/lib", "hall", {}, {"Effects:0"}},
      {"/lib", "effects", {}, {"Effects:1"}},
      {"/lib", "top", {}, {"top.wav:1"}},
      // Found by its own name and through its content: once, directly.
      {"/lib/Instruments", "keys", {}, {"Keys:1"}},
      // Audio effects by device type alone; the mask is not used.
      {"/lib", "", {0, 2, 0}, {"Effects:1"}},
      {"/lib", "", {0, 2, kAllFileKinds}, {"Effects:1"}},
      {"/lib/Effects", "", {0, 2, 0}, {"Reverbs:1"}},
      {"/lib", "hall", {0, 2, 0}, {"Effects:0"}},
      {"/lib", "effects", {0, 2, 0}, {"Effects:1"}},
      {"/lib", "grand", {0, 2, 0}, {}},
      // Instruments, or rows of the mask's kinds.
      {"/lib", "", {0, 1, 0}, {"Instruments:1"}},
      {"/lib", "", {0, 1, audio}, {"Instruments:1", "Samples:1", "top.wav:1"}},
      {"/lib", "grand", {0, 1, 0}, {"Instruments:0"}},
      {"/lib", "loop", {0, 1, audio}, {"Samples:0"}},
      {"/lib", "instruments", {0, 1, 0}, {"Instruments:1"}},
      // Chained into an instrument.
      {"/lib", "", {1, 1, 0}, {"Instruments:1"}},
      {"/lib", "grand", {1, 1, 0}, {"Instruments:0"}},
      {"/lib", "", {1, 2, kPresetKind}, {"Effects:1", "Instruments:1"}},
      // By file kind: folders count through their content.
      {"/lib", "", {2, 0, audio}, {"Samples:1", "top.wav:1"}},
      {"/lib", "", {3, 0, kPresetKind}, {"Effects:1", "Instruments:1"}},
      {"/lib", "", {2, 0, 0}, {}},
      {"/lib", "loop", {2, 0, audio}, {"Samples:0"}},
      {"/lib", "samples", {2, 0, audio}, {"Samples:1"}},
      {"/lib", "samples", {2, 0, kPresetKind}, {}},
      {"/lib", "reverbs", {2, 0, kPresetKind}, {"Effects:0"}},
      // No statement for a target kind above 3.
      {"/lib", "", {4, 0, kAllFileKinds}, {}},
      {"/lib", "hall", {7, 1, kAllFileKinds}, {}},
  };
  // On failure the case's folder, term and filter fields are printed, so the failing case can be
  // identified.
  for (const Case& c : cases)
    EXPECT_EQ(Children(c.folder, c.term, c.filter), c.children)
        << c.folder << " '" << c.term << "' " << c.filter.mTargetKind << "/" << c.filter.mDeviceType
        << "/" << c.filter.mFileKindMask;
}

// Beyond names, a child row must carry its id, file type, a non-empty type short name and the
// direct flag.
TEST_F(CrateMatchFilesTest, ChildrenCarryTheirRowsAndTopLevelRowsAreChildrenOfZero) {
  const std::vector<TFileData> rows =
      Db().GetMatchFiles().GetChildren(Id("/lib/Effects/Reverbs"), "", {});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].mFileId, static_cast<std::int32_t>(Id(kHall.relative)));
  EXPECT_EQ(rows[0].mFileType, SFourCharCode("qdv-"));
  EXPECT_GT(rows[0].mTypeShortName.GetLength(), 0);
  EXPECT_TRUE(rows[0].mDirectMatch);

  // The expected top level is taken from the files table itself: rows with parent_id 0 whose flag
  // bit 2 is set. GetChildren(0) must return exactly those rows, each as a direct match.
  TNames topLevel;
  for (const std::string& name :
       OwnRows("SELECT name FROM files WHERE parent_id = 0 AND flags & 2 = 2"))
    topLevel.push_back(name + ":1");
  std::sort(topLevel.begin(), topLevel.end());
  ASSERT_FALSE(topLevel.empty());
  EXPECT_EQ(Names(Db().GetMatchFiles().GetChildren(0, "", {})), topLevel);
}

// Grandchildren of /lib are the rows two levels below it: Keys, Reverbs and loop.wav. Hidden is
// excluded because it is flagged.
TEST_F(CrateMatchFilesTest, GrandChildrenByFilterAndTerm) {
  const std::uint32_t audio = AudioKind();
  struct Case {
    const char* term;
    THotSwapFilter filter;
    TNames grandChildren;
  } cases[] = {
      {"", {}, {"Keys:1", "Reverbs:1", "loop.wav:1"}},
      {"gr", {}, {"Keys:1", "Reverbs:1", "loop.wav:1"}},
      {"hall", {}, {"Reverbs:0"}},
      {"reverbs", {}, {"Reverbs:1"}},
      {"loop", {}, {"loop.wav:1"}},
      {"secret", {}, {}},
      // Only a file-kind target or an instrument leads anywhere.
      {"", {3, 0, kAllFileKinds}, {}},
      {"", {0, 2, kAllFileKinds}, {}},
      {"hall", {0, 2, kAllFileKinds}, {}},
      {"", {2, 0, audio}, {"loop.wav:1"}},
      {"", {2, 0, kPresetKind}, {"Keys:1", "Reverbs:1"}},
      {"", {0, 1, kPresetKind}, {"Keys:1", "Reverbs:1"}},
      {"", {2, 0, 0}, {}},
      {"hall", {2, 0, kPresetKind}, {"Reverbs:0"}},
      {"hall", {2, 0, audio}, {}},
      {"loop", {0, 1, audio}, {"loop.wav:1"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GrandChildren("/lib", c.term, c.filter), c.grandChildren)
        << "'" << c.term << "' " << c.filter.mTargetKind << "/" << c.filter.mDeviceType << "/"
        << c.filter.mFileKindMask;
  // Neither the id 0 nor a negative id has grandchildren to list.
  for (const std::int32_t id : {0, -1})
    EXPECT_TRUE(Db().GetCrate().GetGrandChildren(id, "", {}).empty()) << id;
}

// A Drum Kivet (by its 'type' or its device folder) never counts when
// chaining into an instrument; while no such value is stored at all, files
// with other values of those keys still count.
TEST_F(CrateMatchFilesTest, ChainingInLeavesOutTheDrumKivetWhetherStoredOrNot) {
  // The cases are ordered so that the first two run before kit and rack exist, which covers the
  // state where no Drum Kivet value is stored.
  struct Case {
    bool drumsStored;
    const char* term;
    THotSwapFilter filter;
    TNames children;
  } cases[] = {
      {false, "", {1, 1, 0}, {"Instruments:1"}},
      {false, "grand", {1, 1, 0}, {"Instruments:0"}},
      {true, "", {1, 1, 0}, {"Instruments:1"}},
      {true, "grand", {1, 1, 0}, {"Instruments:0"}},
      {true, "kit", {1, 1, 0}, {}},
      {true, "rack", {1, 1, 0}, {}},
      {true, "drums", {1, 1, kPresetKind}, {}},
      {true, "", {1, 1, kPresetKind}, {"Effects:1", "Instruments:1"}},
      // Without chaining in they are instruments like any other.
      {true, "", {0, 1, 0}, {"Drums:1", "Instruments:1", "Racks:1"}},
      {true, "kit", {0, 1, 0}, {"Drums:0"}},
  };
  // The instrument preset has values of both keys, so a NULL from a value
  // that is not stored would drop it.
  ASSERT_EQ(OwnRows("SELECT count(*) FROM metadata WHERE file_id = " +
                    std::to_string(Id(kGrand.relative)) +
                    " AND key IN (metadatakeyid('type'), metadatakeyid('device-folder'))"),
            TNames{"2"});
  for (const Case& c : cases) {
    // Only the first case that needs them adds the two presets; the zero-id check stops the second
    // run from adding them again.
    if (c.drumsStored && Id(kKit.relative) == 0) {
      AddPreset(Db(), kKit);
      AddPreset(Db(), kRack);
      // Both values, 'Drum Kivet' and the device id, must be present in metadata_values before the
      // stored-case expectations mean anything.
      ASSERT_EQ(OwnRows("SELECT count(*) FROM metadata_values WHERE value IN ('Drum Kivet', '" +
                        std::string(kDrumKivetId) + "')"),
                TNames{"2"});
    }
    EXPECT_EQ(Children("/lib", c.term, c.filter), c.children)
        << c.drumsStored << " '" << c.term << "' " << c.filter.mTargetKind << "/"
        << c.filter.mFileKindMask;
  }
}

// Outside text must never become query syntax nor an SQL error.
TEST_F(CrateMatchFilesTest, SearchTermsAreWordsNotQuerySyntax) {
  // Each term contains quotes, brackets, boolean words, a prefix or a colon. Only the plain-filter
  // listing is compared exactly.
  struct Case {
    const char* term;
    TNames children;
  } cases[] = {
      {"(foo", {}},
      {"(hall", {"Effects:0"}},
      {"\"hall", {"Effects:0"}},
      {"hall\" adv", {"Effects:0"}},
      {"a OR b", {}},
      {"hall OR grand", {}},
      {"x NEAR y", {}},
      {"keys NEAR grand", {}},
      {"hall AND", {}},
      {"sys:hall", {}},
      {"\"\"\"\"\"\"", {}},
      {"hal*", {"Effects:0"}},
  };
  for (const Case& c : cases) {
    // Checking first that each term is usable ties the expectations below to a searched listing,
    // not to an ignored term.
    ASSERT_TRUE(SIsSearchTermUsable(c.term)) << c.term;
    EXPECT_EQ(Children("/lib", c.term, {}), c.children) << c.term;
    // For the other filter shapes only the absence of an exception is required, both for children
    // and for grandchildren.
    for (const THotSwapFilter& filter :
         {THotSwapFilter{0, 1, kAllFileKinds}, THotSwapFilter{0, 2, 0}, THotSwapFilter{1, 1, 0},
          THotSwapFilter{2, 0, kAllFileKinds}}) {
      EXPECT_NO_THROW(Children("/lib", c.term, filter)) << c.term << " " << filter.mTargetKind;
      EXPECT_NO_THROW(GrandChildren("/lib", c.term, filter)) << c.term;
    }
  }
}

TEST_F(CrateMatchFilesTest, EveryStatementIsRegisteredAndPreparesWithItsIndex) {
  for (const char* sql :
       {KAllGrandChildrenHotSwapQuery, KAllGrandChildrenSearchQuery,
        KAllGrandChildrenWithFileDataQuery, KAllChildrenHotSwapByDeviceTypeAndSearchQuery,
        KAllChildrenHotSwapByDeviceTypeQuery, KAllChildrenHotSwapByFileTypeAndSearchQuery,
        KAllChildrenHotSwapByFileTypeQuery, KAllChildrenHotSwapChainInKivetAndSearchQuery,
        KAllChildrenHotSwapChainInKivetQuery, KAllChildrenHotSwapInstrumentAndSearchQuery,
        KAllChildrenHotSwapInstrumentQuery, KAllChildrenSearchQuery,
        KAllChildrenWithFileDataQuery}) {
    // ExpectLabelStatement returns the statement's query plan. When the SQL forces the
    // ancestors_ancestor_id index, the plan must actually name it.
    const std::string plan = ExpectLabelStatement(sql);
    if (std::string(sql).find("INDEXED BY ancestors_ancestor_id") != std::string::npos) {
      EXPECT_NE(plan.find("ancestors_ancestor_id"), std::string::npos) << plan;
    }
  }
}

TEST_F(CrateMatchFilesTest, BrowserSlotsAnswerEmptyWithoutADatabase) {
  // A freshly built LFileSystem has no database open, so each of its slots must return an empty
  // result rather than fail.
  TRefPtr<LFileSystem> fileSystem(new LFileSystem());
  NFileSystemLibrary::ILibrary& library = *fileSystem;
  EXPECT_TRUE(library.GetChildren(0, "", {}).empty());
  EXPECT_TRUE(library.GetGrandChildren(1, "", {}).empty());
  // The id is read before CloseDatabase because Id goes through Db(). The expected answers were
  // also fixed in setup, before the slots open the same file themselves.
  const std::uint32_t lib = Id("/lib");
  CloseDatabase();
  fileSystem->OpenDatabase(fs::path(File()), 1, 0, 0);
  // After OpenDatabase the slots must give the same listings as the database components: plain
  // children, the audio-effect filter with a term, and grandchildren found by name.
  EXPECT_EQ(Names(library.GetChildren(lib, "", {})), kLibChildren);
  EXPECT_EQ(Names(library.GetChildren(lib, "hall", {0, 2, 0})), (TNames{"Effects:0"}));
  EXPECT_EQ(Names(library.GetGrandChildren(static_cast<std::int32_t>(lib), "reverbs", {})),
            (TNames{"Reverbs:1"}));
  // A zero id still gives no grandchildren through the slot, the same as through the component.
  EXPECT_TRUE(library.GetGrandChildren(0, "", {}).empty());
}

} // namespace
