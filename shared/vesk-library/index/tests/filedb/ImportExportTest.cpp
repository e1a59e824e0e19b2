// Colour bits, the pending export and re-import marks, the export lists
// and records, and the pack-list sync of the import and export component,
// with the browser's colour and pack slots, on a library built once per
// suite through the database's writers.

#include "FileDatabaseFixture.h"

#include "quorvan/Assert.h"
#include "quorvan/vesk_library/Metadata.h"
#include "quorvan/vesk_library/TFileRecord.h"
#include "quorvan/vesk_library/browser/IAsyncFileRegister.h"
#include "quorvan/vesk_library/browser/LFileSystem.h"
#include "quorvan/vesk_library/components/TImportExportDbComponent.h"
#include "quorvan/vesk_library/components/TPackLabelDbComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = quorvan::filesystem;
using quorvan::vesk_library::Metadata;

// The first two codes are the metadata keys whose values come back as factory and user keywords.
// The last two are the file types that put a pack in the available or the unavailable pack list,
// as the pack queries below show.
constexpr std::uint32_t kFactoryKeyword = SFourCharCode("Keyw");
constexpr std::uint32_t kUserKeyword = SFourCharCode("UKey");
constexpr std::uint32_t kAvailable = SFourCharCode("apck");
constexpr std::uint32_t kUnavailable = SFourCharCode("upck");

// Only the id, name and type vary. Vendor and version are fixed and the download URL ends in the
// id, so changing mVendor alone on a stored pack makes a difference the sync has to write.
TPackData Pack(const char* id, const char* name, std::uint32_t type) {
  TPackData pack;
  pack.mPackId = TString(id);
  pack.mName = TString(name);
  pack.mVendor = TString("Vendor");
  pack.mVersion = TString("1.0");
  pack.mFileType = type;
  pack.mDownloadSize = 100;
  pack.mDownloadUrl = TUri(TString("https://example.com/") + TString(id));
  return pack;
}

// The ids are sorted as numbers before they become text, so the component's row order does not
// matter and duplicates survive; the user-keyword query returns one id per keyword.
std::vector<std::string> Sorted(std::vector<std::int32_t> ids) {
  std::sort(ids.begin(), ids.end());
  std::vector<std::string> texts;
  for (const std::int32_t id : ids)
    texts.push_back(std::to_string(id));
  return texts;
}

// What an export list carries: per record its id and "k1,k2:u1", in id
// order (ids compared as numbers: 10 comes after 9).
using TExportList = std::vector<std::pair<std::int32_t, std::string>>;

// std::sort on pairs orders by id first, then by text for equal ids.
TExportList ById(TExportList records) {
  std::sort(records.begin(), records.end());
  return records;
}

// Each keyword is followed by a comma, with ":" between factory and user keywords. Snare gives
// "Kit,:Genre|Drums,Genre|Snare," and a row without keywords gives ":".
TExportList Describe(const std::vector<TExportData>& items) {
  TExportList records;
  for (const TExportData& item : items) {
    std::string text;
    for (const TString& keyword : item.mKeywords)
      text += keyword.ToUtf8String() + ",";
    text += ":";
    for (const TString& keyword : item.mUserKeywords)
      text += keyword.ToUtf8String() + ",";
    records.emplace_back(item.mFileId, text);
  }
  return ById(std::move(records));
}

