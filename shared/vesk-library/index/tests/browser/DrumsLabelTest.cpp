// The drums label: the Drum Kivet presets, the bare Drum Kivet device of the
// core library, and the drum-hit virtual folders with their content, by
// hot-swap filter and search term, on a library built once per suite
// through the database's writers; and the browser's slots over them.

#include "filedb/FileDatabaseFixture.h"

#include "quorvan/vesk_library/Metadata.h"
#include "quorvan/vesk_library/browser/LFileSystem.h"
#include "quorvan/vesk_library/components/TDrumsLabelDbComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = quorvan::filesystem;
using quorvan::vesk_library::Metadata;
using TNames = std::vector<std::string>;

// Shared by the two kit presets under Drums and the three 'dfld' device folders; other.qdg carries
// a different id, and the cases below expect GetAllDrumKivets to leave it out.
constexpr const char* kDrumKivetId = "device:quorvan:instr:RariRovezIzurid";

// One entry of the suite's library: where it lies below the tree, what metadata SetUpTestSuite
// writes for it, and whether it ends up hidden.
struct TItem {
  const char* relative;
  // MakeOnDisk receives this to create a directory instead of a file.
  bool folder;
  // File type code; null for the one the name gives.
  const char* fileType;
  // 'device-type', 'device-name', 'cont-device-id', 'device-folder'; null
  // for none.
  const char* deviceType;
  const char* deviceName;
  const char* contDeviceId;
  const char* deviceFolder;
  // When false, SetUpTestSuite sets visibility flag 2 on the row once the places exist.
  // LibraryIsAsDescribed checks that snare.wav, kit two.qdg and the core Drum Kivet are then the
  // rows with flags bit 0 clear.
  bool visible;
};

// The library (below the suite's tree):
//   lib (place kind 0)     Kicks/ kick.wav, kit.qdg (an Instrument Kivet
//                          preset), piano.qdv (instrument), verb.qdv (audio
//                          effect);
//                          Snares/ snare.wav (hidden), keys.qdv (instrument);
//                          hats/ hat.wav (the pattern is "Hats");
//                          Drums/ kit one.qdg, kit two.qdg (hidden), both of
//                          the Drum Kivet, other.qdg (of another device)
//   lib/Pack (kind 6)      Kicks/ deep.wav: below two library places
//   core (kind 8)          Drum Kivet/ (the device folder, hidden)
//   core/Inner (kind 2)    Drum Kivet/ (the device folder)
//   user (kind 2)          Drum Kivet/ (the device folder, not in the core)
//   virtual folders of group 3: Kick "Kicks", Snare "Snares", Hat "Hats",
//   Empty "Nothing"; of group 2: Pianos "Kicks"
const TItem kItems[] = {
    {"/lib", true, nullptr, nullptr, nullptr, nullptr, nullptr, true},
    {"/lib/Kicks/kick.wav", false, nullptr, nullptr, nullptr, nullptr, nullptr, true},
    {"/lib/Kicks/kit.qdg", false, "qdg-", nullptr, "Instrument Kivet", nullptr, nullptr, true},
    {"/lib/Kicks/piano.qdv", false, "qdv-", "Instrument", nullptr, nullptr, nullptr, true},
    {"/lib/Kicks/verb.qdv", false, "qdv-", "Audio Effect", nullptr, nullptr, nullptr, true},
    {"/lib/Snares/snare.wav", false, nullptr, nullptr, nullptr, nullptr, nullptr, false},
    {"/lib/Snares/keys.qdv", false, "qdv-", "Instrument", nullptr, nullptr, nullptr, true},
    {"/lib/hats/hat.wav", false, nullptr, nullptr, nullptr, nullptr, nullptr, true},
    {"/lib/Drums/kit one.qdg", false, "qdg-", nullptr, nullptr, kDrumKivetId, nullptr, true},
    {"/lib/Drums/kit two.qdg", false, "qdg-", nullptr, nullptr, kDrumKivetId, nullptr, false},
    {"/lib/Drums/other.qdg", false, "qdg-", nullptr, nullptr, "device:quorvan:instr:Other", nullptr,
     true},
    {"/lib/Pack/Kicks/deep.wav", false, nullptr, nullptr, nullptr, nullptr, nullptr, true},
    {"/core/Drum Kivet", true, "dfld", "Instrument", nullptr, nullptr, kDrumKivetId, false},
    {"/core/Inner/Drum Kivet", true, "dfld", "Instrument", nullptr, nullptr, kDrumKivetId, true},
    {"/user/Drum Kivet", true, "dfld", "Instrument", nullptr, nullptr, kDrumKivetId, true},
};

