// The library browser's own behaviour: the usable-database guard and its
// empty answers, opening and reopening, corruption, transactions, the
// asynchronous file register and the upgrade callback.

#include "quorvan/vesk_library/browser/LFileSystem.h"

#include "Kestos/errors/TException.h"
#include "Kestos/object/TWeakPtr.h"
#include "quorvan/testing/SqliteRows.h"
#include "quorvan/testing/TempFolder.h"
#include "quorvan/vesk_library/TFileRecord.h"
#include "quorvan/vesk_library/TLFileSystemDbStatsTrigger.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fs = quorvan::filesystem;

namespace {

constexpr std::uint32_t kWritable = TFileDatabase::kOptionWritable;
constexpr const char* kKickPath = "/lib/Drums/kick.wav";

// Every row of \p sql on a connection of its own to \p file.
std::vector<std::string> RawRows(const std::string& file, const std::string& sql) {
  // A separate read-only connection sees only what has reached the file. The 50 ms busy timeout
  // makes a locked file fail fast instead of waiting.
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_busy_timeout(db, 50);
  std::vector<std::string> rows = quorvan::testing::queryRowsAsText(db, sql, "|");
  sqlite3_close_v2(db);
  return rows;
}

// Records what the browser posts instead of writing.
class TRecordingRegister : public TForgetable, public IAsyncFileRegister {
public:
  // Each Post method only records its name, and for some calls the id, count or path. Nothing is
  // written, so a test can tell a posted call from one the browser ran itself.
  void PostRescanPath(const fs::path&, TRescanDone) override { Record("RescanPath"); }
  void PostAddOrUpdatePath(const fs::path&, const quorvan::vesk_library::MetadataUpdate&) override {
    Record("AddOrUpdatePath");
  }
  void PostSetCloudManagerData(const fs::path& path, const TString&, std::uint32_t, const TString&,
                               const TString&, bool, const TReferences&) override {
    Record("SetCloudManagerData " + path.string());
  }
  void PostSetColor(std::uint32_t, std::int32_t, bool) override { Record("SetColor"); }
  void PostSetAllColors(std::uint32_t, std::uint32_t) override { Record("SetAllColors"); }
  void PostSetFileKeywords(const std::vector<std::uint32_t>&, const std::vector<TString>&,
                           const std::vector<TString>&) override {
    Record("SetFileKeywords");
  }
  void PostRemoveKeyword(std::uint32_t) override { Record("RemoveKeyword"); }
  void PostRenameKeyword(std::uint32_t, const TString&, const TString&) override {
    Record("RenameKeyword");
  }
  void FileGoneFromPath(const fs::path&, std::uint32_t) override { Record("FileGoneFromPath"); }
  void PostIncreaseUseCount(std::uint32_t fileId) override {
    Record("IncreaseUseCount " + std::to_string(fileId));
  }
  void PostSetUseCount(std::uint32_t fileId, std::uint32_t count) override {
    Record("SetUseCount " + std::to_string(fileId) + " " + std::to_string(count));
  }
  void PostSetUserData(const TUserData&) override { Record("SetUserData"); }
  void PostSynchronizeAvailablePacks(const std::vector<TPackData>&) override {
    Record("SynchronizeAvailablePacks");
  }
  void PostSynchronizeUnavailablePacks(const std::vector<TPackData>&) override {
    Record("SynchronizeUnavailablePacks");
  }
  void PostUpdateDeviceVisibility(const std::vector<std::string>&, std::uint32_t,
                                  std::optional<std::uint32_t>) override {
    Record("UpdateDeviceVisibility");
  }

  // Shared so that the calls outlive the register.
  std::shared_ptr<std::vector<std::string>> mCalls = std::make_shared<std::vector<std::string>>();

private:
  void Record(const std::string& call) { mCalls->push_back(call); }
};

class LFileSystemTest : public ::testing::Test {
protected:
  // The suite database is created once, writable and with zero for both count arguments. SetUp
  // copies it for each test.
  static void SetUpTestSuite() {
    sSuiteFolder = std::make_unique<quorvan::testing::TempFolder>("browser-suite");
    TRefPtr<LFileSystem> fileSystem(new LFileSystem());
    fileSystem->OpenDatabase(fs::path(sSuiteFolder->At("files.db")), kWritable, 0, 0);
  }
  static void TearDownTestSuite() { sSuiteFolder.reset(); }