// Records the colour and pack posts; every other post fails the test.
class TColorRegister : public TForgetable, public IAsyncFileRegister {
public:
  void PostRescanPath(const fs::path&, TRescanDone) override { Unexpected(); }
  void PostAddOrUpdatePath(const fs::path&, const quorvan::vesk_library::MetadataUpdate&) override {
    Unexpected();
  }
  void PostSetCloudManagerData(const fs::path&, const TString&, std::uint32_t, const TString&,
                               const TString&, bool, const TReferences&) override {
    Unexpected();
  }
  // The flag becomes the last word, e.g. "SetColor 7 3 clear".
  void PostSetColor(std::uint32_t fileId, std::int32_t index, bool set) override {
    mCalls.push_back("SetColor " + std::to_string(fileId) + " " + std::to_string(index) + " " +
                     (set ? "set" : "clear"));
  }
  void PostSetAllColors(std::uint32_t fileId, std::uint32_t colors) override {
    mCalls.push_back("SetAllColors " + std::to_string(fileId) + " " + std::to_string(colors));
  }
  void PostSetFileKeywords(const std::vector<std::uint32_t>&, const std::vector<TString>&,
                           const std::vector<TString>&) override {
    Unexpected();
  }
  void PostRemoveKeyword(std::uint32_t) override { Unexpected(); }
  void PostRenameKeyword(std::uint32_t, const TString&, const TString&) override { Unexpected(); }
  void FileGoneFromPath(const fs::path&, std::uint32_t) override { Unexpected(); }
  void PostIncreaseUseCount(std::uint32_t) override { Unexpected(); }
  void PostSetUseCount(std::uint32_t, std::uint32_t) override { Unexpected(); }
  void PostSetUserData(const TUserData&) override { Unexpected(); }
  // Only the pack count is logged, not the packs themselves.
  void PostSynchronizeAvailablePacks(const std::vector<TPackData>& packs) override {
    mCalls.push_back("SynchronizeAvailablePacks " + std::to_string(packs.size()));
  }
  void PostSynchronizeUnavailablePacks(const std::vector<TPackData>& packs) override {
    mCalls.push_back("SynchronizeUnavailablePacks " + std::to_string(packs.size()));
  }
  void PostUpdateDeviceVisibility(const std::vector<std::string>&, std::uint32_t,
                                  std::optional<std::uint32_t>) override {
    Unexpected();
  }

  std::vector<std::string> mCalls;

private:
  // ADD_FAILURE is non-fatal, so the test runs on and reports every unexpected post.
  static void Unexpected() { ADD_FAILURE() << "unexpected post"; }
};

// Collects failed assertions while it lives.
class ScopedAssertionLog {
public:
  // The handler stores "expression @file" and drops the line number, so the expected reports do
  // not depend on where the assertion sits.
  ScopedAssertionLog() {
    quorvan::addAssertionHandler([this](const char* expression, const char* file, int) {
      mReports.push_back(std::string(expression) + " @" + file);
    });
  }
  // This pops the last handler, which is this log's only while logs end in reverse order of
  // creation. Copies are deleted because the handler captures this and a copy would pop a second
  // handler.
  ~ScopedAssertionLog() { quorvan::assertionHandlers().pop_back(); }
  ScopedAssertionLog(const ScopedAssertionLog&) = delete;
  ScopedAssertionLog& operator=(const ScopedAssertionLog&) = delete;

  std::vector<std::string> mReports;
};