// The four-character code of a text of four characters.
std::uint32_t CodeOf(const char* text) {
  // Packs the first four characters big-endian, so the first character lands in the highest byte.
  // The text must have at least four characters; a shorter text reads past its end.
  std::uint32_t code = 0;
  for (int i = 0; i < 4; ++i)
    code = (code << 8) | static_cast<unsigned char>(text[i]);
  return code;
}

// Only the fields the item sets are written. An item with no field and no file type gives
// std::nullopt. Here that is /lib and the four .wav files, whose type then comes from the name
// alone.
std::optional<Metadata> MetadataOf(const TItem& item) {
  Metadata metadata;
  metadata.mVersion = 1;
  // Becomes true on the first key or file type written; it decides between a Metadata and
  // std::nullopt.
  bool any = false;
  const auto set = [&](const char* key, const char* value) {
    if (value) {
      metadata.setValue<std::string>(CodeOf(key), value);
      any = true;
    }
  };
  set("DvTy", item.deviceType);
  set("DvNm", item.deviceName);
  set("DvCI", item.contDeviceId);
  set("FoDv", item.deviceFolder);
  // The file type is a member of Metadata, not a keyed value, so it bypasses set() and needs its
  // own flag update.
  if (item.fileType) {
    metadata.mFileType = CodeOf(item.fileType);
    any = true;
  }
  if (!any)
    return std::nullopt;
  return metadata;
}

// Fields in order: target kind, device type and file-kind mask, as Describe prints them.
// VirtualFolderModeByFilter maps kNoFilter to everything. It maps kInstrument, kChain and kKind3
// to everything for the target, kSamples to samples only, and kAudioEffect, kSamplesWithoutWave
// and kKind4 to nothing.
const THotSwapFilter kNoFilter{};
const THotSwapFilter kInstrument{0, 1, 0};
const THotSwapFilter kAudioEffect{0, 2, 0};
const THotSwapFilter kChain{1, 1, 0};
const THotSwapFilter kSamples{2, 0, TDrumsLabelDbComponent::kAudioFileKinds};
// Same target kind as kSamples but with another mask. Every case in this file that uses it expects
// an empty result.
const THotSwapFilter kSamplesWithoutWave{2, 0, 0x38C0};
const THotSwapFilter kKind3{3, 0, 0};
const THotSwapFilter kKind4{4, 0, 0};

class DrumsLabelTest : public filedbtest::LibraryFixture<DrumsLabelTest> {
protected:
  // The rows must exist before the places, because each place is given by the file id
  // FindFileIdForPath returns for its folder. Visibility and virtual folders come after the
  // places.
  static void SetUpTestSuite() {
    TRefPtr<TFileDatabase> database = PrepareLibrary("drums-label", "/db/files.db");
    // Every item is on disk before the first row is written.
    for (const TItem& item : kItems)
      MakeOnDisk(item.relative, item.folder);
    for (const TItem& item : kItems)
      ASSERT_GE(database->AddOrUpdateFileForPath(Path(item.relative), MetadataOf(item)), 1u)
          << item.relative;
    // /lib/Pack lies inside /lib and /core/Inner inside /core, so some files sit below two places.
    // relative + 1 drops the leading slash for the place name: "/lib/Pack" becomes "lib/Pack".
    std::vector<TLibraryFolder> places;
    for (const auto& [relative, kind] :
         {std::pair{"/lib", 0u}, std::pair{"/lib/Pack", 6u}, std::pair{"/core", 8u},
          std::pair{"/core/Inner", 2u}, std::pair{"/user", 2u}})
      places.push_back({database->FindFileIdForPath(Path(relative)), kind, TString(relative + 1)});
    database->SetLibraryFolders(places);
    // The hidden rows are snare.wav, kit two.qdg and /core/Drum Kivet.
    for (const TItem& item : kItems)
      if (!item.visible)
        database->SetVisibilityFlags(
            static_cast<std::int32_t>(database->FindFileIdForPath(Path(item.relative))), 2);
    // Hat's pattern "Hats" names no folder, because the folder on disk is "hats" and patterns
    // compare exactly. Empty's pattern "Nothing" names nothing at all. Pianos is in group 2 yet
    // shares "Kicks" with Kick.
    database->ReplaceVirtualFolders({{TString("Kick"), 3, {TString("Kicks")}},
                                     {TString("Snare"), 3, {TString("Snares")}},
                                     {TString("Hat"), 3, {TString("Hats")}},
                                     {TString("Empty"), 3, {TString("Nothing")}},
                                     {TString("Pianos"), 2, {TString("Kicks")}}});
    database->Close();
  }