  void SetUp() override {
    std::filesystem::copy_file(sSuiteFolder->At("files.db"), File());
    // Each test gets a fresh browser that has nothing open until the test opens its copy.
    mFileSystem = new LFileSystem();
  }

  std::string File() const { return mFolder.At("files.db"); }

  // Opens this test's copy and adds kKickPath through the database; the
  // file's id.
  std::uint32_t OpenWithKick(std::uint32_t options = kWritable) {
    // The same two count arguments become a trigger value of 100 and a stale factor of 0.2 in the
    // reopen test.
    mFileSystem->OpenDatabase(fs::path(File()), options, 100, 20);
    return mFileSystem->GetDatabase()->AddOrUpdateFileByName(
        SFileRecordFromDisk(fs::path(kKickPath), 1), std::nullopt);
  }
  std::string UseCountOnDisk(std::uint32_t fileId) {
    const std::vector<std::string> rows =
        RawRows(File(), "SELECT use_count FROM files WHERE file_id = " + std::to_string(fileId));
    // Reads the file on disk, so it shows only writes that were actually stored. A missing row
    // gives "no row" rather than an empty string.
    return rows.empty() ? "no row" : rows.front();
  }

  inline static std::unique_ptr<quorvan::testing::TempFolder> sSuiteFolder;
  quorvan::testing::TempFolder mFolder{"browser"};
  TRefPtr<LFileSystem> mFileSystem;
};

// Two browsers must give the same empty answers: one that was never opened, and one that was
// opened and then marked corrupted.
TEST_F(LFileSystemTest, UnusableDatabaseAnswersEmptyValues) {
  const fs::path kick(kKickPath);
  // Before any open, and with a database marked corrupted.
  LFileSystem& unopened = *mFileSystem;
  TRefPtr<LFileSystem> corrupted(new LFileSystem());
  corrupted->OpenDatabase(fs::path(File()), kWritable, 0, 0);
  const std::uint32_t kickId =
      corrupted->GetDatabase()->AddOrUpdateFileByName(SFileRecordFromDisk(kick, 1), std::nullopt);
  ASSERT_GE(kickId, 1u);
  // The kick row is added before the marking, so the disk holds a use count that the write checks
  // below can inspect.
  corrupted->MarkDatabaseCorrupted();

  const struct {
    const char* what;
    std::function<bool(LFileSystem&)> isEmpty;
  } operations[] = {
      {"IsDatabaseUsable", [](LFileSystem& f) { return !f.IsDatabaseUsable(); }},
      {"GetDatabase", [](LFileSystem& f) { return f.GetDatabase() == nullptr; }},
      {"GetSchemaVersion", [](LFileSystem& f) { return f.GetSchemaVersion() == 4294967295u; }},
      {"IncreaseUseCount",
       [&](LFileSystem& f) { return f.IncreaseUseCount(kickId) == 1073741823u; }},
      {"GetMetadataValues", [](LFileSystem& f) { return !f.GetMetadataValues(1); }},
      {"GetStoredMetadataForPath",
       [&](LFileSystem& f) {
         const TStoredMetadata stored = f.GetStoredMetadataForPath(kick);
         return !stored.mMetadata && stored.mFileId == 0;
       }},
      {"GetFileIdForPath", [&](LFileSystem& f) { return f.GetFileIdForPath(kick) == 0; }},
      {"GetFileInfoForPath",
       [&](LFileSystem& f) { return f.GetFileInfoForPath(kick).mPath.empty(); }},
      {"GetFileById", [](LFileSystem& f) { return f.GetFileById(1, false).mPath.empty(); }},
      {"GetParentId", [](LFileSystem& f) { return f.GetParentId(2) == 0; }},
      {"AreStatisticsAvailable", [](LFileSystem& f) { return !f.AreStatisticsAvailable(); }},
      {"IsBelowLibraryRoots", [](LFileSystem& f) { return !f.IsBelowLibraryRoots(1); }},
      {"GetMetadataSampleData",
       [](LFileSystem& f) { return f.GetMetadataSampleData(1, SFourCharCode("Smpl")).empty(); }},
      {"GetSamplesWithAncestor",
       [](LFileSystem& f) { return f.GetSamplesWithAncestor(1).empty(); }},
      {"GetFileData", [](LFileSystem& f) { return f.GetFileData(1).mFileId == 0; }},
      {"GetFileDataForPath",
       [&](LFileSystem& f) { return f.GetFileDataForPath(kick).mFileId == 0; }},
      {"GetMaxUseCount", [](LFileSystem& f) { return f.GetMaxUseCount() == 0; }},
      {"GetUserData", [&](LFileSystem& f) { return f.GetUserData(kick).mPath.empty(); }},
      {"writes do nothing",
       [&](LFileSystem& f) {
         // Each of these calls must return without effect. The lambda itself always returns true;
         // the effect is checked after the loop through the use count on disk.
         f.SetUseCount(kickId, 7);
         f.PostSetUseCount(kickId, 7);
         f.PostIncreaseUseCount(kickId);
         f.SetCloudManagerData(kick, TString("src"), 1, TString("song"), TString("hash"), true, {});
         f.Analyze();
         f.RegenerateStatsIfAbsent();
         f.IncrementFeValuesUpdateCount();
         f.MarkDatabaseCorrupted();
         return true;
       }},
  };

  // Every operation runs against both browsers, and the failure message names the operation and
  // the browser's state.
  for (LFileSystem* fileSystem : {&unopened, corrupted.Get()})
    for (const auto& operation : operations)
      EXPECT_TRUE(operation.isEmpty(*fileSystem))
          << operation.what << (fileSystem == &unopened ? " before opening" : " when corrupted");

  EXPECT_FALSE(unopened.GetSharedDatabase());
  EXPECT_TRUE(unopened.GetDatabasePath().empty());
  // A corrupted browser still holds its database and path, though every guarded call answers
  // empty; an unopened one holds neither.
  EXPECT_TRUE(corrupted->GetSharedDatabase());
  EXPECT_EQ(corrupted->GetDatabasePath().string(), File());
  // Marking the database corrupted writes a marker file next to it.
  EXPECT_TRUE(std::filesystem::exists(File() + "-corrupted.txt"));
  // None of the writes of 7 reached the file, so the stored count is still 0.
  EXPECT_EQ(UseCountOnDisk(kickId), "0");
}

TEST_F(LFileSystemTest, UsableDatabaseAnswersThroughTheFileDatabase) {
  const std::uint32_t kickId = OpenWithKick();
  EXPECT_TRUE(mFileSystem->IsDatabaseUsable());
  EXPECT_EQ(mFileSystem->GetSchemaVersion(), 1218u);
  EXPECT_EQ(mFileSystem->GetFileIdForPath(fs::path(kKickPath)), kickId);
  // An empty path finds no row and answers 0.
  EXPECT_EQ(mFileSystem->GetFileIdForPath(fs::path()), 0u);
  EXPECT_EQ(mFileSystem->GetFileDataForPath(fs::path(kKickPath)).mFileId,
            static_cast<std::int32_t>(kickId));
  // The parent folder's row received the id just before kick's.
  EXPECT_EQ(mFileSystem->GetParentId(kickId), kickId - 1);
  // Stored state is answered only for files still on disk.
  EXPECT_EQ(mFileSystem->GetStoredMetadataForPath(fs::path(kKickPath)).mFileId, 0u);
  // hat.wav exists on disk, unlike kick, so its stored state is answered.
  const fs::path hat(mFolder.Write("Samples/hat.wav", "RIFF"));
  const std::uint32_t hatId =
      mFileSystem->GetDatabase()->AddOrUpdateFileByName(SFileRecordFromDisk(hat, 1), std::nullopt);
  EXPECT_EQ(mFileSystem->GetStoredMetadataForPath(hat).mFileId, hatId);
  EXPECT_EQ(mFileSystem->GetFileInfoForPath(hat).mPath.string(), hat.string());
  EXPECT_EQ(mFileSystem->GetFileById(hatId, true).mPath.string(), hat.string());
  // The increase returns the new count. The post that follows has no register, so it runs here and
  // the maximum becomes 2.
  EXPECT_EQ(mFileSystem->IncreaseUseCount(kickId), 1u);
  mFileSystem->PostIncreaseUseCount(kickId);
  EXPECT_EQ(mFileSystem->GetMaxUseCount(), 2u);
  // With no register the post runs at once and stores 9.
  mFileSystem->PostSetUseCount(kickId, 9);
  EXPECT_EQ(mFileSystem->GetUserData(fs::path(kKickPath)).mUseCount, 9u);
  EXPECT_EQ(mFileSystem->GetDatabasePath().string(), File());

  // A failing increase is swallowed and answers the ceiling.
  mFileSystem->GetDatabase()->GetConnection()->Exec("DROP TABLE files");
  // With the table gone, the increase catches the failure and returns the ceiling, while
  // SetUseCount lets the TException through.
  EXPECT_EQ(mFileSystem->IncreaseUseCount(kickId), 1073741823u);
  EXPECT_THROW(mFileSystem->SetUseCount(kickId, 1), TException);

  // Forget releases the database, so the browser becomes unusable and holds no shared database.
  mFileSystem->Forget();
  EXPECT_FALSE(mFileSystem->IsDatabaseUsable());
  EXPECT_FALSE(mFileSystem->GetSharedDatabase());
}

// An in-memory database is usable and gets the same schema version, yet it reports no path.
TEST_F(LFileSystemTest, InMemoryDatabaseIsUsableWithoutPath) {
  mFileSystem->OpenInMemoryDatabase();
  EXPECT_TRUE(mFileSystem->IsDatabaseUsable());
  EXPECT_EQ(mFileSystem->GetSchemaVersion(), 1218u);
  EXPECT_TRUE(mFileSystem->GetDatabasePath().empty());
}

TEST_F(LFileSystemTest, ReopeningWithTriggerReplacesDatabaseAndRegistersOneTrigger) {
  mFileSystem->OpenDatabase(fs::path(File()), 1, 0, 0);
  // The weak pointer shows whether the first database is destroyed when the browser reopens.
  TWeakPtr<TFileDatabase> first(mFileSystem->GetDatabase());
  // This open passed zero for both counts and gets no stats trigger.
  EXPECT_FALSE(mFileSystem->GetStatsTrigger());

  mFileSystem->OpenDatabase(fs::path(File()), 5, 100, 20);
  // Reopening replaces the database, and the old one is destroyed.
  EXPECT_FALSE(first.Get());
  ASSERT_TRUE(mFileSystem->GetStatsTrigger());
  EXPECT_FLOAT_EQ(mFileSystem->GetStatsTrigger()->GetStaleFactor(), 0.2f);
  EXPECT_EQ(mFileSystem->GetStatsTrigger()->GetTriggerValue(), 100u);
  EXPECT_EQ(mFileSystem->GetStatsTrigger()->GetFileDatabase().Get(), mFileSystem->GetDatabase());
  // One entry means the trigger was registered once, even across two opens.
  EXPECT_EQ(mFileSystem->GetNotifications().GetObserverEntryCount(), 1u);

  // The registered observer is the trigger's: a change counts.
  mFileSystem->NotifyMetadataChanged(1);
  EXPECT_EQ(mFileSystem->GetStatsTrigger()->GetChangeCount(), 1);
}

TEST_F(LFileSystemTest, OpeningAFileThatIsNotADatabase) {
  const struct {
    const char* what;
    std::uint32_t options;
    bool throws;
  } cases[] = {
      {"read-only open fails", 0, true},
      {"writable open recreates the file", kWritable, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(File());
    // Writes a file of 8192 'x' bytes, which SQLite cannot open as a database.
    mFolder.Write("files.db", std::string(8192, 'x'));
    TRefPtr<LFileSystem> fileSystem(new LFileSystem());
    if (c.throws) {
      // A read-only open cannot replace the file, so it throws, sets the corrupt-at-open flag and
      // keeps no database.
      EXPECT_THROW(fileSystem->OpenDatabase(fs::path(File()), c.options, 0, 0),
                   IDatabase::TDatabaseException);
      EXPECT_TRUE(fileSystem->GetDatabaseCorruptAtOpen());
      EXPECT_FALSE(fileSystem->GetSharedDatabase());
      EXPECT_FALSE(fileSystem->IsDatabaseUsable());
    } else {
      // A writable open replaces the bad file with a new database at the current schema.
      EXPECT_NO_THROW(fileSystem->OpenDatabase(fs::path(File()), c.options, 0, 0));
      EXPECT_FALSE(fileSystem->GetDatabaseCorruptAtOpen());
      EXPECT_EQ(fileSystem->GetSchemaVersion(), 1218u);
    }

    // A later good open clears the flag.
    std::filesystem::remove(File());
    // Any marker left by the failed open is removed together with the file, so the following
    // read-only open starts from a good copy.
    std::filesystem::remove(File() + "-corrupted.txt");
    std::filesystem::copy_file(sSuiteFolder->At("files.db"), File());
    fileSystem->OpenDatabase(fs::path(File()), 0, 0, 0);
    EXPECT_FALSE(fileSystem->GetDatabaseCorruptAtOpen());
    EXPECT_TRUE(fileSystem->IsDatabaseUsable());
  }
}

TEST_F(LFileSystemTest, UpgradeCallbackRunsChainOrAsksForRebuild) {
  const struct {
    int storedVersion;
    bool rescanNeeded;
  } cases[] = {
      {1217, false}, // one empty step
      {100, true},   // no chain: rebuilt
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.storedVersion);
    // Forget releases the browser's connection before the file is replaced and edited.
    mFileSystem->Forget();
    std::filesystem::remove(File());
    std::filesystem::copy_file(sSuiteFolder->At("files.db"), File());
    sqlite3* db = nullptr;
    // The stored version is changed through raw SQLite before the browser opens the file, so the
    // upgrade runs during OpenDatabase.
    ASSERT_EQ(sqlite3_open(File().c_str(), &db), SQLITE_OK);
    const std::string sql = "UPDATE version SET version = " + std::to_string(c.storedVersion);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    mFileSystem->OpenDatabase(fs::path(File()), kWritable, 0, 0);
    ASSERT_TRUE(mFileSystem->IsDatabaseUsable());
    // In both cases the version table ends at 1218; only the version with no upgrade chain sets
    // the rescan flag.
    EXPECT_EQ(mFileSystem->GetDatabase()->GetRescanNeeded(), c.rescanNeeded);
    EXPECT_EQ(quorvan::testing::queryRowsAsText(
                  mFileSystem->GetDatabase()->GetConnection()->GetConnection(),
                  "SELECT version FROM version", "|"),
              std::vector<std::string>{"1218"});
  }
}

TEST_F(LFileSystemTest, TransactionsCommitOrRollBack) {
  // Without a database the transaction commits nothing.
  TInterfaceRefPtr<IDatabaseTransaction> noop = mFileSystem->BeginTransaction();
  ASSERT_TRUE(noop);
  EXPECT_NE(dynamic_cast<ANoopDatabaseTransaction*>(noop.Get()), nullptr);
  EXPECT_NO_THROW(noop->Commit());

  const std::uint32_t kickId = OpenWithKick();
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "dropped");
    // Each pass starts again from a stored count of 1.
    mFileSystem->SetUseCount(kickId, 1);
    {
      TInterfaceRefPtr<IDatabaseTransaction> transaction = mFileSystem->BeginTransaction();
      EXPECT_NE(dynamic_cast<ADatabaseTransaction*>(transaction.Get()), nullptr);
      mFileSystem->SetUseCount(kickId, 5);
      if (commit)
        transaction->Commit();
    }
    // Leaving the scope without Commit rolls the count back to 1, while a committed pass keeps 5.
    EXPECT_EQ(mFileSystem->GetUserData(fs::path(kKickPath)).mUseCount, commit ? 5u : 1u);
  }
}

