// The browser's maintenance interfaces on a library built once per suite in
// a tree of real files: rescan support and the garbage collector's sweep,
// the visibility bits, and the import and export of colours and keywords.

#include "quorvan/vesk_library/browser/LFileSystem.h"

#include "Kestos/errors/TException.h"
#include "Kestos/files/AFileTypes.h"
#include "quorvan/testing/SqliteRows.h"
#include "quorvan/testing/TempFolder.h"
#include "quorvan/vesk_library/DeviceId.h"
#include "quorvan/vesk_library/Metadata.h"
#include "quorvan/vesk_library/TFileRecord.h"
#include "quorvan/vesk_library/browser/IAsyncFileRegister.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fs = quorvan::filesystem;
using quorvan::vesk_library::Metadata;

namespace {

// Exercises the rescan, visibility and import/export interfaces of LFileSystem against a SQLite
// file database that SetUpTestSuite builds once and each SetUp copies, so every test changes only
// its own copy. Results are read back with plain SQL through Id, Column and Bits, not through the
// interfaces under test. TVisibilityRegister records forwarded device visibility posts, and
// ScopedAnalyzeCounter counts ANALYZE statements through the SQLite trace hook. The last test
// opens no database and expects every interface call to answer empty or default without throwing.
constexpr std::uint32_t kWritable = TFileDatabase::kOptionWritable;
// The device id and device folder keys both carry DeviceA() on the DevA folder's row, and the
// hidden-in-browse key marks lib/Hidden.
constexpr std::uint32_t kDeviceIdKey = SFourCharCode("DvId");
constexpr std::uint32_t kDeviceFolderKey = SFourCharCode("FoDv");
constexpr std::uint32_t kHiddenInBrowseKey = SFourCharCode("FoHC");
// Genre value given to each of the 2,500 bulk rows in the garbage collection test.
constexpr std::uint32_t kGenre = SFourCharCode("genr");
constexpr char kFolderInfo[] = "Quorvan Folder Info";

// Builds the id from fixed arguments on each call, so the metadata stored on DevA and the ids
// posted in the visibility tests hold the same string.
std::string DeviceA() {
  return std::string(
      quorvan::vesk_library::deviceIdForFormat(
          2, "Alpha", quorvan::vesk_library::DeviceType::instrument, "", std::nullopt)
          .str());
}

// Takes every posted device visibility and writes nothing.
class TVisibilityRegister : public TForgetable, public IAsyncFileRegister {
public:
  // Every override except PostUpdateDeviceVisibility is a no-op, so the only trace a test can see
  // is the list of device visibility posts.
  void PostRescanPath(const fs::path&, TRescanDone) override {}
  void PostAddOrUpdatePath(const fs::path&, const quorvan::vesk_library::MetadataUpdate&) override {
  }
  void PostSetCloudManagerData(const fs::path&, const TString&, std::uint32_t, const TString&,
                               const TString&, bool, const TReferences&) override {}
  void PostSetColor(std::uint32_t, std::int32_t, bool) override {}
  void PostSetAllColors(std::uint32_t, std::uint32_t) override {}
  void PostSetFileKeywords(const std::vector<std::uint32_t>&, const std::vector<TString>&,
                           const std::vector<TString>&) override {}
  void PostRemoveKeyword(std::uint32_t) override {}
  void PostRenameKeyword(std::uint32_t, const TString&, const TString&) override {}
  void FileGoneFromPath(const fs::path&, std::uint32_t) override {}
  void PostIncreaseUseCount(std::uint32_t) override {}
  void PostSetUseCount(std::uint32_t, std::uint32_t) override {}
  void PostSetUserData(const TUserData&) override {}
  void PostSynchronizeAvailablePacks(const std::vector<TPackData>&) override {}
  void PostSynchronizeUnavailablePacks(const std::vector<TPackData>&) override {}
  void PostUpdateDeviceVisibility(const std::vector<std::string>& deviceIds, std::uint32_t bits,
                                  std::optional<std::uint32_t> productId) override {
    // For one id, bits 3 and product 7 this yields "1 ids, bits 3, product 7"; with no product id
    // the product part is left off.
    std::string call = std::to_string(deviceIds.size()) + " ids, bits " + std::to_string(bits);
    if (productId)
      call += ", product " + std::to_string(*productId);
    mCalls.push_back(call);
  }