  // The drums component of the fixture's open database, which every query case goes through.
  TDrumsLabelDbComponent& Drums() { return Db().GetDrumsLabel(); }

  // The paths of the rows (relative to the tree), sorted; "?" for a row of
  // no item.
  TNames Paths(const std::vector<TFileData>& rows) {
    // Maps each item's file id to its relative path and is rebuilt on every call. A row that comes
    // back twice stays twice in the result, as in kickSamples.
    std::map<std::int32_t, std::string> byId;
    for (const TItem& item : kItems)
      byId[static_cast<std::int32_t>(Db().FindFileIdForPath(Path(item.relative)))] = item.relative;
    TNames paths;
    for (const TFileData& row : rows)
      paths.push_back(byId.count(row.mFileId) ? byId[row.mFileId] : "?");
    // Sorting makes each comparison independent of the order the component returns rows in.
    std::sort(paths.begin(), paths.end());
    return paths;
  }
  // Sorted UTF-8 copies of names such as the virtual-folder names or "Drum Hits".
  static TNames Texts(const std::vector<TString>& names) {
    TNames texts;
    for (const TString& name : names)
      texts.push_back(name.ToUtf8String());
    std::sort(texts.begin(), texts.end());
    return texts;
  }
};

// Failure label for a case. For example, term "kick" with kInstrument gives "'kick' 0/1/0".
std::string Describe(const char* term, const THotSwapFilter& filter) {
  return "'" + std::string(term) + "' " + std::to_string(filter.mTargetKind) + "/" +
         std::to_string(filter.mDeviceType) + "/" + std::to_string(filter.mFileKindMask);
}

// The fixture's own SQL checks the stored state the other tests depend on.
TEST_F(DrumsLabelTest, LibraryIsAsDescribed) {
  // Hidden rows, the place of the nested places and the second library
  // ancestor, which the cases below rely on.
  EXPECT_EQ(OwnRows("SELECT name FROM files WHERE flags & 1 = 0 AND name IN ('snare.wav',"
                    " 'kit two.qdg', 'Drum Kivet')"),
            (TNames{"Drum Kivet", "kit two.qdg", "snare.wav"}));
  // deep.wav has both /lib and /lib/Pack as place ancestors, so the count is 2.
  EXPECT_EQ(OwnRows("SELECT count(*) FROM ancestors AS a INNER JOIN places AS p"
                    " ON p.file_id = a.ancestor_id INNER JOIN files AS f ON f.file_id = a.file_id"
                    " WHERE f.name = 'deep.wav'"),
            TNames{"2"});
  // The place recorded for /core/Inner/Drum Kivet is the innermost one, the kind-2 place, not
  // /core.
  EXPECT_EQ(OwnRows("SELECT p.folder_kind FROM files AS f INNER JOIN places AS p"
                    " ON p.file_id = f.place_id WHERE f.file_id = " +
                    std::to_string(Db().FindFileIdForPath(Path("/core/Inner/Drum Kivet")))),
            TNames{"2"});
}

// A static mapping from filter to mode; it needs no library rows.
TEST_F(DrumsLabelTest, VirtualFolderModeByFilter) {
  using Mode = TDrumsLabelDbComponent::EVirtualFolderMode;
  struct Case {
    THotSwapFilter filter;
    Mode mode;
  } cases[] = {
      {kNoFilter, Mode::kModeEverything},
      {{0, 0, 0x38C4}, Mode::kModeEverything},
      {kInstrument, Mode::kModeEverythingForTarget},
      {kAudioEffect, Mode::kModeNothing},
      {{0, 4, 0}, Mode::kModeNothing},
      {kChain, Mode::kModeEverythingForTarget},
      {{1, 2, 0}, Mode::kModeEverythingForTarget},
      {kSamples, Mode::kModeSamplesOnly},
      {kSamplesWithoutWave, Mode::kModeNothing},
      {{2, 0, 0x38C4 | 0x20}, Mode::kModeNothing},
      {kKind3, Mode::kModeEverythingForTarget},
      {kKind4, Mode::kModeNothing},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TDrumsLabelDbComponent::SDrumsVirtualFolderMode(c.filter), c.mode)
        << Describe("", c.filter);
}