// The library (files on disk in a temporary folder), /lib a place of kind 0:
//   lib/Drums/kick.wav       no metadata
//   lib/Drums/snare.wav      'Keyw' Kit; 'UKey' Genre|Drums, Genre|Snare
//   lib/Drums/Sub/hat.wav    'UKey' Genre|Hats
//   other/pad.wav            outside the place
// a plug-in "Synth", the available packs Alpha and Beta and the
// unavailable pack Gamma. No row carries a colour or a mark.
class ImportExportTest : public filedbtest::LibraryFixture<ImportExportTest> {
protected:
  static void SetUpTestSuite() {
    TRefPtr<TFileDatabase> database = PrepareLibrary("import-export", "/db/files.db");
    const std::string root = Root();
    // This creates the missing folders and a small file on disk, then adds the row. Metadata is
    // passed only when values are given, so kick and pad get none at all rather than an empty set.
    // The two 'UKey' pairs of snare are added as two values of one key.
    const auto add = [&](const char* relative,
                         std::initializer_list<std::pair<std::uint32_t, const char*>> values) {
      std::filesystem::create_directories(std::filesystem::path(root + relative).parent_path());
      std::ofstream(root + relative) << "RIFF data";
      std::optional<Metadata> metadata;
      if (values.size() > 0) {
        metadata.emplace();
        metadata->mVersion = 1;
        for (const auto& [key, value] : values)
          metadata->addValue<std::string>(key, value);
      }
      return database->AddOrUpdateFileForPath(fs::path(root + relative), metadata);
    };
    add("/lib/Drums/kick.wav", {});
    add("/lib/Drums/snare.wav",
        {{kFactoryKeyword, "Kit"}, {kUserKeyword, "Genre|Drums"}, {kUserKeyword, "Genre|Snare"}});
    add("/lib/Drums/Sub/hat.wav", {{kUserKeyword, "Genre|Hats"}});
    add("/other/pad.wav", {});
    // /lib becomes the single place, kind 0, named "Library". pad.wav stays outside it, which the
    // place queries rely on.
    database->SetLibraryFolders(
        {{database->FindFileIdForPath(fs::path(root + "/lib")), 0, TString("Library")}});
    TPluginInfo plugin;
    plugin.mName = TString("Synth");
    plugin.mDevicePath = TString("Instruments");
    plugin.mDeviceId = TString("device:test:instr:synth");
    // The plug-in's file id is kept for FileExportDataByKindOfRow.
    sPlugin = database->AddOrUpdatePlugin(plugin);
    for (const TPackData& pack : {Pack("a", "Alpha", kAvailable), Pack("b", "Beta", kAvailable),
                                  Pack("g", "Gamma", kUnavailable)})
      database->AddOrUpdatePack(pack);
    database->Close();
  }

  void SetUp() override {
    LibraryFixture::SetUp();
    // This clears flag bits 32 and 64 on every row, the two marks; 32 is the export mark as State
    // reads it. Each test therefore starts with no mark set.
    ASSERT_EQ(OwnExec("UPDATE files SET flags = flags & ~96"), SQLITE_OK);
  }