  // One entry per post in call order; tests compare the whole vector, so a repeated or extra post
  // fails them.
  std::vector<std::string> mCalls;
};

// Counts the top-level statements "ANALYZE" run on a connection while it
// lives.
class ScopedAnalyzeCounter {
public:
  explicit ScopedAnalyzeCounter(sqlite3* db) : mDb(db) {
    // SQLITE_TRACE_STMT calls OnStatement as each statement starts, and mCount's address is passed
    // as the context pointer that the callback increments.
    sqlite3_trace_v2(mDb, SQLITE_TRACE_STMT, &OnStatement, &mCount);
  }
  // Clearing the trace keeps SQLite from calling back into mCount after this object is gone.
  ~ScopedAnalyzeCounter() { sqlite3_trace_v2(mDb, 0, nullptr, nullptr); }
  // A copy would clear the trace in its destructor while the original still expected to count.
  ScopedAnalyzeCounter(const ScopedAnalyzeCounter&) = delete;
  ScopedAnalyzeCounter& operator=(const ScopedAnalyzeCounter&) = delete;

  int Count() const { return mCount; }

private:
  // For SQLITE_TRACE_STMT the fourth argument is the statement text; only an exact "ANALYZE"
  // counts, so "ANALYZE files" or a lowercase form would not.
  static int OnStatement(unsigned, void* count, void*, void* sql) {
    if (std::strcmp(static_cast<const char*>(sql), "ANALYZE") == 0)
      ++*static_cast<int*>(count);
    return 0;
  }

  sqlite3* mDb;
  int mCount = 0;
};

// The suite's library (a browser on a fresh copy per case):
//   lib (place)      a.wav, b.wav, Sub/c.wav, Sub/QFI/Properties.cfg,
//                    Hidden (hidden in browse)/h.wav, DevA (device folder)/d.wav
//   gone.wav         a row whose file left the disk
//   away/x.wav       outside every place
// QFI stands for the folder-info folder.
class MaintenanceInterfacesTest : public ::testing::Test {
protected:
  // Each item becomes a file when its last component has an extension ("Properties.cfg") and a
  // folder otherwise ("lib/Hidden"), and every item is also added as a row with its optional
  // metadata.
  static void SetUpTestSuite() {
    sTree = std::make_unique<quorvan::testing::TempFolder>("maintenance-suite");
    TRefPtr<LFileSystem> fileSystem(new LFileSystem());
    // The database file lives in the db subfolder of the tree, which SetUp copies for each test.
    fileSystem->OpenDatabase(fs::path(sTree->MakeFolder("db") + "/files.db"), kWritable, 0, 0);
    TFileDatabase& db = *fileSystem->GetDatabase();
    Metadata hidden;
    hidden.addValue<std::int64_t>(kHiddenInBrowseKey, 1);
    Metadata device;
    device.addValue<std::string>(kDeviceFolderKey, DeviceA());
    device.addValue<std::string>(kDeviceIdKey, DeviceA());
    device.mFileType = SFourCharCode("dfld");
    const std::vector<std::pair<std::string, std::optional<Metadata>>> items = {
        {"lib", std::nullopt},
        {"lib/a.wav", std::nullopt},
        {"lib/b.wav", std::nullopt},
        {"lib/Sub/c.wav", std::nullopt},
        {std::string("lib/Sub/") + kFolderInfo + "/Properties.cfg", std::nullopt},
        {"lib/Hidden", hidden},
        {"lib/Hidden/h.wav", std::nullopt},
        {"lib/DevA", device},
        {"lib/DevA/d.wav", std::nullopt},
        {"gone.wav", std::nullopt},
        {"away/x.wav", std::nullopt},
    };
    for (const auto& [relative, metadata] : items) {
      if (std::filesystem::path(relative).has_extension())
        sTree->Write(relative, "data");
      else
        sTree->MakeFolder(relative);
      db.AddOrUpdateFileForPath(Path(relative), metadata);
    }
    // lib is registered as the only library folder, so gone.wav and away/x.wav sit outside every
    // place.
    db.SetLibraryFolders({{db.FindFileIdForPath(Path("lib")), 0, TString("Library")}});
    // The file is removed after its row was added, leaving a row whose file is no longer on disk.
    std::filesystem::remove(sTree->At("gone.wav"));
  }
  static void TearDownTestSuite() { sTree.reset(); }