// A post goes to the register only when one is set and still alive and the id is non-zero.
// Otherwise a valid id runs here, and id 0 does nothing anywhere.
TEST_F(LFileSystemTest, PostOperationsGoToALivingRegisterElseRunHere) {
  enum class TLink { None, Set, SetTwice, Cleared, Died };
  const struct {
    const char* what;
    TLink link;
    bool validId;
    bool posts;
  } cases[] = {
      {"no register", TLink::None, true, false},
      {"register", TLink::Set, true, true},
      {"same register twice", TLink::SetTwice, true, true},
      {"cleared", TLink::Cleared, true, false},
      {"register died", TLink::Died, true, false},
      {"id 0 with register", TLink::Set, false, false},
      {"id 0 without register", TLink::None, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh browser for each case keeps a register set in an earlier case from carrying over.
    mFileSystem = new LFileSystem();
    std::filesystem::remove(File());
    std::filesystem::copy_file(sSuiteFolder->At("files.db"), File());
    const std::uint32_t kickId = OpenWithKick();
    const std::uint32_t fileId = c.validId ? kickId : 0;

    TRefPtr<TRecordingRegister> fileRegister(new TRecordingRegister());
    const std::shared_ptr<std::vector<std::string>> calls = fileRegister->mCalls;
    if (c.link != TLink::None)
      mFileSystem->SetAsyncFileRegister(fileRegister);
    if (c.link == TLink::SetTwice)
      mFileSystem->SetAsyncFileRegister(fileRegister);
    if (c.link == TLink::Cleared)
      mFileSystem->SetAsyncFileRegister({});
    if (c.link == TLink::Died)
      fileRegister = nullptr;

    const bool runsHere = c.validId && !c.posts;
    mFileSystem->PostIncreaseUseCount(fileId);
    // The maximum use count shows whether the write ran here: 1 after the increase and 3 after the
    // set. It stays 0 when the call was posted or the id was 0.
    EXPECT_EQ(mFileSystem->GetMaxUseCount(), runsHere ? 1u : 0u);
    mFileSystem->PostSetUseCount(fileId, 3);
    EXPECT_EQ(mFileSystem->GetMaxUseCount(), runsHere ? 3u : 0u);
    const std::string id = std::to_string(fileId);
    std::vector<std::string> expected;
    if (c.posts)
      expected = {"IncreaseUseCount " + id, "SetUseCount " + id + " 3"};
    EXPECT_EQ(*calls, expected);
  }
}

TEST_F(LFileSystemTest, PostedCloudDataIsHandedOverUnchanged) {
  const std::uint32_t kickId = OpenWithKick();
  TRefPtr<TRecordingRegister> fileRegister(new TRecordingRegister());
  mFileSystem->SetAsyncFileRegister(fileRegister);
  // The call is handed to the register with its path. Reading kick's metadata afterwards shows
  // that nothing was written by the browser.
  mFileSystem->PostSetCloudManagerData(fs::path(kKickPath), TString("src"), 5, TString("song"),
                                       TString("hash"), true, {});
  EXPECT_EQ(*fileRegister->mCalls,
            std::vector<std::string>{std::string("SetCloudManagerData ") + kKickPath});
  // Nothing was written here.
  EXPECT_FALSE(mFileSystem->GetMetadataValues(kickId));
}

TEST_F(LFileSystemTest, InstanceIsMadeOnceAndOpensNothing) {
  // GetInstance returns the same object on every call. The instance has no database open, and its
  // slice registry exists with no slices, so "core" finds none.
  TRefPtr<LFileSystem> first = LFileSystem::GetInstance();
  ASSERT_TRUE(first);
  EXPECT_EQ(LFileSystem::GetInstance().Get(), first.Get());
  EXPECT_FALSE(first->IsDatabaseUsable());
  TInterfaceRefPtr<ILibrarySliceRegistry> registry = first->GetLibrarySliceRegistry();
  ASSERT_TRUE(registry);
  EXPECT_FALSE(registry->GetSliceForPack(TString("core")));
  EXPECT_TRUE(registry->GetAllSlices().empty());
}

} // namespace
