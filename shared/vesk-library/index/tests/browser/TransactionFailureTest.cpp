// The library browser's writes when their transaction cannot commit, on real
// files with outside readers: a keyword clean-up that fails inside the
// removal of all keywords, a scanner's batch that meets a full disk, a
// transaction that met corruption, and an open behind another process's
// lock. Each must raise, and nothing of it may reach the file.

#include "quorvan/vesk_library/browser/LFileSystem.h"

#include "Kestos/diagnostics/OptionsHelper.h"
#include "Kestos/errors/TException.h"
#include "quorvan/database/DatabaseFiles.h"
#include "quorvan/testing/ChildProcess.h"
#include "quorvan/testing/LogTestSupport.h"
#include "quorvan/testing/ScopedFileSizeLimit.h"
#include "quorvan/testing/SqliteRows.h"
#include "quorvan/testing/TempFolder.h"
#include "quorvan/testing/ThrownTextId.h"

#include <gmock/gmock.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fs = quorvan::filesystem;
using quorvan::vesk_library::MetadataUpdate;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using Rows = std::vector<std::string>;

namespace {

constexpr std::uint32_t kTitle = SFourCharCode("titl");

// The code a failing call threw, 0 when it threw none.
template <class Call> std::uint32_t CodeThrownBy(Call call) {
  return quorvan::testing::ThrownCode<IDatabase::TDatabaseException>(call);
}

// A browser on a copy of the suite's empty library, with files on disk in
// "<case>/lib".
class TransactionFailureTest : public ::testing::Test {
public:
  static void SetUpTestSuite() {
    sSuiteFolder = std::make_unique<quorvan::testing::TempFolder>("txn-failure-suite");
    TRefPtr<LFileSystem> fileSystem(new LFileSystem());
    fileSystem->OpenDatabase(fs::path(sSuiteFolder->At("files.db")), 1, 0, 0);
  }
  static void TearDownTestSuite() { sSuiteFolder.reset(); }

protected:
  void SetUp() override {
    std::filesystem::copy_file(sSuiteFolder->At("files.db"), File());
    Open();
  }

  std::string File() const { return mFolder.At("files.db"); }
  void Open(std::uint32_t options = TFileDatabase::kOptionWritable) {
    mFileSystem = new LFileSystem();
    mFileSystem->OpenDatabase(fs::path(File()), options, 0, 0);
  }
  // The browser lets go of the file, so that another process can use it.
  void Close() { mFileSystem = TRefPtr<LFileSystem>(); }

  fs::path WriteFile(const std::string& name) const {
    const std::string file = mFolder.At("lib/" + name);
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream(file, std::ios::binary) << "data";
    return fs::path(file);
  }
  // Read beside the browser, on a connection of its own.
  Rows Outside(const std::string& sql) const {
    sqlite3* db = nullptr;
    sqlite3_open_v2(File().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db, 50);
    Rows rows = quorvan::testing::queryRowsAsText(db, sql, "|");
    sqlite3_close_v2(db);
    return rows;
  }
  std::string FileCount() const { return Outside("SELECT count(*) FROM files").at(0); }