  void SetUp() override {
    // Each test gets a fresh copy because tests change flags, colours and rows; the paths stored
    // in the rows still point into sTree.
    std::filesystem::copy_file(sTree->At("db/files.db"), mFolder.At("files.db"));
    mFileSystem = new LFileSystem();
    mFileSystem->OpenDatabase(fs::path(mFolder.At("files.db")), kWritable, 0, 0);
  }

  // Static so SetUpTestSuite can use it; every path resolves under sTree, never under the per-test
  // folder.
  static fs::path Path(const std::string& relative) { return fs::path(sTree->At(relative)); }
  // Reads the id through the fixture's own file system, so it sees the per-test copy; tests treat
  // 0 as "no row".
  std::int32_t Id(const std::string& relative) {
    return static_cast<std::int32_t>(mFileSystem->GetFileIdForPath(Path(relative)));
  }
  IFileSystemRescan& Rescan() { return *mFileSystem->GetRescan(); }
  IFileSystemVisibility& Visibility() { return *mFileSystem->GetVisibility(); }
  IFileSystemImportExport& ImportExport() { return *mFileSystem->GetImportExport(); }
  // Raw handle of the fixture's connection, used for SQL checks, the busy timeout and the ANALYZE
  // trace.
  sqlite3* Connection() { return mFileSystem->GetDatabase()->GetConnection()->GetConnection(); }
  std::vector<std::string> Rows(const std::string& sql) {
    return quorvan::testing::queryRowsAsText(Connection(), sql, "|");
  }
  // Answers "no row" when the query returns nothing, and joins several columns with "|", so
  // "colors, flags & 32" gives text like "7|0".
  std::string Column(const std::string& column, std::int32_t fileId) {
    const std::vector<std::string> rows =
        Rows("SELECT " + column + " FROM files WHERE file_id = " + std::to_string(fileId));
    return rows.empty() ? "no row" : rows.front();
  }
  // Keeps only the two low flag bits; going by the case names, 3 is the default fully visible
  // state, 2 is search only and 0 hidden.
  std::map<std::string, std::string> Bits(const std::vector<std::string>& relatives) {
    std::map<std::string, std::string> bits;
    for (const std::string& relative : relatives)
      bits[relative] = Column("flags & 3", Id(relative));
    return bits;
  }