// GetBareDrumKivet returns the core and core/Inner folders even though /core/Drum Kivet is hidden.
// It leaves out /user/Drum Kivet, which lies in a kind-2 place outside the core.
TEST_F(DrumsLabelTest, DrumKivetsByFilterAndTerm) {
  const TNames kitOne = {"/lib/Drums/kit one.qdg"};
  // "ki" gives the same rows as an empty term, while "kit" narrows the result. A two-letter term
  // acts as no term at all.
  const TNames bare = {"/core/Drum Kivet", "/core/Inner/Drum Kivet"};
  struct Case {
    const char* term;
    THotSwapFilter filter;
    TNames all;
    TNames bare;
  } cases[] = {
      // Hidden presets never; the bare device hidden or not, in the core or
      // in a place below it.
      {"", kNoFilter, kitOne, bare},
      {"ki", kNoFilter, kitOne, bare},
      {"kit", kNoFilter, kitOne, {}},
      {"drum", kNoFilter, {}, bare},
      {"zzzz", kNoFilter, {}, {}},
      {"", kInstrument, kitOne, bare},
      {"", kKind3, kitOne, bare},
      {"drum", kKind3, {}, bare},
      // Every other filter: nothing.
      {"", kAudioEffect, {}, {}},
      {"", kChain, {}, {}},
      {"", kSamples, {}, {}},
      {"drum", {2, 0, kAllFileKinds}, {}, {}},
      {"", kKind4, {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Paths(Drums().GetAllDrumKivets(c.term, c.filter)), c.all)
        << Describe(c.term, c.filter);
    EXPECT_EQ(Paths(Drums().GetBareDrumKivet(c.term, c.filter)), c.bare)
        << Describe(c.term, c.filter);
  }
}

// DoVirtualFoldersExist answers with the single label "Drum Hits" or with nothing. "k" lists both
// folders, like an empty term. "snare" finds nothing because the only snare sample is hidden.
// "keys" finds Snare through its visible preset.
TEST_F(DrumsLabelTest, VirtualFoldersByFilterAndTerm) {
  const TNames drumHits = {"Drum Hits"};
  struct Case {
    const char* term;
    THotSwapFilter filter;
    TNames exists;
    TNames folders;
  } cases[] = {
      // "Hat" has only a folder "hats"; "Snare" only a hidden sample but a
      // visible preset; "Pianos" of group 2 shares "Kicks".
      {"", kNoFilter, drumHits, {"Kick", "Snare"}},
      {"k", kNoFilter, drumHits, {"Kick", "Snare"}},
      {"kick", kNoFilter, drumHits, {"Kick"}},
      {"keys", kNoFilter, drumHits, {"Snare"}},
      {"snare", kNoFilter, {}, {}},
      {"hat", kNoFilter, {}, {}},
      {"verb", kNoFilter, {}, {}},
      {"", kInstrument, drumHits, {"Kick", "Snare"}},
      {"piano", kChain, drumHits, {"Kick"}},
      {"", kKind3, drumHits, {"Kick", "Snare"}},
      // Samples only: folders with a visible sample, a child matching.
      {"", kSamples, drumHits, {"Kick"}},
      {"deep", kSamples, drumHits, {"Kick"}},
      {"piano", kSamples, drumHits, {"Kick"}},
      {"keys", kSamples, {}, {}},
      {"zzzz", kSamples, {}, {}},
      // Nothing.
      {"", kSamplesWithoutWave, {}, {}},
      {"kick", kSamplesWithoutWave, {}, {}},
      {"", kAudioEffect, {}, {}},
      {"kick", kAudioEffect, {}, {}},
      {"", kKind4, {}, {}},
  };
  // The exists answer is non-empty exactly when FindVirtualFolders lists a folder, in every case
  // of this table.
  for (const Case& c : cases) {
    EXPECT_EQ(Texts(Drums().DoVirtualFoldersExist(c.term, c.filter)), c.exists)
        << Describe(c.term, c.filter);
    EXPECT_EQ(Texts(Drums().FindVirtualFolders(c.term, c.filter)), c.folders)
        << Describe(c.term, c.filter);
  }
}

// With group 3 emptied, "Drum Hits" still comes back for a one-letter term and for the instrument
// filter, but not for "kick" or under samples. The suite's database now keeps only the Pianos
// folder.
TEST_F(DrumsLabelTest, DrumHitsWithoutGroupThreeNeedAUsableTerm) {
  Db().ReplaceVirtualFolders({{TString("Pianos"), 2, {TString("Kicks")}}});
  EXPECT_EQ(Texts(Drums().DoVirtualFoldersExist("k", kNoFilter)), TNames{"Drum Hits"});
  EXPECT_EQ(Texts(Drums().DoVirtualFoldersExist("", kInstrument)), TNames{"Drum Hits"});
  EXPECT_TRUE(Drums().DoVirtualFoldersExist("kick", kNoFilter).empty());
  EXPECT_TRUE(Drums().DoVirtualFoldersExist("", kSamples).empty());
  // Another group's virtual folder is not a drum-hit folder, samples or not.
  for (const THotSwapFilter& filter : {kNoFilter, kSamples})
    EXPECT_TRUE(Drums().FindVirtualFolders("", filter).empty()) << filter.mTargetKind;
}

// Under no filter the Kick content leaves out verb.qdv, an audio-effect preset, but keeps the
// instrument preset and the Kivet preset. Under samples, "piano" finds no file, while
// FindVirtualFolders with the same term and filter still lists Kick.
TEST_F(DrumsLabelTest, FilesInVirtualFolderByFilterAndTerm) {
  const TNames kickAll = {"/lib/Kicks/kick.wav", "/lib/Kicks/kit.qdg", "/lib/Kicks/piano.qdv",
                          "/lib/Pack/Kicks/deep.wav"};
  // Once per library place above the sample.
  const TNames kickSamples = {"/lib/Kicks/kick.wav", "/lib/Pack/Kicks/deep.wav",
                              "/lib/Pack/Kicks/deep.wav"};
  struct Case {
    const char* folder;
    const char* term;
    THotSwapFilter filter;
    TNames files;
  } cases[] = {
      {"Kick", "", kNoFilter, kickAll},
      {"Kick", "ki", kNoFilter, kickAll},
      {"Kick", "", kInstrument, kickAll},
      {"Kick", "", kChain, kickAll},
      {"Kick", "", kKind3, kickAll},
      {"Kick", "kick", kNoFilter, {"/lib/Kicks/kick.wav"}},
      {"Kick", "verb", kNoFilter, {}},
      {"Kick", "", kSamples, kickSamples},
      {"Kick", "deep", kSamples, {"/lib/Pack/Kicks/deep.wav", "/lib/Pack/Kicks/deep.wav"}},
      {"Kick", "piano", kSamples, {}},
      // Hidden files in a visible folder are content.
      {"Snare", "", kNoFilter, {"/lib/Snares/keys.qdv", "/lib/Snares/snare.wav"}},
      {"Snare", "", kSamples, {"/lib/Snares/snare.wav"}},
      {"Snare", "snare", kNoFilter, {"/lib/Snares/snare.wav"}},
      // Names and patterns compare exactly; only group 3 resolves.
      {"Hat", "", kNoFilter, {}},
      {"kick", "", kNoFilter, {}},
      {"Pianos", "", kNoFilter, {}},
      {"Pianos", "", kSamples, {}},
      {"Empty", "", kNoFilter, {}},
      // Nothing.
      {"Kick", "", kSamplesWithoutWave, {}},
      {"Kick", "", kAudioEffect, {}},
      {"Kick", "kick", kAudioEffect, {}},
      {"Kick", "", kKind4, {}},
  };
  // The folder is given by its virtual-folder name; the pattern only picks the disk folders.
  for (const Case& c : cases)
    EXPECT_EQ(Paths(Drums().FindFilesInVirtualFolder(TString(c.folder), c.term, c.filter)), c.files)
        << c.folder << " " << Describe(c.term, c.filter);
}

// No term may throw under either filter. "(kick" is then read as the word kick. "kick OR deep"
// finds nothing, where an OR would have found kick.wav and deep.wav.
TEST_F(DrumsLabelTest, SearchTermsAreWordsNotQuerySyntax) {
  for (const char* term : {"(kick", "kick OR deep", "sys:kick", "\"\"\"\"", "kick AND", "ki*"}) {
    for (const THotSwapFilter& filter : {kNoFilter, kSamples}) {
      EXPECT_NO_THROW(Drums().GetAllDrumKivets(term, filter)) << term;
      EXPECT_NO_THROW(Drums().GetBareDrumKivet(term, filter)) << term;
      EXPECT_NO_THROW(Drums().DoVirtualFoldersExist(term, filter)) << term;
      EXPECT_NO_THROW(Drums().FindVirtualFolders(term, filter)) << term;
      EXPECT_NO_THROW(Drums().FindFilesInVirtualFolder(TString("Kick"), term, filter)) << term;
    }
  }
  EXPECT_EQ(Paths(Drums().FindFilesInVirtualFolder(TString("Kick"), "(kick", kNoFilter)),
            TNames{"/lib/Kicks/kick.wav"});
  EXPECT_TRUE(Drums().FindFilesInVirtualFolder(TString("Kick"), "kick OR deep", kNoFilter).empty());
}

// Each of the eight queries comes in a plain form and a search form, sixteen texts in all. Each
// goes through the fixture's ExpectLabelStatement check.
TEST_F(DrumsLabelTest, StatementsAreRegisteredWithoutOrderAndPlan) {
  for (const char* sql :
       {KAllDrumKivetsQuery, KAllDrumKivets_FilterSearchQuery, KBareDrumKivetFromCoreLibraryQuery,
        KBareDrumKivetFromCoreLibraryWithSearchQuery, KDoVirtualFoldersExistForAudioFilesQuery,
        KDoVirtualFoldersExistForAudioFilesWithSearchQuery, KDoVirtualFoldersExistQuery,
        KDoVirtualFoldersExistWithSearchQuery, KFindFilesInFolderForHotSwapSamplesQuery,
        KFindFilesInFolderForHotSwapSamplesWithSearchQuery, KFindFilesInVirtualFolderQuery,
        KFindFilesInVirtualFolderWithSearchQuery, KFindVirtualFoldersForSamplesQuery,
        KFindVirtualFoldersForSamplesWithSearchQuery, KFindVirtualFoldersQuery,
        KFindVirtualFoldersWithSearchQuery}) {
    ExpectLabelStatement(sql);
  }
}

// A browser that has opened no database answers every drums slot with an empty result.
TEST_F(DrumsLabelTest, BrowserSlotsAnswerEmptyWithoutADatabase) {
  TRefPtr<LFileSystem> fileSystem(new LFileSystem());
  // The calls go through the ILibrary interface instead of LFileSystem directly.
  NFileSystemLibrary::ILibrary& library = *fileSystem;
  EXPECT_TRUE(library.GetAllDrumKivets("", {}).empty());
  EXPECT_TRUE(library.GetBareDrumKivet("", {}).empty());
  EXPECT_TRUE(library.DoVirtualFoldersExist("", {}).empty());
  EXPECT_TRUE(library.FindVirtualFolders("", {}).empty());
  EXPECT_TRUE(library.FindFilesInVirtualFolder(TString("Kick"), "", {}).empty());
  // The expected kit count is read through the fixture before the fixture's database is closed and
  // the browser opens the same file.
  const TNames kitOne = Paths(Drums().GetAllDrumKivets("", {}));
  CloseDatabase();
  fileSystem->OpenDatabase(fs::path(File()), 1, 0, 0);
  EXPECT_EQ(library.GetAllDrumKivets("", {}).size(), kitOne.size());
  // 2 is the core and core/Inner device folders, as in the bare list above.
  EXPECT_EQ(library.GetBareDrumKivet("drum", {}).size(), 2u);
  EXPECT_EQ(Texts(library.DoVirtualFoldersExist("kick", {})), TNames{"Drum Hits"});
  EXPECT_EQ(Texts(library.FindVirtualFolders("", kSamples)), TNames{"Kick"});
  // 3 is kick.wav plus deep.wav counted once for each of its two library places.
  EXPECT_EQ(library.FindFilesInVirtualFolder(TString("Kick"), "", kSamples).size(), 3u);
}

} // namespace