  inline static std::unique_ptr<quorvan::testing::TempFolder> sSuiteFolder;
  quorvan::testing::TempFolder mFolder{"txn-failure"};
  TRefPtr<LFileSystem> mFileSystem;
};

TEST_F(TransactionFailureTest, RemovingAllKeywordsRaisesWhenTheirCleanupFailsAndKeepsThemAll) {
  for (const char* name : {"kick.wav", "snare.wav"}) {
    const std::uint32_t id = mFileSystem->GetUpdate()->AddOrUpdatePath(WriteFile(name), {});
    mFileSystem->SetFileKeywords(id, {TString("Genre|Drums")}, {});
  }
  const Rows assignments = Outside("SELECT count(*) FROM keywords");
  ASSERT_EQ(assignments, Rows{"2"});
  // Refuses to let the keyword clean-up delete the keyword row.
  sqlite3* db = nullptr;
  sqlite3_open_v2(File().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TRIGGER refuse BEFORE DELETE ON files WHEN old.name = 'Drums' "
                         "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close_v2(db);

  logtest::CapturedLines lines;
  EXPECT_EQ(CodeThrownBy([this] { mFileSystem->RemoveAllKeywords(); }), 19u);
  EXPECT_EQ(Outside("SELECT count(*) FROM keywords"), assignments);
  EXPECT_EQ(Outside("SELECT count(*) FROM files WHERE name IN ('Genre', 'Drums')"), Rows{"2"});
  EXPECT_THAT(lines.Lines(), Contains(HasSubstr("Cleanup of unused keywords failed")));
  EXPECT_THAT(lines.Lines(), Not(Contains(HasSubstr("Cleanup ancestors: "))));
}

// The scanner writes a batch in one transaction and goes on past a path that
// fails; a full disk makes SQLite end that transaction on its own.
TEST_F(TransactionFailureTest, AScannersBatchOnAFullDiskRaisesAtItsCommitAndWritesNothing) {
  std::vector<fs::path> paths;
  for (int item = 0; item < 40; ++item)
    paths.push_back(WriteFile("take-" + std::to_string(item) + ".wav"));
  const std::string before = FileCount();
  Close();
  const int code = quorvan::testing::exitCodeOfChild([&] {
    Open();
    // A small cache spills to the file while the batch still runs.
    mFileSystem->GetDatabase()->GetConnection()->Exec("PRAGMA cache_size = 4");
    std::uintmax_t size = 0;
    for (const char* suffix : {"", "-journal"})
      if (std::filesystem::exists(File() + suffix))
        size = std::max(size, std::filesystem::file_size(File() + suffix));
    quorvan::testing::limitFileSize(size);
    const TInterfaceRefPtr<IDatabaseTransaction> batch = mFileSystem->BeginTransaction();
    for (const fs::path& path : paths) {
      MetadataUpdate update;
      update.add<std::string>(kTitle, std::string(3000, 'x') + path.string());
      mFileSystem->AddOrUpdatePathNoThrow(path, update);
    }
    const std::uint32_t thrown = CodeThrownBy([&] { batch->Commit(); });
    return thrown == 10 || thrown == 13 ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(FileCount(), before);
  EXPECT_EQ(Outside("PRAGMA integrity_check"), Rows{"ok"});
}

// As when a read met a damaged page in the middle of a transaction. The
// browser then answers as for an unusable database; the transaction that
// was open must not report its writes saved, nor be committed by a COMMIT
// of the connection beneath it.
TEST_F(TransactionFailureTest, ATransactionThatMetCorruptionRaisesAtItsCommitAndWritesNothing) {
  const std::string before = FileCount();
  for (const bool sqlCommit : {false, true}) {
    SCOPED_TRACE(sqlCommit ? "COMMIT first" : "the transaction's commit");
    Close();
    quorvan::database::removeCorruptedMarker(fs::path(File()));
    std::filesystem::copy_file(sSuiteFolder->At("files.db"), File(),
                               std::filesystem::copy_options::overwrite_existing);
    Open();
    // The browser lets go of its database once it is found corrupted.
    IDatabase* connection = mFileSystem->GetDatabase()->GetConnection();
    const TInterfaceRefPtr<IDatabaseTransaction> transaction = mFileSystem->BeginTransaction();
    EXPECT_GE(mFileSystem->GetUpdate()->AddOrUpdatePath(WriteFile("before-damage.wav"), {}), 1u);
    mFileSystem->MarkDatabaseCorrupted();
    EXPECT_EQ(mFileSystem->GetUpdate()->AddOrUpdatePath(WriteFile("after-damage.wav"), {}), 0u);
    if (sqlCommit) {
      EXPECT_EQ(CodeThrownBy([&] { connection->Exec("COMMIT"); }), 11u);
    }
    EXPECT_EQ(CodeThrownBy([&] { transaction->Commit(); }), 11u);
    Close();
    EXPECT_EQ(FileCount(), before);
  }
}

// A process started before the browser opened the file (so that it shares
// none of the browser's SQLite state) that reads the library when told to:
// the browser must hold no lock by then.
class OutsideReader {
public:
  OutsideReader(const std::string& file, bool wal) {
    if (::pipe(mPipe) != 0)
      return;
    mChild = ::fork();
    if (mChild == 0) {
      ::close(mPipe[1]);
      char go = 0;
      ::_exit(::read(mPipe[0], &go, 1) == 1 ? Read(file, wal) : 99);
    }
    ::close(mPipe[0]);
  }
  ~OutsideReader() {
    if (mChild > 0)
      ReadNow();
  }
  OutsideReader(const OutsideReader&) = delete;
  OutsideReader& operator=(const OutsideReader&) = delete;

  // The child's first SQLite result that was not SQLITE_OK, else 0.
  int ReadNow() {
    const char go = 1;
    const bool told = ::write(mPipe[1], &go, 1) == 1;
    ::close(mPipe[1]);
    int status = 0;
    const bool ended = ::waitpid(std::exchange(mChild, -1), &status, 0) > 0;
    return told && ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

private:
  static int Read(const std::string& file, bool wal) {
    sqlite3* db = nullptr;
    int result = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db, 50);
    if (result == SQLITE_OK)
      result = sqlite3_exec(db, "SELECT version FROM version", nullptr, nullptr, nullptr);
    if (result == SQLITE_OK && wal)
      result = sqlite3_exec(db, "BEGIN IMMEDIATE; ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
    return result;
  }

  int mPipe[2] = {-1, -1};
  pid_t mChild = -1;
};

// However the transaction that met corruption ends, its lock goes with it:
// another process reads the library (and in WAL mode writes) at once.
TEST_F(TransactionFailureTest, ATransactionThatMetCorruptionLeavesNoLockBehind) {
  const std::string before = FileCount();
  for (const bool wal : {false, true}) {
    for (const bool commit : {true, false}) {
      SCOPED_TRACE(std::string(wal ? "WAL, " : "journal, ") +
                   (commit ? "raised commit" : "dropped"));
      Close();
      quorvan::database::removeCorruptedMarker(fs::path(File()));
      std::filesystem::copy_file(sSuiteFolder->At("files.db"), File(),
                                 std::filesystem::copy_options::overwrite_existing);
      OutsideReader reader(File(), wal);
      Open(wal ? TFileDatabase::kOptionWritable | TFileDatabase::kOptionUseWal
               : TFileDatabase::kOptionWritable);
      {
        const TInterfaceRefPtr<IDatabaseTransaction> batch = mFileSystem->BeginTransaction();
        EXPECT_GE(mFileSystem->GetUpdate()->AddOrUpdatePath(WriteFile("kick.wav"), {}), 1u);
        mFileSystem->MarkDatabaseCorrupted();
        if (commit) {
          EXPECT_EQ(CodeThrownBy([&] { batch->Commit(); }), 11u);
        }
      }
      ASSERT_TRUE(mFileSystem->GetSharedDatabase());
      EXPECT_FALSE(mFileSystem->GetSharedDatabase()->inTransaction());
      EXPECT_EQ(reader.ReadNow(), SQLITE_OK);
      Close();
      EXPECT_EQ(FileCount(), before);
    }
  }
}

TEST_F(TransactionFailureTest, AnOpenBehindAnotherProcessesLockFailsBusyWithinTheBound) {
  const std::string before = FileCount();
  Close();
  sqlite3* holder = nullptr;
  sqlite3_open_v2(File().c_str(), &holder, SQLITE_OPEN_READWRITE, nullptr);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const std::string options = mFolder.At("Options.txt");
  std::ofstream(options) << "-_DatabaseBusyTimeout=50\n";
  const int code = quorvan::testing::exitCodeOfChild([&] {
    logtest::ScopedVariable variable("VESKDEBUGOPTIONS", options);
    LOptionsHelper::LoadOptions();
    LOptionsHelper::SetOption(LOptionsHelper::TOption("_DatabaseBusyTimeout", "50"));
    TRefPtr<LFileSystem> other(new LFileSystem());
    return static_cast<int>(CodeThrownBy([&] { other->OpenDatabase(fs::path(File()), 1, 0, 0); }));
  });
  EXPECT_EQ(code, 5);
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close_v2(holder);
  EXPECT_EQ(FileCount(), before);
}

} // namespace