  // Inline static, so the suite-wide tree needs no definition outside the class.
  inline static std::unique_ptr<quorvan::testing::TempFolder> sTree;
  quorvan::testing::TempFolder mFolder{"maintenance"};
  TRefPtr<LFileSystem> mFileSystem;
};

// A set makes the comparison ignore row order and collapse repeated names.
std::set<std::string> Names(const std::vector<TRescanFileData>& files) {
  std::set<std::string> names;
  for (const TRescanFileData& file : files)
    names.insert(file.mName.ToUtf8String());
  return names;
}

TEST_F(MaintenanceInterfacesTest, RescanQueriesAnswerTheStoredRowsAndEmptyForNone) {
  const std::int32_t lib = Id("lib");
  const std::int32_t a = Id("lib/a.wav");
  ASSERT_GE(lib, 1);
  // Only direct children are listed: c.wav, h.wav and d.wav sit one level deeper and are absent.
  EXPECT_EQ(Names(Rescan().GetFilesInFolderForRescan(lib)),
            (std::set<std::string>{"a.wav", "b.wav", "Sub", "Hidden", "DevA"}));
  // Ids 0 and -1 match no folder and must give an empty list rather than throw.
  for (const std::int32_t id : {0, -1})
    EXPECT_TRUE(Rescan().GetFilesInFolderForRescan(id).empty()) << id;
  EXPECT_TRUE(Rescan().GetDescendantXmpFiles(0).empty());

  struct Case {
    const char* what;
    fs::path path;
    std::string name;
    std::int32_t fileId;
  };
  for (const Case& c : std::vector<Case>{{"a stored file", Path("lib/a.wav"), "a.wav", a},
                                         {"a stored folder", Path("lib"), "lib", lib},
                                         {"no row", Path("lib/none.wav"), "", 0},
                                         {"empty path", fs::path(), "", 0}}) {
    const TRescanFileData data = Rescan().GetFileDataForRescanning(c.path);
    EXPECT_EQ(data.mName.ToUtf8String(), c.name) << c.what;
    EXPECT_EQ(data.mFileId, c.fileId) << c.what;
    // For the missing-row cases the other numeric fields are checked together by summing them.
    if (c.fileId == 0) {
      EXPECT_EQ(data.mPlaceId + data.mModDate + static_cast<std::int32_t>(data.mSize), 0) << c.what;
    }
  }
}

TEST_F(MaintenanceInterfacesTest, PlaceOfAMissingRowIsZero) {
  const std::int32_t a = Id("lib/a.wav");
  // The answer must equal the place_id stored in the row, compared as text.
  EXPECT_EQ(std::to_string(Rescan().GetPlaceIdOf(static_cast<std::uint32_t>(a))),
            Column("place_id", a));
  EXPECT_NE(Rescan().GetPlaceIdOf(static_cast<std::uint32_t>(a)), 0u);
  // An id with no row answers 0 instead of throwing.
  EXPECT_EQ(Rescan().GetPlaceIdOf(999999), 0u);
}

TEST_F(MaintenanceInterfacesTest, PlaceLookUpPassesADatabaseFailureOn) {
  const auto a = static_cast<std::uint32_t>(Id("lib/a.wav"));
  // Another connection holds the file: the look-up fails, which is not "no row".
  sqlite3* other = nullptr;
  // A second connection to the same per-test file takes an exclusive lock, so the fixture's read
  // cannot proceed.
  ASSERT_EQ(sqlite3_open_v2(mFolder.At("files.db").c_str(), &other, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  // A 20 ms busy timeout bounds the wait, so the lookup fails quickly with a busy error instead of
  // blocking.
  sqlite3_busy_timeout(Connection(), 20);
  // The failure must surface as a TException, not as the 0 reserved for a missing row.
  EXPECT_THROW(Rescan().GetPlaceIdOf(a), TException);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close_v2(other);
  // After the lock is released the same connection answers again, so the failure left it usable.
  EXPECT_NE(Rescan().GetPlaceIdOf(a), 0u);
}

TEST_F(MaintenanceInterfacesTest, GarbageCollectionSweepsInBatchesAndAnalyzesOnceAtTheEnd) {
  // Marking before any deletion shows that rows outside the place (away) are marked and rows under
  // lib are not.
  Rescan().MarkUnusedFiles();
  EXPECT_TRUE(Rescan().HasOutdatedFiles(static_cast<std::uint32_t>(Id("away"))));
  EXPECT_FALSE(Rescan().HasOutdatedFiles(static_cast<std::uint32_t>(Id("lib"))));
  // Only 2,500 leaves beside the library stay unused (none on disk).
  Rescan().DeleteFileTrees(
      {static_cast<std::uint32_t>(Id("away")), static_cast<std::uint32_t>(Id("gone.wav"))});
  {
    // All 2,500 inserts share one committed transaction; the paths f0.wav to f2499.wav lie under
    // the tree root, outside lib, and are never written to disk.
    TInterfaceRefPtr<IDatabaseTransaction> transaction = mFileSystem->BeginTransaction();
    Metadata genre;
    genre.addValue<std::string>(kGenre, "Techno");
    for (int i = 0; i < 2500; ++i) {
      const fs::path path = Path("f" + std::to_string(i) + ".wav");
      mFileSystem->GetDatabase()->AddOrUpdateFileByName(
          SFileRecordFromDisk(path, AFileTypes::FileTypeOfPath(path)), genre);
    }
    transaction->Commit();
  }
  Rescan().RemoveInheritedBuiltinContent();
  Rescan().MarkUnusedFiles();
  // The mark count must equal the bulk rows exactly, so nothing else is left outside the place.
  ASSERT_EQ(Rescan().LoadStatisticCounts().mMarkedFiles, 2500u);

  // The counter starts after marking, so only statements run by the sweeps are counted.
  ScopedAnalyzeCounter analyze(Connection());
  std::vector<bool> answers;
  std::vector<int> analyzed;
  // Four calls: the expected answers pin the batching, with three calls still reporting work and
  // the fourth reporting none.
  for (int call = 0; call < 4; ++call) {
    answers.push_back(Rescan().SweepUnusedFiles());
    analyzed.push_back(analyze.Count());
  }
  EXPECT_EQ(answers, (std::vector<bool>{true, true, true, false}));
  // ANALYZE runs once, during the call that finds nothing left, not after each batch.
  EXPECT_EQ(analyzed, (std::vector<int>{0, 0, 0, 1}));
  EXPECT_EQ(Rescan().LoadStatisticCounts().mMarkedFiles, 0u);
  // The sweep keeps rows inside the place.
  EXPECT_NE(Id("lib/a.wav"), 0);
}

TEST_F(MaintenanceInterfacesTest, VisibilityForAPathNeedsTheItemOnDisk) {
  struct Case {
    const char* what;
    fs::path path; // set to bits 1
    std::string checked;
    std::string bits;
  };
  // Each case sets only its path to 1, then reads one row: the row itself, a row below a folder,
  // or lib/b.wav to prove no unrelated row changed.
  const std::vector<Case> cases = {
      {"on disk with a row", Path("lib/a.wav"), "lib/a.wav", "1"},
      {"a folder: its tree too", Path("lib/Sub"), "lib/Sub/c.wav", "1"},
      {"row kept, file gone from disk", Path("gone.wav"), "gone.wav", "3"},
      {"on disk without a row", fs::path(mFolder.Write("new.wav", "data")), "lib/b.wav", "3"},
      {"empty path", fs::path(), "lib/b.wav", "3"},
  };
  for (const Case& c : cases) {
    // Each case must start with the checked row fully visible.
    ASSERT_EQ(Bits({c.checked}).begin()->second, "3") << c.what;
    Visibility().SetVisibilityFlagsForPath(c.path, 1);
    EXPECT_EQ(Bits({c.checked}).begin()->second, c.bits) << c.what;
    // Resetting every row to 3 gives the next case the same starting state.
    Visibility().SetVisibilityFlagsForAll(3);
  }
}

TEST_F(MaintenanceInterfacesTest, LibraryWideVisibilityWrites) {
  const std::string info = std::string("lib/Sub/") + kFolderInfo;
  // The rows cover a plain file, the hidden-in-browse folder and its child, and the folder-info
  // folder and its file.
  const std::vector<std::string> rows = {"lib/a.wav", "lib/Hidden", "lib/Hidden/h.wav", info,
                                         info + "/Properties.cfg"};
  struct Case {
    const char* what;
    std::function<void(IFileSystemVisibility&)> action;
    std::vector<std::string> bits; // of the rows above, in order
  };
  // Folder-info trees drop to 0 while other rows stay at 3; the hidden-in-browse folder and its
  // child drop to search only (2) while the folder-info rows stay at 3.
  const std::vector<Case> cases = {
      {"all hidden",
       [](IFileSystemVisibility& v) { v.SetVisibilityFlagsForAll(0); },
       {"0", "0", "0", "0", "0"}},
      {"search only",
       [](IFileSystemVisibility& v) { v.SetVisibilityFlagsForAll(2); },
       {"2", "2", "2", "2", "2"}},
      {"folder-info trees hidden",
       [](IFileSystemVisibility& v) { v.HideFolderInfoTrees(); },
       {"3", "3", "3", "0", "0"}},
      {"unbrowsable folders in search only",
       [](IFileSystemVisibility& v) { v.HideUnbrowsableFolders(); },
       {"3", "2", "2", "3", "3"}},
  };
  for (const Case& c : cases) {
    // Each action starts from all rows at 3, so the expected bits reflect that action alone.
    Visibility().SetVisibilityFlagsForAll(3);
    c.action(Visibility());
    std::map<std::string, std::string> expected;
    // Pairs rows and bits by index, so each case must list exactly one bit value per row, in the
    // same order.
    for (std::size_t i = 0; i < rows.size(); ++i)
      expected[rows[i]] = c.bits[i];
    EXPECT_EQ(Bits(rows), expected) << c.what;
  }
}

TEST_F(MaintenanceInterfacesTest, DeviceVisibilityGoesToTheRegisterWhileOneIsSet) {
  const std::vector<std::string> rows = {"lib/DevA", "lib/DevA/d.wav"};
  // Starting from 0 makes any direct write visible as a change.
  Visibility().SetVisibilityFlagsForAll(0);
  TRefPtr<TVisibilityRegister> fileRegister(new TVisibilityRegister());
  mFileSystem->SetAsyncFileRegister(fileRegister);
  Visibility().PostUpdateDeviceVisibility({DeviceA()}, 3, 7u);
  // With a register set, the post is forwarded once with its arguments unchanged, and the rows
  // stay at 0, so nothing was written directly.
  EXPECT_EQ(fileRegister->mCalls, std::vector<std::string>{"1 ids, bits 3, product 7"});
  EXPECT_EQ(Bits(rows), (std::map<std::string, std::string>{{rows[0], "0"}, {rows[1], "0"}}));

  // An empty pointer removes the register; the next post must then be applied to the database
  // directly.
  mFileSystem->SetAsyncFileRegister({});
  Visibility().PostUpdateDeviceVisibility({}, 0, std::nullopt);
  EXPECT_EQ(fileRegister->mCalls.size(), 1u);
  // The register saw no further call, and the direct update took DevA's rows from 0 to 3.
  EXPECT_EQ(Bits(rows), (std::map<std::string, std::string>{{rows[0], "3"}, {rows[1], "3"}}));
}

TEST_F(MaintenanceInterfacesTest, ImportedColoursLeaveThePendingExportMarkAlone) {
  const std::int32_t a = Id("lib/a.wav");
  const std::int32_t b = Id("lib/b.wav");
  // b already waits for export (the browser's own colour write marks it).
  mFileSystem->GetLibrary()->SetAllColors(static_cast<std::uint32_t>(b), 4);
  ASSERT_EQ(Column("flags & 32", b), "32");

  struct Case {
    const char* what;
    std::int32_t fileId;
    std::uint32_t colors;
    std::string expected; // colors|flags & 32
  };
  // The stored value has bit 1 set in each case: 6 is stored as 7 and 0 as 1, while flag 32 keeps
  // its state, staying 0 on a and 32 on b.
  for (const Case& c : std::vector<Case>{{"unmarked row", a, 6, "7|0"},
                                         {"marked row stays marked", b, 0, "1|32"},
                                         {"no colour at all", a, 0, "1|0"}}) {
    ImportExport().SetAllColors(c.fileId, c.colors);
    EXPECT_EQ(Column("colors, flags & 32", c.fileId), c.expected) << c.what;
  }
  // Ids 0 and -1 must write nothing; afterwards every row, a and b included, holds colors 1.
  ImportExport().SetAllColors(0, 6);
  ImportExport().SetAllColors(-1, 6);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM files WHERE colors <> 1"), std::vector<std::string>{"0"});
}

TEST_F(MaintenanceInterfacesTest, ImportedKeywordsReplaceTheKindWithoutThePendingMark) {
  const std::int32_t a = Id("lib/a.wav");
  // Reads the factory list (mKeywords) or the user list (mUserKeywords) from the export data; no
  // data gives an empty set.
  const auto keywords = [&](bool factory) {
    const std::optional<TExportData> data = ImportExport().GetFileExportData(a);
    std::set<std::string> texts;
    if (data)
      for (const TString& keyword : factory ? data->mKeywords : data->mUserKeywords)
        texts.insert(keyword.ToUtf8String());
    return texts;
  };
  struct Case {
    const char* what;
    std::set<TString> keywords;
    bool factory;
    std::set<std::string> user;
    std::set<std::string> factoryKeywords;
  };
  // The cases run in order and build on each other: user keywords first, then factory keywords
  // that leave the user set alone, then a replacing user set, and an empty user set that clears
  // only the user kind.
  const std::vector<Case> cases = {
      {"user keywords",
       {TString("Drums|Kick"), TString("Bass")},
       false,
       {"Drums|Kick", "Bass"},
       {}},
      {"factory keywords beside them",
       {TString("Genre|House")},
       true,
       {"Drums|Kick", "Bass"},
       {"Genre|House"}},
      {"user set replaced",
       {TString("Bass"), TString("Lead")},
       false,
       {"Bass", "Lead"},
       {"Genre|House"}},
      {"empty user set removes them", {}, false, {}, {"Genre|House"}},
  };
  for (const Case& c : cases) {
    ImportExport().SetKeywords(a, c.keywords, c.factory);
    EXPECT_EQ(keywords(false), c.user) << c.what;
    EXPECT_EQ(keywords(true), c.factoryKeywords) << c.what;
    // No keyword import may set the pending-export flag.
    EXPECT_EQ(Column("flags & 32", a), "0") << c.what;
  }
  ImportExport().SetKeywords(a, {TString("Bass")}, false);
  // After one user keyword is set on a, it is the only non-folder child of lib reported.
  EXPECT_EQ(ImportExport().GetNonFolderChildrenWithUserKeywords(Id("lib")),
            std::vector<std::int32_t>{a});
  // An import for id 0 must store no keyword value anywhere.
  ImportExport().SetKeywords(0, {TString("Lost")}, false);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM metadata_values WHERE value = 'Lost'"),
            std::vector<std::string>{"0"});
}

TEST_F(MaintenanceInterfacesTest, PendingListsEmptyAfterTheirResets) {
  const std::int32_t a = Id("lib/a.wav");
  const std::int32_t lib = Id("lib");
  // The library's SetColor marks a as waiting for export.
  mFileSystem->GetLibrary()->SetColor(static_cast<std::uint32_t>(a), 2, true);
  {
    // The reimport flag is set on lib inside a committed transaction so the queries below can see
    // it.
    TInterfaceRefPtr<IDatabaseTransaction> transaction = mFileSystem->BeginTransaction();
    mFileSystem->GetDatabase()->GetImportExport().SetPendingReimportFlagForFolder(lib);
    transaction->Commit();
  }
  std::vector<std::int32_t> exported;
  for (const TExportData& data : ImportExport().GetAllNonExportedItems())
    exported.push_back(data.mFileId);
  EXPECT_EQ(exported, std::vector<std::int32_t>{a});
  EXPECT_EQ(ImportExport().GetAllFoldersNeedingReimport(), std::vector<std::int32_t>{lib});
  // Only a has a colour among lib's non-folder children.
  EXPECT_EQ(ImportExport().GetNonFolderChildrenWithColors(lib), std::vector<std::int32_t>{a});

  ImportExport().ResetPendingExportFlag({a});
  ImportExport().ResetPendingReimportFlag({lib});
  EXPECT_TRUE(ImportExport().GetAllNonExportedItems().empty());
  EXPECT_TRUE(ImportExport().GetAllFoldersNeedingReimport().empty());
  // Resetting the flags leaves the colour value written by SetColor in place.
  EXPECT_EQ(Column("colors", a), "5");
}

// No database is opened, so each interface must treat the missing database as empty.
TEST_F(MaintenanceInterfacesTest, EverySlotAnswersEmptyWithoutADatabase) {
  TRefPtr<LFileSystem> fileSystem(new LFileSystem());
  IFileSystemRescan& rescan = *fileSystem->GetRescan();
  IFileSystemVisibility& visibility = *fileSystem->GetVisibility();
  IFileSystemImportExport& importExport = *fileSystem->GetImportExport();
  const fs::path a = Path("lib/a.wav");
  struct Case {
    const char* slot;
    std::function<bool()> emptyAnswer;
  };
  // Each lambda returns true for an empty or default answer; calls that return nothing use the
  // comma operator to return true, so they pass as long as they do not throw.
  const std::vector<Case> cases = {
      {"GetFilesInFolderForRescan", [&] { return rescan.GetFilesInFolderForRescan(1).empty(); }},
      {"GetFileDataForRescanning",
       [&] { return rescan.GetFileDataForRescanning(a).mName.GetLength() == 0; }},
      {"GetFilesWithBrokenPatchRef", [&] { return rescan.GetFilesWithBrokenPatchRef().empty(); }},
      {"DeleteFileTrees", [&] { return rescan.DeleteFileTrees({1}), true; }},
      {"RefreshIndexData", [&] { return rescan.RefreshIndexData({1}), true; }},
      {"GetDescendantXmpFiles", [&] { return rescan.GetDescendantXmpFiles(1).empty(); }},
      {"RemoveInheritedBuiltinContent",
       [&] { return rescan.RemoveInheritedBuiltinContent(), true; }},
      {"MarkUnusedFiles", [&] { return rescan.MarkUnusedFiles(), true; }},
      {"SweepUnusedFiles", [&] { return !rescan.SweepUnusedFiles(); }},
      {"LoadStatisticCounts", [&] { return rescan.LoadStatisticCounts() == TDbStatisticCounts(); }},
      {"CleanupSearchAggregation", [&] { return rescan.CleanupSearchAggregation(), true; }},
      {"GetPlaceIdOf", [&] { return rescan.GetPlaceIdOf(1) == 0; }},
      {"HasOutdatedFiles", [&] { return !rescan.HasOutdatedFiles(1); }},
      {"UpdateDeviceVisibility",
       [&] { return visibility.UpdateDeviceVisibility({DeviceA()}, 3, 7u), true; }},
      {"PostUpdateDeviceVisibility",
       [&] { return visibility.PostUpdateDeviceVisibility({}, 3, std::nullopt), true; }},
      {"SetVisibilityFlagsForPath",
       [&] { return visibility.SetVisibilityFlagsForPath(a, 1), true; }},
      {"HideUnbrowsableFolders", [&] { return visibility.HideUnbrowsableFolders(), true; }},
      {"SetVisibilityFlagsForAll", [&] { return visibility.SetVisibilityFlagsForAll(0), true; }},
      {"HideFolderInfoTrees", [&] { return visibility.HideFolderInfoTrees(), true; }},
      {"GetFileExportData", [&] { return !importExport.GetFileExportData(1).has_value(); }},
      {"SetAllColors", [&] { return importExport.SetAllColors(1, 4), true; }},
      {"SetKeywords", [&] { return importExport.SetKeywords(1, {TString("K")}, false), true; }},
      {"ResetPendingExportFlag", [&] { return importExport.ResetPendingExportFlag({1}), true; }},
      {"ResetPendingReimportFlag",
       [&] { return importExport.ResetPendingReimportFlag({1}), true; }},
      {"GetExportDataForFolder", [&] { return importExport.GetExportDataForFolder(1).empty(); }},
      {"GetExportDataForPlace", [&] { return importExport.GetExportDataForPlace(1).empty(); }},
      {"GetNonFolderChildrenWithColors",
       [&] { return importExport.GetNonFolderChildrenWithColors(1).empty(); }},
      {"GetDescendantFilesWithColors",
       [&] { return importExport.GetDescendantFilesWithColors(1).empty(); }},
      {"GetNonFolderChildrenWithUserKeywords",
       [&] { return importExport.GetNonFolderChildrenWithUserKeywords(1).empty(); }},
      {"GetUserKeywordAssignedItemsForPlace",
       [&] { return importExport.GetUserKeywordAssignedItemsForPlace(1).empty(); }},
      {"GetAllNonExportedItems", [&] { return importExport.GetAllNonExportedItems().empty(); }},
      {"GetAllFoldersNeedingReimport",
       [&] { return importExport.GetAllFoldersNeedingReimport().empty(); }},
  };
  for (const Case& c : cases) {
    bool empty = false;
    // empty stays false when the call throws, so a throw also fails the second expectation for
    // that slot.
    EXPECT_NO_THROW(empty = c.emptyAnswer()) << c.slot;
    EXPECT_TRUE(empty) << c.slot;
  }
}

} // namespace