  TImportExportDbComponent& Component() { return Db().GetImportExport(); }
  std::int32_t Id(const std::string& relative) {
    // Ids are looked up unsigned, but the component takes signed ids.
    return static_cast<std::int32_t>(Db().FindFileIdForPath(Path(relative)));
  }
  // "colors|flags & 96" of the row.
  std::string State(const std::string& relative) {
    // For example "5|32" means colours 5 with the export mark set. "none" means no row has the id.
    const std::vector<std::string> rows = OwnRows("SELECT colors, flags & 96 FROM files WHERE"
                                                  " file_id = " +
                                                  std::to_string(Id(relative)));
    return rows.empty() ? "none" : rows.front();
  }
  // sqlite3_total_changes counts the rows inserted, updated or deleted on this connection, so an
  // unchanged count proves a call wrote nothing.
  int TotalChanges() { return sqlite3_total_changes(Db().GetConnection()->GetConnection()); }
  std::vector<std::string> PackNames(const char* query) {
    std::vector<std::string> names;
    // Names are sorted because the map's order is not the one compared.
    for (const auto& [name, pack] : TPackLabelDbComponent::SQueryToFileDataMap(query, Db()))
      names.push_back(name.ToUtf8String());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Written by SetUpTestSuite and read by the tests of the suite.
  inline static std::uint32_t sPlugin = 0;
};

// Rows start at colours 1, with bit 0 set. The expected states agree with SetColor OR-ing in bit
// (index mod 32): index 2 gives 1 + 4 = 5, index 33 gives 1 + 2 = 3, and index 31 gives 1 + 2^31 =
// 2147483649. SetAllColors replaces the colours but keeps bit 0, so 6 gives 7 and 0 gives 1.
// SetColor marks even when it clears.
TEST_F(ImportExportTest, ColourWritesKeepTheMarkerAndMarkForExport) {
  struct Case {
    const char* name;
    std::function<void(TImportExportDbComponent&, std::int32_t)> write;
    const char* state; // colors|flags & 96
  };
  const Case cases[] = {
      {"set index 2", [](auto& c, auto id) { c.SetColor(id, 2, true); }, "5|32"},
      {"set then clear index 2",
       [](auto& c, auto id) {
         c.SetColor(id, 2, true);
         c.SetColor(id, 2, false);
       },
       "1|32"},
      {"index 33 is bit 1", [](auto& c, auto id) { c.SetColor(id, 33, true); }, "3|32"},
      {"index 31 is the top bit", [](auto& c, auto id) { c.SetColor(id, 31, true); },
       "2147483649|32"},
      {"all colours 0 unmarked", [](auto& c, auto id) { c.SetAllColors(id, 0, false); }, "1|0"},
      {"all colours 6 marked", [](auto& c, auto id) { c.SetAllColors(id, 6, true); }, "7|32"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    RestoreLibrary();
    // RestoreLibrary brings the rows back, so the marks are cleared again as in SetUp before each
    // case.
    ASSERT_EQ(OwnExec("UPDATE files SET flags = flags & ~96"), SQLITE_OK);
    EXPECT_EQ(State("/lib/Drums/kick.wav"), "1|0");
    test.write(Component(), Id("/lib/Drums/kick.wav"));
    EXPECT_EQ(State("/lib/Drums/kick.wav"), test.state);
    // Snare staying "1|0" shows that only the given row was written.
    EXPECT_EQ(State("/lib/Drums/snare.wav"), "1|0");
  }
}

TEST_F(ImportExportTest, ColouredItemsAreListedAndFound) {
  const std::int32_t drums = Id("/lib/Drums");
  const std::int32_t place = Id("/lib");
  EXPECT_FALSE(Component().FileWithColorExists(2));
  EXPECT_TRUE(Component().GetNonFolderChildrenWithColors(drums).empty());
  EXPECT_TRUE(Component().GetDescendantFilesWithColors(place).empty());

  Component().SetColor(Id("/lib/Drums/kick.wav"), 2, true);
  Component().SetColor(Id("/lib/Drums/Sub/hat.wav"), 4, true);
  Component().SetColor(Id("/lib/Drums/Sub"), 4, true);
  Component().SetColor(Id("/other/pad.wav"), 4, true);
  EXPECT_TRUE(Component().FileWithColorExists(2));
  // 34 mod 32 is 2, so this finds kick's colour.
  EXPECT_TRUE(Component().FileWithColorExists(34));
  EXPECT_FALSE(Component().FileWithColorExists(3));
  // Only kick qualifies: Sub is a folder and hat lies a level below.
  EXPECT_EQ(Sorted(Component().GetNonFolderChildrenWithColors(drums)),
            Sorted({Id("/lib/Drums/kick.wav")}));
  // Descendants of the place include the folder Sub and hat two levels down. pad carries the
  // colour but lies outside /lib.
  EXPECT_EQ(
      Sorted(Component().GetDescendantFilesWithColors(place)),
      Sorted({Id("/lib/Drums/kick.wav"), Id("/lib/Drums/Sub"), Id("/lib/Drums/Sub/hat.wav")}));
}

TEST_F(ImportExportTest, NegativeColourIndexIsReportedAndTouchesNothing) {
  ScopedAssertionLog log;
  const std::vector<std::string> before = OwnRows("SELECT file_id, colors, flags FROM files");
  Component().SetColor(Id("/lib/Drums/kick.wav"), -1, true);
  Component().SetColor(Id("/lib/Drums/kick.wav"), -33, false);
  EXPECT_FALSE(Component().FileWithColorExists(-1));
  // There are three reports: both SetColor calls and the FileWithColorExists call assert on a
  // negative index. The rows, flags included, stay as they were.
  EXPECT_EQ(log.mReports, std::vector<std::string>(3, "index >= 0 @ColorUtils"));
  EXPECT_EQ(OwnRows("SELECT file_id, colors, flags FROM files"), before);
}

TEST_F(ImportExportTest, ResetsClearColoursOfTheirRows) {
  const std::vector<std::string> coloured = {"/lib",
                                             "/lib/Drums",
                                             "/lib/Drums/kick.wav",
                                             "/lib/Drums/Sub",
                                             "/lib/Drums/Sub/hat.wav",
                                             "/other/pad.wav"};
  struct Case {
    const char* name;
    std::function<void(TImportExportDbComponent&, std::int32_t)> reset;
    std::vector<std::string> stillColoured;
  };
  const Case cases[] = {
      // The folder matches file_id = :folderid, so it loses its colour too.
      {"item and non-folder children",
       [](auto& c, auto drums) { c.ResetColorForItemAndNonFolderChildren(drums); },
       {"/lib", "/lib/Drums/Sub/hat.wav", "/other/pad.wav"}},
      {"item and descendants",
       [](auto& c, auto drums) { c.ResetColorForItemAndDescendants(drums); },
       {"/lib", "/other/pad.wav"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    RestoreLibrary();
    for (const std::string& relative : coloured)
      Component().SetAllColors(Id(relative), 8, false);
    test.reset(Component(), Id("/lib/Drums"));
    std::vector<std::string> stillColoured;
    for (const std::string& relative : coloured)
      if (State(relative) != "1|0")
        stillColoured.push_back(relative);
    EXPECT_EQ(stillColoured, test.stillColoured);
  }
}

TEST_F(ImportExportTest, MarksAreSetListedAndResetPerList) {
  const std::int32_t drums = Id("/lib/Drums");
  const std::int32_t sub = Id("/lib/Drums/Sub");
  const std::int32_t kick = Id("/lib/Drums/kick.wav");
  const std::int32_t snare = Id("/lib/Drums/snare.wav");
  Component().SetPendingReimportFlagForFolder(drums);
  Component().SetPendingReimportFlagForFolder(sub);
  // Id 0 marks nothing; only drums and Sub appear in the re-import list below.
  Component().SetPendingReimportFlagForFolder(0);
  // Only a coloured row gets the export mark this way.
  Component().SetPendingExportFlagForColoredFile(snare);
  EXPECT_EQ(State("/lib/Drums/snare.wav"), "1|0");
  Component().SetAllColors(kick, 2, false);
  // kick now has colour bit 1 (row value 3), so it gets the mark.
  Component().SetPendingExportFlagForColoredFile(kick);
  EXPECT_EQ(State("/lib/Drums/kick.wav"), "3|32");
  // Passing true as the third argument marks snare directly.
  Component().SetAllColors(snare, 4, true);

  EXPECT_EQ(Sorted(Component().GetAllFoldersNeedingReimport()), Sorted({drums, sub}));
  // Snare comes with its factory and user keywords.
  EXPECT_EQ(Describe(Component().GetAllNonExportedItems()),
            ById({{kick, ":"}, {snare, "Kit,:Genre|Drums,Genre|Snare,"}}));

  // The resets take lists of ids, in any order.
  Component().ResetPendingReimportFlag({sub, drums});
  Component().ResetPendingExportFlag({kick});
  EXPECT_TRUE(Component().GetAllFoldersNeedingReimport().empty());
  EXPECT_EQ(Describe(Component().GetAllNonExportedItems()),
            (TExportList{{snare, "Kit,:Genre|Drums,Genre|Snare,"}}));
  // Only the mark goes; kick keeps colours 3.
  EXPECT_EQ(State("/lib/Drums/kick.wav"), "3|0");
}

TEST_F(ImportExportTest, ExportListsOfFoldersAndPlaces) {
  const std::int32_t drums = Id("/lib/Drums");
  const std::int32_t place = Id("/lib");
  const std::int32_t kick = Id("/lib/Drums/kick.wav");
  const std::int32_t snare = Id("/lib/Drums/snare.wav");
  const std::int32_t hat = Id("/lib/Drums/Sub/hat.wav");
  const std::int32_t sub = Id("/lib/Drums/Sub");
  // The folder list holds only the non-folder children, kick and snare, not Sub or hat.
  EXPECT_EQ(Describe(Component().GetExportDataForFolder(drums)),
            ById({{kick, ":"}, {snare, "Kit,:Genre|Drums,Genre|Snare,"}}));
  // The place list holds every row under /lib, folders included, but neither /lib itself nor pad
  // outside it.
  EXPECT_EQ(Describe(Component().GetExportDataForPlace(place)),
            ById({{drums, ":"},
                  {kick, ":"},
                  {sub, ":"},
                  {snare, "Kit,:Genre|Drums,Genre|Snare,"},
                  {hat, ":Genre|Hats,"}}));
  // There is one id per user keyword. Snare has two, so it comes twice; kick has none, so it does
  // not appear.
  EXPECT_EQ(Sorted(Component().GetNonFolderChildrenWithUserKeywords(drums)),
            Sorted({snare, snare}));
  // Per place, each item comes once, snare included despite its two keywords.
  EXPECT_EQ(Sorted(Component().GetUserKeywordAssignedItemsForPlace(place)), Sorted({snare, hat}));
}

TEST_F(ImportExportTest, IdsBelowOneAnswerEmptyWithoutAQuery) {
  const std::int32_t drums = Id("/lib/Drums");
  // Any statement on files fails from here on.
  ASSERT_EQ(OwnExec("ALTER TABLE files RENAME TO files_gone"), SQLITE_OK);
  // Ids 0 and -1 return empty results or no value, and the setters do not throw, so none of these
  // calls reached the renamed table.
  for (const std::int32_t id : {0, -1}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(Component().GetExportDataForFolder(id).empty());
    EXPECT_TRUE(Component().GetExportDataForPlace(id).empty());
    EXPECT_TRUE(Component().GetNonFolderChildrenWithColors(id).empty());
    EXPECT_TRUE(Component().GetDescendantFilesWithColors(id).empty());
    EXPECT_TRUE(Component().GetNonFolderChildrenWithUserKeywords(id).empty());
    EXPECT_TRUE(Component().GetUserKeywordAssignedItemsForPlace(id).empty());
    EXPECT_FALSE(Component().GetFileExportData(id).has_value());
    EXPECT_NO_THROW(Component().SetPendingReimportFlagForFolder(id));
    EXPECT_NO_THROW(Component().SetPendingExportFlagForColoredFile(id));
  }
  // A valid id does run its query and throws, which shows that the rename breaks every statement
  // on files.
  EXPECT_ANY_THROW(Component().GetExportDataForFolder(drums));
}

TEST_F(ImportExportTest, FileExportDataByKindOfRow) {
  const std::int32_t place = Id("/lib");
  const auto placeKind = [&](std::int32_t id) {
    // at(0) throws when the places table has no row for the id.
    return OwnRows("SELECT folder_kind FROM places WHERE file_id = " + std::to_string(id)).at(0);
  };
  // The row then holds 5, since bit 0 stays set, yet the expected record carries 4: the exported
  // colours leave bit 0 out.
  Component().SetAllColors(Id("/lib/Drums/snare.wav"), 4, false);
  struct Case {
    const char* name;
    std::int32_t id;
    std::string record; // file type|place|folder kind|name|colors|keywords|user keywords
  };
  const std::int32_t plugin = static_cast<std::int32_t>(sPlugin);
  // Expected values that depend on how the database numbers or types rows (file type, the
  // plug-in's place id, the place's kind) are read back from the rows.
  const Case cases[] = {
      {"file in a place", Id("/lib/Drums/snare.wav"),
       OwnRows("SELECT file_type FROM files WHERE file_id = " +
               std::to_string(Id("/lib/Drums/snare.wav")))
               .at(0) +
           "|" + std::to_string(place) + "|" + placeKind(place) +
           "|snare.wav|4|Kit,|Genre|Drums,Genre|Snare,"},
      {"the place itself", place, ""},
      {"plug-in", plugin,
       std::to_string(SFourCharCode("plug")) + "|" +
           OwnRows("SELECT place_id FROM files WHERE file_id = " + std::to_string(plugin)).at(0) +
           "|10|Synth|0||"},
      {"no row", 999999, "none"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::optional<TExportData> data = Component().GetFileExportData(test.id);
    // "none" selects the missing-row case and the empty string selects the place case.
    if (test.record == "none") {
      EXPECT_FALSE(data.has_value());
      continue;
    }
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->mFileId, test.id);
    if (test.record.empty()) {
      // For the place itself, only its id and folder kind are checked.
      EXPECT_EQ(data->mPlaceId, place);
      EXPECT_EQ(std::to_string(data->mFolderKind), placeKind(place));
      continue;
    }
    std::string keywords, userKeywords;
    for (const TString& keyword : data->mKeywords)
      keywords += keyword.ToUtf8String() + ",";
    for (const TString& keyword : data->mUserKeywords)
      userKeywords += keyword.ToUtf8String() + ",";
    EXPECT_EQ(std::to_string(data->mFileType) + "|" + std::to_string(data->mPlaceId) + "|" +
                  std::to_string(data->mFolderKind) + "|" + data->mName + "|" +
                  std::to_string(data->mColors) + "|" + keywords + "|" + userKeywords,
              test.record);
  }
}

TEST_F(ImportExportTest, SynchronizePacksWritesOnlyDifferences) {
  const TPackLabelDbComponent::TPacksByName stored =
      TPackLabelDbComponent::SQueryToFileDataMap(KLoadAllAvailablePacksQuery, Db());
  ASSERT_EQ(PackNames(KLoadAllAvailablePacksQuery), (std::vector<std::string>{"Alpha", "Beta"}));
  std::vector<TPackData> same;
  for (const auto& [name, pack] : stored)
    same.push_back(pack);

  // Passing back exactly the stored packs must write no row at all.
  const int changes = TotalChanges();
  Component().SynchronizePacks(KLoadAllAvailablePacksQuery, same);
  EXPECT_EQ(TotalChanges(), changes);

  // Alpha changes, Beta goes, Delta comes; the other list stays.
  TPackData alpha = stored.at(TString("Alpha"));
  // Only the vendor differs, which is enough for Alpha to be rewritten.
  alpha.mVendor = TString("Other vendor");
  Component().SynchronizePacks(KLoadAllAvailablePacksQuery,
                               {alpha, Pack("d", "Delta", kAvailable)});
  EXPECT_EQ(PackNames(KLoadAllAvailablePacksQuery), (std::vector<std::string>{"Alpha", "Delta"}));
  EXPECT_EQ(TPackLabelDbComponent::SQueryToFileDataMap(KLoadAllAvailablePacksQuery, Db())
                .at(TString("Alpha"))
                .mVendor.ToUtf8String(),
            "Other vendor");
  // Syncing the available list leaves Gamma in the unavailable list.
  EXPECT_EQ(PackNames(KLoadAllUnavailablePacksQuery), std::vector<std::string>{"Gamma"});

  // An empty list removes every pack of that query's list and no other.
  Component().SynchronizePacks(KLoadAllAvailablePacksQuery, {});
  EXPECT_TRUE(PackNames(KLoadAllAvailablePacksQuery).empty());
  EXPECT_EQ(PackNames(KLoadAllUnavailablePacksQuery), std::vector<std::string>{"Gamma"});
}

TEST_F(ImportExportTest, SlotsWithoutDatabaseAnswerEmpty) {
  // No database is opened, so the query answers false and the writes, posts and syncs do nothing
  // and throw nothing.
  TRefPtr<LFileSystem> fileSystem(new LFileSystem());
  NFileSystemLibrary::ILibrary& library = *fileSystem;
  EXPECT_FALSE(library.FileWithColorExists(2));
  EXPECT_NO_THROW(library.SetColor(1, 2, true));
  EXPECT_NO_THROW(library.SetAllColors(1, 4));
  EXPECT_NO_THROW(library.ResetColorForItemAndNonFolderChildren(1));
  EXPECT_NO_THROW(library.ResetColorForItemAndDescendants(1));
  EXPECT_NO_THROW(library.PostSetColor(1, 2, true));
  EXPECT_NO_THROW(library.PostSetAllColors(1, 4));
  EXPECT_NO_THROW(library.SynchronizeAvailablePacks({}));
  EXPECT_NO_THROW(library.PostSynchronizeUnavailablePacks({}));
}

TEST_F(ImportExportTest, SlotsForwardOrPost) {
  // The fixture's connection is closed and the same file is opened through LFileSystem. Its
  // database is handed to mDatabase so the fixture's helpers work on the rows the slots write.
  CloseDatabase();
  TRefPtr<LFileSystem> fileSystem(new LFileSystem());
  fileSystem->OpenDatabase(fs::path(File()), TFileDatabase::kOptionWritable, 100, 20);
  mDatabase = TRefPtr<TFileDatabase>(fileSystem->GetDatabase());
  NFileSystemLibrary::ILibrary& library = *fileSystem;
  const std::uint32_t kick = static_cast<std::uint32_t>(Id("/lib/Drums/kick.wav"));
  const std::uint32_t drums = static_cast<std::uint32_t>(Id("/lib/Drums"));

  // Without a register the posts run here; the slots mark for export.
  library.PostSetColor(kick, 2, true);
  // Bit 2 is set on top of bit 0, and the slot set the mark.
  EXPECT_EQ(State("/lib/Drums/kick.wav"), "5|32");
  EXPECT_TRUE(library.FileWithColorExists(2));
  library.PostSetAllColors(drums, 8);
  // 8 plus bit 0 gives 9, and the row is marked.
  EXPECT_EQ(State("/lib/Drums"), "9|32");
  library.ResetColorForItemAndNonFolderChildren(drums);
  // Kick and drums are back to colours 1. The marks set by the earlier posts are still there.
  EXPECT_EQ(State("/lib/Drums/kick.wav"), "1|32");
  EXPECT_EQ(State("/lib/Drums"), "1|32");
  library.SetAllColors(kick, 16);
  library.ResetColorForItemAndDescendants(drums);
  EXPECT_EQ(State("/lib/Drums/kick.wav"), "1|32");
  // Id 0 counts as no database.
  EXPECT_EQ(OwnExec("UPDATE files SET colors = 1, flags = flags & ~96"), SQLITE_OK);
  const std::vector<std::string> before = OwnRows("SELECT file_id, colors, flags FROM files");
  library.SetColor(0, 2, true);
  library.SetAllColors(0, 2);
  library.ResetColorForItemAndDescendants(0);
  EXPECT_EQ(OwnRows("SELECT file_id, colors, flags FROM files"), before);
  // With no register the pack posts also run here: the empty list removes Gamma.
  library.PostSynchronizeUnavailablePacks({});
  EXPECT_TRUE(PackNames(KLoadAllUnavailablePacksQuery).empty());
  // Beta is removed and Alpha stays.
  library.SynchronizeAvailablePacks({Pack("a", "Alpha", kAvailable)});
  EXPECT_EQ(PackNames(KLoadAllAvailablePacksQuery), std::vector<std::string>{"Alpha"});

  // Once the register is set, posts go to it and must leave the rows exactly as this snapshot
  // holds them.
  const std::vector<std::string> unposted = OwnRows("SELECT * FROM files");
  TRefPtr<TColorRegister> fileRegister(new TColorRegister());
  fileSystem->SetAsyncFileRegister(fileRegister);
  library.PostSetColor(kick, 3, false);
  library.PostSetAllColors(kick, 6);
  library.PostSynchronizeAvailablePacks({Pack("x", "X", kAvailable)});
  library.PostSynchronizeUnavailablePacks({});
  // Each post arrives once, in the order sent, with its id, index, flag or pack count.
  EXPECT_EQ(
      fileRegister->mCalls,
      (std::vector<std::string>{"SetColor " + std::to_string(kick) + " 3 clear",
                                "SetAllColors " + std::to_string(kick) + " 6",
                                "SynchronizeAvailablePacks 1", "SynchronizeUnavailablePacks 0"}));
  EXPECT_EQ(OwnRows("SELECT * FROM files"), unposted);
}

} // namespace
