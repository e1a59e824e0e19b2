// The update interface of the library browser on real temporary trees with a
// library database: the scanner's writes, child rows, metadata and user data
// (section Rows), and the file commands on disk with their side files
// (section Disk).

#include "quorvan/vesk_library/browser/LFileSystem.h"

#include "Kestos/errors/TException.h"
#include "Kestos/files/AFile.h"
#include "Kestos/files/AFileTypes.h"
#include "environment/PcAppEnvTestSupport.h"
#include "files/FileDeviceTestSupport.h"
#include "quorvan/database/DatabaseTransactions.h"
#include "quorvan/filesystem/DirectoryIterator.h"
#include "quorvan/filesystem/DiskNames.h"
#include "quorvan/filesystem/RecursiveDirectoryIterator.h"
#include "quorvan/testing/LogTestSupport.h"
#include "quorvan/testing/ScopedFileSizeLimit.h"
#include "quorvan/testing/SqliteRows.h"
#include "quorvan/testing/TempFolder.h"
#include "quorvan/testing/ThrownTextId.h"
#include "quorvan/vesk_library/FolderInfo.h"
#include "quorvan/vesk_library/TFileData.h"
#include "quorvan/vesk_library/TFileRecord.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = quorvan::filesystem;
using quorvan::vesk_library::Metadata;
using quorvan::vesk_library::MetadataUpdate;

namespace {

using TLog = std::vector<std::string>;

// The four-letter key that GenreUpdate writes its text under; GetMetadataValues returns every
// value stored under it as a set, so a second genre is added beside the first rather than
// replacing it.
constexpr std::uint32_t kGenre = SFourCharCode("genr");

// Every notification it hears, as a line of the shared log.
class TUpdateObserver : public TFileSystemObserver {
public:
  // Keeps a pointer to the fixture's log, not a copy. The fixture declares mLog before mObserver,
  // so the log already exists when this observer is built.
  explicit TUpdateObserver(TLog& log) : mLog(&log) {}

  // The trailing flag is ignored, so tests match a removal only by its id and path, for example
  // "Removed 3 /tmp/.../lib/Drums/kick.wav".
  void FileRemoved(const std::uint32_t& fileId, const TString& path, bool) override {
    mLog->push_back("Removed " + std::to_string(fileId) + " " + path.ToUtf8String());
  }
  // Only the id is logged; a test can compare the line with "Added " plus the id that
  // AddOrUpdatePath returned.
  void FileAdded(const std::uint32_t& fileId, bool) override {
    mLog->push_back("Added " + std::to_string(fileId));
  }
  // Logged once for each notification, so a test can count how many metadata edits were announced.
  void MetadataChanged(const std::uint32_t& fileId) override {
    mLog->push_back("Metadata " + std::to_string(fileId));
  }

private:
  TLog* mLog;
};

// A browser on a copy of the suite's empty library database, a tree
// "<case>/lib" on disk and an observer that logs into mLog.
class UpdateTest : public ::testing::Test {
public:
  // Opens a browser once on a new file in the suite folder, so OpenDatabase creates the empty
  // library there. Each test then copies that file instead of building its own. The local
  // reference is dropped when the function returns.
  static void SetUpTestSuite() {
    sSuiteFolder = std::make_unique<quorvan::testing::TempFolder>("update-suite");
    TRefPtr<LFileSystem> fileSystem(new LFileSystem());
    fileSystem->OpenDatabase(fs::path(sSuiteFolder->At("files.db")), 1, 0, 0);
  }
  // Releases the suite folder after the last test of the suite; every SetUp copy must come before
  // this.
  static void TearDownTestSuite() { sSuiteFolder.reset(); }

  // The copy comes before OpenDatabase, so each test opens a fresh, empty library of its own. The
  // observer is added last, so the log only holds notifications caused by the test body.
  void SetUp() override {
    std::filesystem::copy_file(sSuiteFolder->At("files.db"), mFolder.At("files.db"));
    std::filesystem::create_directories(mFolder.At("lib"));
    mFileSystem = new LFileSystem();
    mFileSystem->OpenDatabase(fs::path(mFolder.At("files.db")), 1, 0, 0);
    mFileSystem->AddObserver(mObserver.Get());
  }
  // Detaches the observer while the browser is still alive, before the fixture's members go away.
  void TearDown() override { mFileSystem->RemoveObserver(mObserver.Get()); }

  // "<case>/lib/<relative>" as a path of the layer.
  fs::path Lib(const std::string& relative) const {
    // Builds the path only; unlike WriteFile, nothing is created on disk.
    return fs::path(mFolder.At("lib/" + relative));
  }
  // Writes \p bytes bytes into the file, making its folders.
  fs::path WriteFile(const std::string& relative, std::size_t bytes = 4) const {
    // Writing again truncates the file, so WriteFile("Drums/kick.wav", 9) turns a 4-byte file into
    // a 9-byte one. Tests rely on this to change a file's size between scans.
    const std::filesystem::path file(mFolder.At("lib/" + relative));
    std::filesystem::create_directories(file.parent_path());
    // The default of 4 bytes gives the content "xxxx" that later ReadText checks expect.
    std::ofstream(file, std::ios::binary) << std::string(bytes, 'x');
    return Lib(relative);
  }
  // Tests reach the browser through its update interface, so they call only that interface's
  // methods.
  IFileSystemUpdate& Update() { return *mFileSystem; }
  // The message of the TException that \p act raises on the update
  // interface, its text id checked; "no exception" when none.
  std::string RaisedMessage(const std::function<void(IFileSystemUpdate&)>& act,
                            const char* textId) {
    // Only TException is caught; any other exception leaves the test. A wrong text id is reported
    // by EXPECT, not ASSERT, so the message is still returned and checked by the caller.
    try {
      act(Update());
    } catch (const TException& error) {
      EXPECT_EQ(error.GetTextId().ToUtf8String(), textId);
      return error.GetMessageUtf8();
    }
    return "no exception";
  }
  // The database behind mFileSystem; the helpers below query it through its raw sqlite3
  // connection.
  TFileDatabase& Db() { return *mFileSystem->GetDatabase(); }
  // Rows changed on the database's connection so far.
  int Changes() { return sqlite3_total_changes(Db().GetConnection()->GetConnection()); }
  std::vector<std::string> Rows(const std::string& sql) {
    // Each row comes back as text with its columns joined by "|", e.g. "kick.wav Wave|" for a row
    // with an empty second column.
    return quorvan::testing::queryRowsAsText(Db().GetConnection()->GetConnection(), sql, "|");
  }
  std::string Column(std::uint32_t fileId, const std::string& column) {
    // The column argument is pasted into the SQL as it stands, so callers can pass an expression
    // such as "colors || ' ' || use_count".
    const std::vector<std::string> rows =
        Rows("SELECT " + column + " FROM files WHERE file_id = " + std::to_string(fileId));
    // "no row" lets a test compare the result with an expected value even when the id has no row.
    return rows.empty() ? "no row" : rows.front();
  }

  // A row for "kick.wav" below "Drums" written by another connection; its
  // id, 0 when the write fails.
  std::uint32_t InsertKickFromOutside() {
    // A second connection to the same database file, so the browser's own connection does not see
    // the write as its own.
    sqlite3* other = nullptr;
    std::uint32_t id = 0;
    if (sqlite3_open(mFolder.At("files.db").c_str(), &other) == SQLITE_OK) {
      // Waits at most 100 ms for a lock held by the browser's connection; after that the INSERT
      // fails and the function returns 0.
      sqlite3_busy_timeout(other, 100);
      // The parent id comes from the row named "Drums". If no such row exists, nothing is inserted
      // and the last insert row id of this new connection stays 0.
      if (sqlite3_exec(other,
                       "INSERT INTO files (parent_id, name) SELECT file_id, 'kick.wav'"
                       " FROM files WHERE name = 'Drums'",
                       nullptr, nullptr, nullptr) == SQLITE_OK)
        id = static_cast<std::uint32_t>(sqlite3_last_insert_rowid(other));
    }
    // Called whatever the open returned. sqlite3_close accepts a null handle, and a failed open
    // can still leave a handle that has to be closed.
    sqlite3_close(other);
    return id;
  }

  // Shared by all tests of the suite; it holds the empty library that SetUp copies.
  inline static std::unique_ptr<quorvan::testing::TempFolder> sSuiteFolder;
  // A new temporary folder for each test, holding its database copy and its "lib" tree.
  quorvan::testing::TempFolder mFolder{"update"};
  TLog mLog;
  // Built after mLog, whose address it keeps.
  TRefPtr<TUpdateObserver> mObserver{new TUpdateObserver(mLog)};
  TRefPtr<LFileSystem> mFileSystem;
};

MetadataUpdate GenreUpdate(const std::string& genre) {
  // An update that only adds the text under kGenre; nothing else in the row's metadata is touched.
  MetadataUpdate update;
  update.add<std::string>(kGenre, genre);
  return update;
}

} // namespace

// Rows.

TEST_F(UpdateTest, AddOrUpdatePathComparesRowWithDiskAndMetadata) {
  const fs::path kick = WriteFile("Drums/kick.wav");
  const std::uint32_t id = Update().AddOrUpdatePath(kick, GenreUpdate("Techno"));
  ASSERT_GE(id, 1u);
  ASSERT_EQ(mLog, TLog{"Added " + std::to_string(id)});

  // Each case prepares disk or metadata in act, then states whether the next AddOrUpdatePath
  // should write any row (writes) and which notifications it should log.
  struct TCase {
    const char* name;
    std::function<MetadataUpdate(UpdateTest&)> act;
    bool writes;
    TLog log;
  };
  const std::string metadataLine = "Metadata " + std::to_string(id);
  // The cases run in order on the same row and file. "size changed" leaves the file at 9 bytes for
  // the cases after it, and "new value" adds House beside Techno.
  const std::vector<TCase> cases = {
      {"unchanged, empty update", [](UpdateTest&) { return MetadataUpdate(); }, false, {}},
      {"same value again", [](UpdateTest&) { return GenreUpdate("Techno"); }, false, {}},
      {"size changed",
       [](UpdateTest& t) {
         // Only the size on disk changes. The expected write goes with an empty log, so a size
         // change updates the row without a metadata notification.
         t.WriteFile("Drums/kick.wav", 9);
         return MetadataUpdate();
       },
       true,
       {}},
      {"new value", [](UpdateTest&) { return GenreUpdate("House"); }, true, {metadataLine}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    mLog.clear();
    const MetadataUpdate update = c.act(*this);
    // Taken after act, so only the AddOrUpdatePath below is counted.
    const int before = Changes();
    EXPECT_EQ(Update().AddOrUpdatePath(kick, update), id);
    // A changed count means at least one row was written. The first two cases prove that an
    // unchanged file and a value already stored leave the database untouched.
    EXPECT_EQ(Changes() != before, c.writes);
    EXPECT_EQ(mLog, c.log);
  }
  // The 9 bytes written by the "size changed" case, read back from the row.
  EXPECT_EQ(Column(id, "file_size"), "9");
  const std::optional<Metadata> stored = mFileSystem->GetMetadataValues(id);
  ASSERT_TRUE(stored);
  // Both genres remain: the "new value" case added House, and the earlier Techno was kept.
  EXPECT_EQ(stored->values<std::string>(kGenre), (std::set<std::string>{"House", "Techno"}));
}

TEST_F(UpdateTest, AddOrUpdatePathRefusesPathsOutsideTheScan) {
  // The folder itself, whose name holds the angle brackets.
  std::filesystem::create_directories(mFolder.At("lib/<keywords>"));
  // An empty path, a file below a folder whose name starts with a dot, a file below "<keywords>",
  // and a file whose extension is not registered. Each must return 0 and write nothing.
  const std::vector<fs::path> refused = {
      fs::path(),
      WriteFile(".hidden/x.wav"),
      WriteFile("<keywords>/x.wav"),
      WriteFile("notes.unregistered-extension"),
  };
  const int before = Changes();
  for (const fs::path& path : refused) {
    SCOPED_TRACE(path.string());
    EXPECT_EQ(Update().AddOrUpdatePath(path, GenreUpdate("Techno")), 0u);
  }
  // No row was written for any refused path, not even for its parent folders.
  EXPECT_EQ(Changes(), before);
  EXPECT_TRUE(mLog.empty());
}

TEST_F(UpdateTest, NewFolderWithoutCodeTakesItsFolderType) {
  // A folder that holds a file named "Quorvan Project Info"; the test expects the folder's type to
  // come from SFolderFileType.
  std::filesystem::create_directories(mFolder.At("lib/Project"));
  std::ofstream(mFolder.At("lib/Project/Quorvan Project Info"));
  const fs::path folder = Lib("Project");
  const std::uint32_t id = Update().AddOrUpdatePath(folder, MetadataUpdate());
  ASSERT_GE(id, 1u);
  // The registry's type id for the folder's type number, which is what the row's file_type column
  // must hold.
  const std::uint32_t code =
      AFileTypes::Registry().InfoForFileType(SFolderFileType(folder)).mTypeId;
  EXPECT_EQ(Column(id, "file_type"), std::to_string(code));
  // With no metadata given, the scan's type number for the folder is the same folder type.
  EXPECT_EQ(SFileTypeNumberForScan(folder, std::nullopt), SFolderFileType(folder));
}

TEST_F(UpdateTest, GetOrAddFileIdAndRescan) {
  const int before = Changes();
  // A path missing on disk yields 0 and no row, not even for its folders.
  EXPECT_EQ(Update().GetOrAddFileId(Lib("missing.wav")), 0u);
  EXPECT_EQ(Changes(), before);

  const fs::path snare = WriteFile("snare.wav");
  const std::uint32_t id = Update().GetOrAddFileId(snare);
  ASSERT_GE(id, 1u);
  // A second call finds the row made by the first and returns its id instead of adding a
  // duplicate.
  EXPECT_EQ(Update().GetOrAddFileId(snare), id);

  // Without a register the rescan runs at once and then calls back.
  const fs::path hat = WriteFile("hat.wav");
  std::vector<std::string> done;
  Update().PostRescanPath(hat, [&done](const fs::path& path) { done.push_back(path.string()); });
  // The callback got the path it was posted with, before PostRescanPath returned.
  EXPECT_EQ(done, std::vector<std::string>{hat.string()});
  // The rescan added a row for the file.
  EXPECT_GE(mFileSystem->GetFileIdForPath(hat), 1u);
  // Nothing to read and nothing to store: no exception leaves these two.
  Update().RescanPath(fs::path());
  Update().AddOrUpdatePathNoThrow(Lib("gone.wav"), MetadataUpdate());
}

// A file deleted on disk keeps its row until its folder is rescanned; a rescan
// of the file alone must neither rewrite that row nor add search rows.
TEST_F(UpdateTest, RescansOfAFileGoneFromDiskKeepItsRowAsItIs) {
  const fs::path kick = WriteFile("Drums/kick.wav");
  const fs::path snare = WriteFile("Drums/snare.wav");
  // The folder is added first, so kick and snare get a parent row that already exists.
  ASSERT_GE(Update().AddOrUpdatePath(Lib("Drums"), MetadataUpdate()), 1u);
  const std::uint32_t id = Update().AddOrUpdatePath(kick, GenreUpdate("Dub"));
  ASSERT_GE(id, 1u);
  ASSERT_GE(Update().AddOrUpdatePath(snare, MetadataUpdate()), 1u);
  // One row for the number of search rows, then one row listing id, search row id, date and size
  // of each file. Equal results before and after show that neither the file rows nor the search
  // table changed.
  const auto stored = [this] {
    return Rows("SELECT COUNT(*) FROM search_aggregation UNION ALL"
                " SELECT group_concat(file_id || ' ' || aggr_id || ' ' || mod_date || ' ' ||"
                " file_size, ',') FROM files WHERE name IN ('kick.wav', 'snare.wav')");
  };
  const std::vector<std::string> before = stored();
  // Only the file goes away; the folder and its row remain.
  std::filesystem::remove(kick.string());
  mLog.clear();
  // Three passes prove that the row stays as it is on every later rescan, not only the first.
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    const int changes = Changes();
    Update().RescanPath(kick);
    // The file is missing on disk, yet its existing row is found and its id returned.
    EXPECT_EQ(Update().AddOrUpdatePath(kick, MetadataUpdate()), id);
    // Neither the rescan nor the add wrote anything.
    EXPECT_EQ(Changes(), changes);
    EXPECT_EQ(stored(), before);
  }
  EXPECT_EQ(mLog, TLog{});
  // Back on disk, the file's row is found and brought up to date again.
  WriteFile("Drums/kick.wav", 9);
  Update().RescanPath(kick);
  EXPECT_EQ(Column(id, "file_size"), "9");
}

TEST_F(UpdateTest, InsertOrUpdateChildAndUpdateFileMetadata) {
  // The lib folder itself is the parent, added like any path.
  const std::uint32_t folder =
      Update().AddOrUpdatePath(fs::path(mFolder.At("lib")), MetadataUpdate());
  ASSERT_GE(folder, 1u);
  mLog.clear();
  // The first call creates the child and logs "Added"; the numbers 10 and 1000 are replaced by the
  // second call.
  const std::uint32_t child = Update().InsertOrUpdateChild(folder, TString("loop.wav"),
                                                           GenreUpdate("Dub"), 10, 1000, 1, {});
  ASSERT_GE(child, 1u);
  // The same name under the same parent gives back the same id. An empty metadata update leaves
  // the genre Dub in place.
  EXPECT_EQ(Update().InsertOrUpdateChild(folder, TString("loop.wav"), MetadataUpdate(), 12, 1001, 1,
                                         std::optional<std::uint32_t>(3)),
            child);
  // Only the first call was announced: updating an existing child logs nothing.
  EXPECT_EQ(mLog, TLog{"Added " + std::to_string(child)});
  // The second call's 12 and 1001 are read back as file_size and mod_date, and its optional 3
  // shows in the two low bits of flags.
  EXPECT_EQ(Column(child, "file_size || ' ' || mod_date || ' ' || (flags & 3)"), "12 1001 3");
  EXPECT_EQ(mFileSystem->GetMetadataValues(child)->values<std::string>(kGenre),
            std::set<std::string>{"Dub"});

  mLog.clear();
  // Dub is already stored, so this edit logs nothing, while the Ska edit after it logs once.
  Update().UpdateFileMetadata(child, GenreUpdate("Dub"));
  Update().UpdateFileMetadata(child, GenreUpdate("Ska"));
  EXPECT_EQ(mLog, TLog{"Metadata " + std::to_string(child)});
}

// The add of a path reuses the folder row that the look-up before it found,
// unless a row was written since (by this connection, or by another one
// between two transactions) or a rollback took the folder row away.
TEST_F(UpdateTest, AnAddFindsTheRowWrittenAfterItsPathWasLookedUp) {
  // The Drums folder row is written before any transaction below, so each lookup finds its parent.
  const fs::path kick = WriteFile("Drums/kick.wav");
  ASSERT_GE(Update().AddOrUpdatePath(Lib("Drums"), MetadataUpdate()), 1u);
  const auto kickRows = [this] {
    return Rows("SELECT COUNT(*) FROM files WHERE name = 'kick.wav'");
  };
  // Runs the body in one transaction and commits it at the end.
  const auto inTransaction = [this](const std::function<void()>& body) {
    quorvan::database::Transaction transaction;
    Db().BeginTransaction(transaction, true);
    body();
    SCommitTransaction(transaction);
  };

  std::uint32_t added = 0;
  inTransaction([&] {
    // The lookup misses inside the transaction, and the add that follows must not trust that miss.
    ASSERT_EQ(Db().FindFileIdForPath(kick), 0u);
    added = Db().AddOrUpdateFileByName(SFileRecordFromDisk(kick, 1), std::nullopt);
    // The row written by name in this same transaction is found, and its id is returned instead of
    // a second row being added.
    EXPECT_EQ(Db().AddOrUpdateFileForPath(kick, std::nullopt), added);
  });
  EXPECT_EQ(kickRows(), std::vector<std::string>{"1"});

  // Removed outside any transaction, so the next lookup can miss again.
  Db().RemoveFile(added);
  inTransaction([&] { ASSERT_EQ(Db().FindFileIdForPath(kick), 0u); });
  // The row comes from another connection between two transactions of this one. The add must find
  // it, not insert a duplicate.
  ASSERT_GE(InsertKickFromOutside(), 1u);
  inTransaction([&] {
    // The expected id is read back from the one kick.wav row the other connection wrote.
    EXPECT_EQ(Db().AddOrUpdateFileForPath(kick, std::nullopt),
              std::stoul(Rows("SELECT file_id FROM files WHERE name = 'kick.wav'").at(0)));
  });
  EXPECT_EQ(kickRows(), std::vector<std::string>{"1"});

  const fs::path loop = WriteFile("Loops/loop.wav");
  {
    // This transaction is left without a commit at the end of the block. Per the comment above,
    // the Loops row written inside it does not remain.
    quorvan::database::Transaction dropped;
    Db().BeginTransaction(dropped, true);
    ASSERT_GE(Update().AddOrUpdatePath(Lib("Loops"), MetadataUpdate()), 1u);
    // The miss recorded here is the one the next add must not reuse together with the Loops row id
    // that went away.
    ASSERT_EQ(Db().FindFileIdForPath(loop), 0u);
  }
  inTransaction([&] { EXPECT_GE(Db().AddOrUpdateFileForPath(loop, std::nullopt), 1u); });
  // The new loop.wav row hangs below a row named Loops, so the add wrote a parent that exists
  // after the transaction ended.
  EXPECT_EQ(Rows("SELECT p.name FROM files AS f INNER JOIN files AS p ON p.file_id = f.parent_id"
                 " WHERE f.name = 'loop.wav'"),
            std::vector<std::string>{"Loops"});
}

// A look-up inside a transaction that then ends without its commit tells
// the next add nothing: the row it missed comes back, and the add updates
// that row instead of writing a second one (journal and WAL).
TEST_F(UpdateTest, AnAddAfterATransactionEndedWithoutCommitFindsTheRowThatCameBack) {
  using quorvan::database::Transaction;
  // The file stays on disk for every case; only its row is removed and must come back.
  const fs::path kick = WriteFile("Drums/kick.wav");
  // Each removes the row and looks its path up in a transaction that ends
  // without a commit.
  const auto removeAndLookUp = [&](TFileDatabase& db, std::uint32_t id) {
    db.RemoveFile(id);
    ASSERT_EQ(db.FindFileIdForPath(kick), 0u);
  };
  struct TCase {
    const char* name;
    std::function<void(TFileDatabase&, std::uint32_t)> endWithoutCommit;
  };
  // Four ways to end a transaction without its commit: explicit rollback, dropping the object, an
  // outer commit refused after an inner one was dropped, and a ROLLBACK issued on the raw
  // connection.
  const std::vector<TCase> cases = {
      {"rolled back",
       [&](TFileDatabase& db, std::uint32_t id) {
         Transaction transaction;
         db.BeginTransaction(transaction, true);
         removeAndLookUp(db, id);
         std::error_code error;
         // Rollback through the object, with its error reported in the error code instead of
         // thrown.
         transaction.rollback(error);
         EXPECT_FALSE(error) << error.message();
       }},
      {"dropped",
       [&](TFileDatabase& db, std::uint32_t id) {
         // Nothing ends the transaction but the object leaving scope at the end of the lambda.
         Transaction transaction;
         db.BeginTransaction(transaction, true);
         removeAndLookUp(db, id);
       }},
      {"commit refused after an inner rollback",
       [&](TFileDatabase& db, std::uint32_t id) {
         // The inner transaction is dropped inside the outer one. The outer commit is then
         // expected to throw instead of committing.
         Transaction outer;
         db.BeginTransaction(outer, true);
         {
           Transaction inner;
           db.BeginTransaction(inner, true);
           removeAndLookUp(db, id);
         }
         EXPECT_THROW(SCommitTransaction(outer), TException);
       }},
      {"ended on the connection beneath the transaction",
       [&](TFileDatabase& db, std::uint32_t id) {
         Transaction transaction;
         db.BeginTransaction(transaction, true);
         removeAndLookUp(db, id);
         // Ends the transaction on the raw sqlite3 connection, underneath the wrapper that began
         // it.
         ASSERT_EQ(sqlite3_exec(db.GetConnection()->GetConnection(), "ROLLBACK", nullptr, nullptr,
                                nullptr),
                   SQLITE_OK);
       }},
  };
  // Every case runs twice, once with the plain open options 1 and once with the WAL option added.
  for (const std::uint32_t options : {1u, 1u | TFileDatabase::kOptionUseWal}) {
    for (const TCase& test : cases) {
      SCOPED_TRACE(std::string(test.name) +
                   (options & TFileDatabase::kOptionUseWal ? ", WAL" : ""));
      // One database file reused by all eight runs; it is replaced by a fresh copy each time.
      const std::string file = mFolder.At("rolled-back.db");
      // Removes the journal, WAL and shared memory files of the previous run as well, so none of
      // them is applied to the new copy.
      for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        std::filesystem::remove(file + suffix);
      std::filesystem::copy_file(sSuiteFolder->At("files.db"), file);
      TRefPtr<LFileSystem> fileSystem(new LFileSystem());
      fileSystem->OpenDatabase(fs::path(file), options, 0, 0);
      TFileDatabase& db = *fileSystem->GetDatabase();
      IFileSystemUpdate& update = *fileSystem;
      // Adds the Drums/kick.wav file written above, with its folders, to this separate database.
      const std::uint32_t id = update.AddOrUpdatePath(kick, MetadataUpdate());
      ASSERT_GE(id, 1u);

      test.endWithoutCommit(db, id);
      Transaction transaction;
      db.BeginTransaction(transaction, true);
      // After the removal was undone, the add returns the original id, the row that came back,
      // instead of writing a second one.
      EXPECT_EQ(db.AddOrUpdateFileForPath(kick, std::nullopt), id);
      SCommitTransaction(transaction);

      sqlite3* outside = nullptr;
      // A separate read-only connection sees only what reached the file, so the check covers the
      // committed state, not this connection's view.
      ASSERT_EQ(sqlite3_open_v2(file.c_str(), &outside, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
      sqlite3_busy_timeout(outside, 100);
      // "1|1" means one kick.wav row and exactly one search content row for it, so nothing was
      // duplicated in either table.
      EXPECT_EQ(quorvan::testing::queryRowsAsText(
                    outside,
                    "SELECT COUNT(*), (SELECT COUNT(*) FROM search_aggregation_content WHERE docid"
                    " IN (SELECT file_id FROM files WHERE name = 'kick.wav'))"
                    " FROM files WHERE name = 'kick.wav'",
                    "|"),
                std::vector<std::string>{"1|1"});
      sqlite3_close(outside);
    }
  }
}

// What a look-up saw goes with the connection: after a reopen of the same
// database object, the add finds the row another process wrote meanwhile.
TEST_F(UpdateTest, AnAddAfterAReopenFindsTheRowWrittenWhileClosed) {
  const fs::path kick = WriteFile("Drums/kick.wav");
  const std::uint32_t id = Update().AddOrUpdatePath(kick, MetadataUpdate());
  ASSERT_GE(id, 1u);
  TFileDatabase& db = Db();
  // Removes the row, so that the next lookup misses.
  db.RemoveFile(id);
  const fs::path file(mFolder.At("files.db"));
  // Closes the database object and opens the same file on it again with a default upgrade
  // callback.
  const auto reopen = [&] {
    db.Close();
    db.OpenAndFlag(file, TUpgradeCallback());
  };
  const auto inTransaction = [&](const std::function<void()>& body) {
    quorvan::database::Transaction transaction;
    db.BeginTransaction(transaction, true);
    body();
    SCommitTransaction(transaction);
  };
  // Reopened before the lookup, so the miss is recorded on the new connection.
  reopen();
  inTransaction([&] { ASSERT_EQ(db.FindFileIdForPath(kick), 0u); });
  // Closed while the other connection writes, so the write cannot wait on a lock held by this one.
  db.Close();
  const std::uint32_t written = InsertKickFromOutside();
  ASSERT_GE(written, 1u);
  db.OpenAndFlag(file, TUpgradeCallback());
  // The row written while closed is found and its id returned.
  inTransaction([&] { EXPECT_EQ(db.AddOrUpdateFileForPath(kick, std::nullopt), written); });
  // Exactly one kick.wav row: the add reused the outside row.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM files WHERE name = 'kick.wav'"),
            std::vector<std::string>{"1"});
}

// Every kind of metadata edit writes the search text that a full refresh of
// the row would write, so the file stays findable by its type word.
TEST_F(UpdateTest, MetadataEditsKeepTheSearchTextOfAFullRefresh) {
  const fs::path kick = WriteFile("kick.wav");
  const std::uint32_t id = Update().AddOrUpdatePath(kick, MetadataUpdate());
  ASSERT_GE(id, 1u);
  // The lib folder row, added as kick's parent by the call above.
  const std::uint32_t lib = Db().FindFileIdForPath(fs::path(mFolder.At("lib")));
  NFileSystemLibrary::ILibrary& library = *mFileSystem;
  // The search row's sys and tags texts, found through the file row's aggr_id.
  const auto searchText = [&] {
    return Rows("SELECT s.sys, s.tags FROM files AS f"
                " INNER JOIN search_aggregation AS s ON s.rowid = f.aggr_id"
                " WHERE f.file_id = " +
                std::to_string(id));
  };
  // Searches the lib folder's children for "wave" and expects exactly kick's row. The id field is
  // signed, hence the cast.
  const auto foundByTypeWord = [&] {
    const std::vector<TFileData> rows = library.GetChildren(lib, "wave", {});
    return rows.size() == 1 && rows.front().mFileId == static_cast<std::int32_t>(id);
  };
  // The starting point: sys holds the file name and its type word, and tags is empty.
  ASSERT_EQ(searchText(), std::vector<std::string>{"kick.wav Wave|"});
  ASSERT_TRUE(foundByTypeWord());

  MetadataUpdate markInherited;
  // Sets FoIC to 1, so the cleanup call in the last edit has a mark to clear.
  markInherited.add<std::int64_t>(SFourCharCode("FoIC"), 1);
  // The edits run in order on the same row, each building on the ones before.
  const struct {
    const char* what;
    std::function<void()> edit;
  } edits[] = {
      {"browser metadata update", [&] { Update().UpdateFileMetadata(id, GenreUpdate("Dub")); }},
      {"user keywords",
       [&] {
         // Two keywords; the second holds the "|" separator that the metadata texts use elsewhere.
         library.SetFileKeywords(id, {TString("Mine"), TString("Drums|Kick")}, {});
       }},
      {"cloud data",
       [&] {
         Update().SetCloudManagerData(kick, TString("cloud"), 5, TString("song"), TString("hash"),
                                      false, {});
       }},
      {"inherited-content mark cleared",
       [&] {
         Update().UpdateFileMetadata(id, markInherited);
         // The mark is set through the browser, then cleared through the database's cleanup for
         // the path.
         Db().GetFileDbCleanup().UpdateFoICMetadata(kick);
       }},
  };
  for (const auto& e : edits) {
    SCOPED_TRACE(e.what);
    e.edit();
    // Read before the refresh; the refresh below rewrites the row from scratch, and the two texts
    // must match.
    const std::vector<std::string> edited = searchText();
    EXPECT_TRUE(foundByTypeWord());
    Db().RefreshIndexDataForFile(id);
    EXPECT_EQ(edited, searchText());
  }
  // After all four edits, sys and tags read as they did before the first.
  EXPECT_EQ(searchText(), std::vector<std::string>{"kick.wav Wave|"});
}

TEST_F(UpdateTest, SetUserDataWritesColoursUseCountAndMetadataTogether) {
  const fs::path kick = WriteFile("kick.wav");
  const std::uint32_t id = Update().AddOrUpdatePath(kick, MetadataUpdate());
  ASSERT_GE(id, 1u);
  mLog.clear();
  // One call carries the path, colours, use count and a genre; all of them land on the row of
  // kick.
  TUserData data;
  data.mPath = kick;
  data.mColors = 4;
  data.mUseCount = 7;
  data.mMetadata = GenreUpdate("Jazz");
  Update().SetUserData(data);
  // The expected text shows colours 4 stored as 5, bit 32 of flags set and the use count 7. One
  // metadata notification covers the whole call.
  EXPECT_EQ(Column(id, "colors || ' ' || (flags & 32) || ' ' || use_count"), "5 32 7");
  EXPECT_EQ(mLog, TLog{"Metadata " + std::to_string(id)});

  // Plain colours: no export mark, and colours 0 read back as "none" (1).
  Db().GetImportExport().SetAllColors(static_cast<std::int32_t>(id), 0, false);
  EXPECT_EQ(Column(id, "colors || ' ' || (flags & 32)"), "1 32");

  // A path without a row changes nothing.
  const int before = Changes();
  // No row exists for this path, so the call must not add one.
  data.mPath = Lib("other.wav");
  Update().SetUserData(data);
  // A default TUserData, posted; like the call above, it writes no row.
  Update().PostSetUserData(TUserData());
  EXPECT_EQ(Changes(), before);
}

namespace {

// The 64-bit FNV-1a offset basis and prime.
constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

// FNV-1a: the same text gives the same digest on every build.
std::uint64_t Digest(const std::string& text) {
  std::uint64_t digest = kFnvOffset;
  for (unsigned char c : text)
    digest = (digest ^ c) * kFnvPrime;
  return digest;
}

// Every item below \p root gets one fixed date, so that the rows read the
// same from run to run.
void FixDates(const std::string& root) {
  // A fixed count of seconds since the epoch turned into a file clock time, so mod_date columns
  // read the same in every run.
  const auto date =
      std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1600000000)));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    std::filesystem::last_write_time(entry.path(), date);
  // The recursive iterator does not visit the root itself, so its date is set on its own.
  std::filesystem::last_write_time(root, date);
}

// The key of a four-letter id.
std::uint32_t Key(const char* id) {
  // Packs exactly four characters with the first in the high byte. For "wav-", 'w' lands in bits
  // 24 to 31 and '-' in bits 0 to 7.
  std::uint32_t key = 0;
  for (int i = 0; i < 4; ++i)
    key = key << 8 | static_cast<unsigned char>(id[i]);
  return key;
}

// An update with the given version, adding each text and then each number under the key of its
// four-letter id.
MetadataUpdate ValuesUpdate(std::uint32_t version,
                            std::initializer_list<std::pair<const char*, const char*>> texts,
                            std::initializer_list<std::pair<const char*, std::int64_t>> numbers) {
  MetadataUpdate update;
  update.mVersion = version;
  for (const auto& [key, text] : texts)
    update.add<std::string>(Key(key), text);
  for (const auto& [key, number] : numbers)
    update.add<std::int64_t>(Key(key), number);
  return update;
}

} // namespace

// What a scan stores, every table's rows (the search table's texts, not its
// index segments) as one digest, recorded from the writers as they stood; a
// change of how rows are written must not change it. The folder lies at a
// fixed depth below "/tmp", as the ids of its rows depend on the depth.
TEST(UpdateStoredRowsTest, AScanStoresTheRecordedRows) {
  const quorvan::testing::TempFolder folder("update-rows", "/tmp");
  const std::string lib = folder.At("lib");
  // Six files, each holding the four bytes "RIFF".
  for (const char* file : {"Drums/kick.wav", "Drums/snare.wav", "Drums/hidden.wav",
                           "Drums/clip.wav", "Keys/Deep/pad.wav", "Keys/organ.wav"})
    folder.Write(std::string("lib/") + file, "RIFF");
  // Dates fixed after the files are written, since writing them sets new times on the files and
  // their folders.
  FixDates(lib);
  const auto path = [&lib](const std::string& relative) { return fs::path(lib + "/" + relative); };

  TRefPtr<LFileSystem> fileSystem(new LFileSystem());
  fileSystem->OpenDatabase(fs::path(folder.At("files.db")), 1, 0, 0);
  IFileSystemUpdate& update = *fileSystem;
  const char* const kInstrumentContainer = "device:quorvan:instr:InstrumentKivetDevice";
  const char* const kDrumContainer = "device:quorvan:instr:RariRovezIzurid";
  {
    // Every write up to the Commit below runs in this one transaction.
    TInterfaceRefPtr<IDatabaseTransaction> transaction = update.BeginTransaction();
    // The Drums folder first; its id is the parent for the child rows below.
    const std::uint32_t drums = update.AddOrUpdatePath(path("Drums"), MetadataUpdate());
    ASSERT_GE(drums, 1u);
    // Version 3 with four texts and one number. Kick is written once here and twice more after the
    // genre is added.
    MetadataUpdate kick = ValuesUpdate(
        3, {{"DvTy", "Instrument"}, {"titl", "Kick"}, {"Keyw", "Genre|House"}, {"year", "2001"}},
        {{"QvFS", 1}});
    ASSERT_GE(update.AddOrUpdatePath(path("Drums/kick.wav"), kick), 1u);
    MetadataUpdate snare = ValuesUpdate(
        3, {{"DvId", kInstrumentContainer}, {"DvCI", kDrumContainer}, {"arts", "Someone"}}, {});
    // A second DvCI value, beside the drum container given in the update above.
    snare.add<std::string>(SFourCharCode("DvCI"), kInstrumentContainer);
    ASSERT_GE(update.AddOrUpdatePath(path("Drums/snare.wav"), snare), 1u);
    ASSERT_GE(update.AddOrUpdatePath(path("Drums/hidden.wav"), ValuesUpdate(2, {}, {{"FoHC", 1}})),
              1u);
    ASSERT_GE(update.AddOrUpdatePath(path("Drums/clip.wav"),
                                     ValuesUpdate(2, {{"desc", "A clip"}}, {{"clty", 2}})),
              1u);
    ASSERT_GE(update.AddOrUpdatePath(path("Keys/Deep/pad.wav"), MetadataUpdate()), 1u);
    // Existing rows: changed metadata, then nothing new.
    kick.add<std::string>(SFourCharCode("genr"), "House");
    // The added genre makes this call update the row. The identical call after it finds nothing
    // new.
    ASSERT_GE(update.AddOrUpdatePath(path("Drums/kick.wav"), kick), 1u);
    ASSERT_GE(update.AddOrUpdatePath(path("Drums/kick.wav"), kick), 1u);
    // The folder row gets metadata of its own, at version 4.
    ASSERT_GE(update.AddOrUpdatePath(path("Drums"), ValuesUpdate(4, {{"Anno", "Dry"}}, {})), 1u);
    // Child rows, new and again with flags; metadata set on its own.
    const std::uint32_t child = update.InsertOrUpdateChild(
        drums, TString("child.wav"), ValuesUpdate(1, {{"DvId", "device:vst3:instr:x"}}, {}), 10,
        1000, 1, {});
    ASSERT_GE(child, 1u);
    // The same child again, with new size and date and the optional value 1.
    update.InsertOrUpdateChild(drums, TString("child.wav"), MetadataUpdate(), 12, 1001, 1,
                               std::optional<std::uint32_t>(1));
    // Typed as the row is, so that the search text does not hang on where
    // the type is taken from.
    MetadataUpdate userKeyword = ValuesUpdate(1, {{"UKey", "Mood|Dark"}}, {});
    // Sets the update's type to the key of "wav-", as the comment above gives.
    userKeyword.mFileType = Key("wav-");
    update.UpdateFileMetadata(child, userKeyword);
    // Commits every write made since BeginTransaction above.
    transaction->Commit();
  }
  // Without an outer transaction, then the file commands and the other
  // writers of rows.
  ASSERT_GE(update.AddOrUpdatePath(path("Keys/organ.wav"), ValuesUpdate(1, {}, {{"DoBc", 1}})), 1u);
  // Moves organ into Keys/Deep, so the copy below takes both pad and organ.
  update.MovePath(path("Keys/organ.wav"), path("Keys/Deep/organ.wav"));
  // Copies Keys/Deep with its subfolders to Drums/Deep, without side files.
  update.CopyPath(path("Keys/Deep"), path("Drums/Deep"), true, false);
  TFileDatabase& database = *fileSystem->GetDatabase();
  ASSERT_GE(
      database.AddOrUpdatePlugin(TPluginInfo{TString("Synth"), TString("VST3::Acme"),
                                             TString("device:vst3:instr:Synth"), TString("Acme")}),
      1u);
  TPackData pack;
  pack.mPackId = TString("www.example.com/core");
  pack.mName = TString("Core");
  pack.mFileType = SFourCharCode("pack");
  ASSERT_GE(database.AddOrUpdatePack(pack), 1u);

  std::string dump;
  sqlite3* connection = database.GetConnection()->GetConnection();
  // Each table's rows in a fixed order. The search table gives only its sys and tags texts, not
  // its index segments.
  for (const char* sql :
       {"SELECT * FROM files ORDER BY rowid", "SELECT rowid, * FROM ancestors ORDER BY rowid",
        "SELECT rowid, * FROM metadata ORDER BY rowid",
        "SELECT * FROM metadata_values ORDER BY rowid",
        "SELECT rowid, * FROM keywords ORDER BY rowid", "SELECT * FROM devices ORDER BY rowid",
        "SELECT rowid, * FROM file_devices ORDER BY rowid",
        "SELECT rowid, sys, tags FROM search_aggregation ORDER BY rowid",
        "SELECT * FROM sqlite_sequence ORDER BY name"}) {
    dump += std::string(sql) + "\n";
    for (const std::string& row : quorvan::testing::queryRowsAsText(connection, sql, "|"))
      dump += row + "\n";
  }
  // The folder's own name is the one part that differs from run to run.
  const std::string name = std::filesystem::path(folder.Root()).filename().string();
  for (std::size_t at = dump.find(name); at != std::string::npos; at = dump.find(name, at))
    dump.replace(at, name.size(), "<case>");
  // The dump is printed on a mismatch, so a changed row can be found by comparing dumps.
  EXPECT_EQ(Digest(dump), 18034079179444623256u) << dump;
}

TEST(RescanHelpersTest, TypeAndVersionHelpers) {
  Metadata registered;
  registered.mVersion = 3;
  // A type code taken from the registry's entry for type number 1, so it is registered.
  registered.mFileType = AFileTypes::Registry().InfoForFileType(1).mTypeId;
  Metadata unregistered;
  // All bits set in the version; SMetadataVersionOr falls back to its default for it below.
  unregistered.mVersion = 0xFFFFFFFF;
  unregistered.mFileType = SFourCharCode("zzz?");

  EXPECT_TRUE(SHasRegisteredTypeCode(registered));
  EXPECT_FALSE(SHasRegisteredTypeCode(unregistered));
  EXPECT_FALSE(SHasRegisteredTypeCode(std::nullopt));
  // A real version is returned as it is. The all-ones version and a missing Metadata both give the
  // fallback: -1 and 5.
  EXPECT_EQ(SMetadataVersionOr(registered, -1), 3);
  EXPECT_EQ(SMetadataVersionOr(unregistered, -1), -1);
  EXPECT_EQ(SMetadataVersionOr(std::nullopt, 5), 5);

  TFilePathInfo info;
  info.mFileType = 1;
  // The info's registered type number 1 wins over the unregistered metadata type.
  EXPECT_EQ(SFileTypeCodeForUpdate(info, unregistered), registered.mFileType);
  info.mFileType = 0xFFFF;
  // An unknown type number with no metadata yields kNoFileType, while registered metadata supplies
  // its own code.
  EXPECT_EQ(SFileTypeCodeForUpdate(info, std::nullopt), quorvan::vesk_library::kNoFileType);
  EXPECT_EQ(SFileTypeCodeForUpdate(info, registered), registered.mFileType);

  // No short name exists for kNoFileType or an unregistered code; a registered code gives the
  // registry's name.
  EXPECT_EQ(SFileTypeShortNameOfCode(quorvan::vesk_library::kNoFileType), nullptr);
  EXPECT_EQ(SFileTypeShortNameOfCode(unregistered.mFileType), nullptr);
  EXPECT_STREQ(SFileTypeShortNameOfCode(registered.mFileType),
               AFileTypes::Registry().InfoForFileType(1).mShortName);

  // An empty error code passes; any set code throws TException.
  EXPECT_NO_THROW(SThrowOnErrorCode(std::error_code()));
  EXPECT_THROW(SThrowOnErrorCode(std::make_error_code(std::errc::no_such_file_or_directory)),
               TException);
}

// Disk.

namespace {

std::string ReadText(const fs::path& file) {
  std::ifstream stream(file.string(), std::ios::binary);
  // Reads the whole file as bytes; a file that cannot be opened gives an empty string.
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

void WriteText(const fs::path& file, const std::string& text) {
  // Creates the parent folders first, so a side file can be written before its target folder
  // exists.
  std::filesystem::create_directories(std::filesystem::path(file.string()).parent_path());
  std::ofstream(file.string(), std::ios::binary) << text;
}

bool Exists(const fs::path& item) {
  // symlink_status does not follow links, so a link counts as existing even when its target is
  // gone.
  return std::filesystem::exists(std::filesystem::symlink_status(item.string()));
}

fs::path Side(const fs::path& file) {
  // A side file sits beside its file, named with ".qsd" appended, e.g. "kick.wav.qsd".
  return fs::path(file.string() + ".qsd");
}

unsigned ModeBits(const fs::path& item) {
  struct stat info {};
  // Permission, setuid, setgid and sticky bits from lstat. 0xFFFF marks a failed lstat, which no
  // value masked with 07777 can equal.
  return ::lstat(item.string().c_str(), &info) == 0 ? info.st_mode & 07777 : 0xFFFFu;
}

// A folder on another device than \p here (a tmpfs), or an empty path.
fs::path OtherDeviceFolder(const std::string& here) {
  // Compares device numbers of this folder and /dev/shm. An empty path means they are the same
  // device or stat failed, and the caller skips.
  struct stat mine = {};
  struct stat shm = {};
  if (::stat(here.c_str(), &mine) != 0 || ::stat("/dev/shm", &shm) != 0 ||
      mine.st_dev == shm.st_dev)
    return {};
  // The process id in the name keeps test processes that run at the same time apart.
  const std::string folder = "/dev/shm/halvex-update-" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  return fs::path(folder);
}

// Records only the items that the browser reports gone from their paths.
class TGoneRegister : public TForgetable, public IAsyncFileRegister {
public:
  // Each report is logged as "<id> <path>"; a path without a row reports id 0.
  void FileGoneFromPath(const fs::path& path, std::uint32_t fileId) override {
    mGone.push_back(std::to_string(fileId) + " " + path.string());
  }
  // Every other method of the register ignores its call; only FileGoneFromPath records anything.
  void PostRescanPath(const fs::path&, TRescanDone) override {}
  void PostAddOrUpdatePath(const fs::path&, const MetadataUpdate&) override {}
  void PostSetCloudManagerData(const fs::path&, const TString&, std::uint32_t, const TString&,
                               const TString&, bool, const TReferences&) override {}
  void PostSetColor(std::uint32_t, std::int32_t, bool) override {}
  void PostSetAllColors(std::uint32_t, std::uint32_t) override {}
  void PostSetFileKeywords(const std::vector<std::uint32_t>&, const std::vector<TString>&,
                           const std::vector<TString>&) override {}
  void PostRemoveKeyword(std::uint32_t) override {}
  void PostRenameKeyword(std::uint32_t, const TString&, const TString&) override {}
  void PostIncreaseUseCount(std::uint32_t) override {}
  void PostSetUseCount(std::uint32_t, std::uint32_t) override {}
  void PostSetUserData(const TUserData&) override {}
  void PostSynchronizeAvailablePacks(const std::vector<TPackData>&) override {}
  void PostSynchronizeUnavailablePacks(const std::vector<TPackData>&) override {}
  void PostUpdateDeviceVisibility(const std::vector<std::string>&, std::uint32_t,
                                  std::optional<std::uint32_t>) override {}

  std::vector<std::string> mGone;
};

} // namespace

TEST_F(UpdateTest, MovesAndDeletionsReportGoneFilesToTheRegister) {
  const fs::path kick = WriteFile("kick.wav");
  const fs::path hat = WriteFile("hat.wav");
  // Only kick gets a row; hat stays on disk without one.
  const std::uint32_t id = Update().AddOrUpdatePath(kick, MetadataUpdate());
  ASSERT_GE(id, 1u);
  TRefPtr<TGoneRegister> fileRegister(new TGoneRegister());
  // The register is set after the add, so it only sees the move and the deletion.
  mFileSystem->SetAsyncFileRegister(fileRegister);
  Update().MovePath(kick, Lib("moved.wav"));
  Update().DeletePath(hat, false, false);
  // Kick reports its row id at its old path. Hat, which had no row, reports 0.
  EXPECT_EQ(fileRegister->mGone, (std::vector<std::string>{std::to_string(id) + " " + kick.string(),
                                                           "0 " + hat.string()}));
}

TEST_F(UpdateTest, MovePathTakesItsSideFileAndRow) {
  const fs::path kick = WriteFile("Drums/kick.wav");
  // Kick's side file "fresh" must replace the "stale" one already waiting beside the target.
  WriteText(Side(kick), "fresh");
  const fs::path target = Lib("Moved/kick.wav");
  WriteText(Side(target), "stale");
  ASSERT_GE(Update().AddOrUpdatePath(kick, MetadataUpdate()), 1u);
  mLog.clear();

  // The move returns the destination path.
  EXPECT_EQ(Update().MovePath(kick, target).string(), target.string());
  EXPECT_FALSE(Exists(kick));
  EXPECT_FALSE(Exists(Side(kick)));
  EXPECT_EQ(ReadText(target), "xxxx");
  EXPECT_EQ(ReadText(Side(target)), "fresh");
  // The old path has no row any more, and the target path has one.
  EXPECT_EQ(mFileSystem->GetFileIdForPath(kick), 0u);
  const std::uint32_t moved = mFileSystem->GetFileIdForPath(target);
  ASSERT_GE(moved, 1u);
  // Exactly two notifications: the removal at the old path, then the add of the row at the new
  // path.
  ASSERT_EQ(mLog.size(), 2u);
  EXPECT_TRUE(mLog[0].starts_with("Removed ") && mLog[0].ends_with(kick.string())) << mLog[0];
  EXPECT_EQ(mLog[1], "Added " + std::to_string(moved));

  // A folder moves whole, with its rows.
  WriteFile("Pack/a.wav");
  ASSERT_GE(Update().AddOrUpdatePath(Lib("Pack/a.wav"), MetadataUpdate()), 1u);
  // Moves the folder with its content. The row below it must be found at the new path.
  Update().MovePath(Lib("Pack"), Lib("Renamed"));
  EXPECT_EQ(ReadText(Lib("Renamed/a.wav")), "xxxx");
  EXPECT_FALSE(Exists(Lib("Pack")));
  EXPECT_GE(mFileSystem->GetFileIdForPath(Lib("Renamed/a.wav")), 1u);
}

TEST_F(UpdateTest, MoveOrCopyOntoTheSameFileDoesNothing) {
  const fs::path kick = WriteFile("kick.wav");
  WriteText(Side(kick), "own");
  // A second name for kick's file, so "link.wav" is the same file under another path.
  std::filesystem::create_hard_link(kick.string(), mFolder.At("lib/link.wav"));
  const std::uint32_t id = Update().AddOrUpdatePath(kick, MetadataUpdate());
  ASSERT_GE(id, 1u);
  std::string backslashed = kick.string();
  // Replaces the last slash with a backslash, another spelling of the same path.
  backslashed[backslashed.rfind('/')] = '\\';
  struct TCase {
    const char* name;
    fs::path destination;
    bool copy;
  };
  // Every destination names kick's own file: the same text, a backslash, a "." element or a hard
  // link. The last case copies, with side file, onto the link.
  const std::vector<TCase> cases = {
      {"same text", kick, false},
      {"other slash", fs::path(backslashed), false},
      {"dot element", Lib("./kick.wav"), false},
      {"hard link", Lib("link.wav"), false},
      {"copy onto a hard link", Lib("link.wav"), true},
  };
  mLog.clear();
  const int before = Changes();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The copy's fourth argument true asks for the side file, which must still not be written
    // beside the link.
    const fs::path result = c.copy ? Update().CopyPath(kick, c.destination, false, true)
                                   : Update().MovePath(kick, c.destination);
    // The destination is returned exactly as given, even when nothing moved.
    EXPECT_EQ(result.string(), c.destination.string());
    EXPECT_EQ(ReadText(kick), "xxxx");
    EXPECT_EQ(ReadText(Side(kick)), "own");
  }
  // No side file appeared beside the link, so the copy onto the same file did nothing.
  EXPECT_FALSE(Exists(Side(Lib("link.wav"))));
  EXPECT_EQ(Changes(), before);
  EXPECT_TRUE(mLog.empty());
  // The original row keeps its id at its original path.
  EXPECT_EQ(mFileSystem->GetFileIdForPath(kick), id);
}

TEST_F(UpdateTest, FailedDiskStepsThrowAndLeaveRowsAlone) {
  const fs::path file = WriteFile("file.wav");
  WriteFile("Folder/a.wav");
  ASSERT_GE(Update().AddOrUpdatePath(file, MetadataUpdate()), 1u);
  struct TCase {
    const char* name;
    std::function<void(IFileSystemUpdate&)> act;
    const char* textId;
  };
  const fs::path folder = Lib("Folder");
  // A missing source, a missing target folder for a file and for a folder, a folder copied onto a
  // file, and a file copied onto an existing one. Each must throw its text id.
  const std::vector<TCase> cases = {
      {"move a missing file",
       [this](IFileSystemUpdate& u) { u.MovePath(Lib("missing.wav"), Lib("x.wav")); },
       "sErrorCantMoveFile"},
      {"move a file into a missing folder",
       [&](IFileSystemUpdate& u) { u.MovePath(file, Lib("no/such/x.wav")); }, "sErrorCantMoveFile"},
      {"move a folder into a missing folder",
       [&](IFileSystemUpdate& u) { u.MovePath(folder, Lib("no/such/Folder")); },
       "sErrorCantMoveDirectory"},
      {"copy a folder onto a file",
       [&](IFileSystemUpdate& u) { u.CopyPath(folder, file, true, false); }, "sErrorCantCopyFile"},
      {"copy a file onto an existing one",
       [&](IFileSystemUpdate& u) { u.CopyPath(Lib("Folder/a.wav"), file, false, true); },
       "sErrorCantCopyFile"},
  };
  mLog.clear();
  const int before = Changes();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // ThrownTextId gives the text id of the thrown TException, to compare with the case's own.
    EXPECT_EQ(quorvan::testing::ThrownTextId<TException>([&] { c.act(Update()); }), c.textId);
  }
  // Not one row was written, and no notification was sent by any failing case.
  EXPECT_EQ(Changes(), before);
  EXPECT_TRUE(mLog.empty());
  // The file that another file was to be copied onto still holds its own bytes.
  EXPECT_EQ(ReadText(file), "xxxx");
  EXPECT_TRUE(Exists(Lib("Folder/a.wav")));
}

TEST_F(UpdateTest, MoveToAnotherDeviceCopiesAndDeletes) {
  const fs::path other = OtherDeviceFolder(mFolder.Root());
  // Skips where /dev/shm is on the same device, since a plain rename would then cover the move.
  if (other.empty())
    GTEST_SKIP() << "/dev/shm is on the same device as the temporary folder";
  const fs::path kick = WriteFile("kick.wav");
  WriteText(Side(kick), "analysis");
  WriteFile("Pack/a.wav");
  ASSERT_GE(Update().AddOrUpdatePath(kick, MetadataUpdate()), 1u);

  // Targets on the other device: one file and one folder.
  const fs::path target(other.string() + "/kick.wav");
  const fs::path packTarget(other.string() + "/Pack");
  Update().MovePath(kick, target);
  Update().MovePath(Lib("Pack"), packTarget);
  const std::string moved = ReadText(target) + " " + ReadText(Side(target)) + " " +
                            ReadText(fs::path(packTarget.string() + "/a.wav"));
  const bool sourcesGone = !Exists(kick) && !Exists(Side(kick)) && !Exists(Lib("Pack"));
  // Every result is gathered before the /dev/shm folder is removed and only checked after, so the
  // folder is removed whatever the checks find.
  const std::uint32_t sourceId = mFileSystem->GetFileIdForPath(kick);
  std::filesystem::remove_all(other.string());
  // File, side file and the file inside the moved folder all arrived with their content.
  EXPECT_EQ(moved, "xxxx analysis xxxx");
  EXPECT_TRUE(sourcesGone);
  EXPECT_EQ(sourceId, 0u);
}

TEST_F(UpdateTest, CopyPathWithAndWithoutSoundData) {
  const fs::path kick = WriteFile("kick.wav");
  WriteText(Side(kick), "analysis");
  // A stale side file already sits at one target and must be replaced.
  WriteText(Side(Lib("with.wav")), "stale");
  WriteFile("Pack/Sub/a.wav");
  mLog.clear();

  // The third argument is false for files; the fourth says whether the side file comes along.
  Update().CopyPath(kick, Lib("with.wav"), false, true);
  Update().CopyPath(kick, Lib("without.wav"), false, false);
  // Without the third argument, the Sub folder is left out of the copy; with it, Sub comes along.
  Update().CopyPath(Lib("Pack"), Lib("Flat"), false, false);
  Update().CopyPath(Lib("Pack"), Lib("Deep"), true, false);
  // The side file was copied over the stale one.
  EXPECT_EQ(ReadText(Lib("with.wav")) + " " + ReadText(Side(Lib("with.wav"))), "xxxx analysis");
  EXPECT_TRUE(Exists(Lib("without.wav")));
  EXPECT_FALSE(Exists(Side(Lib("without.wav"))));
  EXPECT_FALSE(Exists(Lib("Flat/Sub/a.wav")));
  EXPECT_TRUE(Exists(Lib("Deep/Sub/a.wav")));
  // The source's side file is left in place by the copies.
  EXPECT_EQ(ReadText(Side(kick)), "analysis");
  const std::uint32_t copy = mFileSystem->GetFileIdForPath(Lib("with.wav"));
  ASSERT_GE(copy, 1u);
  // Four notifications for the four copies; the first is the add of with.wav's row.
  ASSERT_EQ(mLog.size(), 4u);
  EXPECT_EQ(mLog[0], "Added " + std::to_string(copy));
}

TEST_F(UpdateTest, DeleteRemoveAndCreate) {
  const fs::path kick = WriteFile("kick.wav");
  WriteText(Side(kick), "analysis");
  const fs::path gone = WriteFile("gone.wav");
  WriteFile("Pack/a.wav");
  for (const fs::path& p : {kick, gone, Lib("Pack/a.wav")})
    ASSERT_GE(Update().AddOrUpdatePath(p, MetadataUpdate()), 1u);
  mLog.clear();

  Update().DeletePath(kick, false, false);
  // The folder is deleted with its content and row.
  Update().DeletePath(Lib("Pack"), false, false);
  // Removed on disk first, then RemovePath drops the row of the path that no longer exists.
  std::filesystem::remove(gone.string());
  Update().RemovePath(gone);
  EXPECT_FALSE(Exists(kick) || Exists(Side(kick)) || Exists(Lib("Pack")));
  for (const fs::path& p : {kick, gone, Lib("Pack/a.wav")})
    EXPECT_EQ(mFileSystem->GetFileIdForPath(p), 0u) << p.string();
  // Three removals; the last is gone.wav.
  ASSERT_EQ(mLog.size(), 3u);
  EXPECT_TRUE(mLog[2].starts_with("Removed ") && mLog[2].ends_with(gone.string())) << mLog[2];

  mLog.clear();
  const fs::path made = Lib("made.wav");
  // The file is made with exactly 100 bytes and a row, and its add is announced.
  Update().CreateFileWithSize(made, 100);
  EXPECT_EQ(std::filesystem::file_size(made.string()), 100u);
  const std::uint32_t id = mFileSystem->GetFileIdForPath(made);
  ASSERT_GE(id, 1u);
  EXPECT_EQ(Column(id, "file_size"), "100");
  EXPECT_EQ(mLog, TLog{"Added " + std::to_string(id)});
}

TEST_F(UpdateTest, DeletePathToTheTrash) {
  envtest::ScopedXdgHome home;
  // ScopedXdgHome moves the data home, so the trash lies below its data folder with files/ and
  // info/ subfolders, as in the freedesktop trash layout.
  const std::string trash = home.File("data") + "/Trash";
  const fs::path kick = WriteFile("kick.wav");
  WriteText(Side(kick), "analysis");
  const fs::path hat = WriteFile("hat.wav");
  const fs::path snare = WriteFile("snare.wav");
  for (const fs::path& p : {kick, hat, snare}) {
    ASSERT_GE(Update().AddOrUpdatePath(p, MetadataUpdate()), 1u);
    // Owner read only, so every file is read-only before it is deleted.
    std::filesystem::permissions(p.string(), std::filesystem::perms::owner_read);
  }

  // Read-only is the owner write bit: cleared only when asked.
  Update().DeletePath(kick, true, true);
  Update().DeletePath(hat, true, false);
  EXPECT_FALSE(Exists(kick) || Exists(Side(kick)) || Exists(hat));
  // The side file goes to the trash with its file.
  EXPECT_EQ(ReadText(fs::path(trash + "/files/kick.wav.qsd")), "analysis");
  EXPECT_NE(ModeBits(fs::path(trash + "/files/kick.wav")) & S_IWUSR, 0u);
  EXPECT_EQ(ModeBits(fs::path(trash + "/files/hat.wav")) & S_IWUSR, 0u);
  // The trash info file records the original path, so the file can be put back.
  EXPECT_NE(ReadText(fs::path(trash + "/info/kick.wav.trashinfo")).find("Path=" + kick.string()),
            std::string::npos);
  EXPECT_EQ(mFileSystem->GetFileIdForPath(kick), 0u);
  EXPECT_EQ(mFileSystem->GetFileIdForPath(hat), 0u);

  // No trash to move to: the error leaves the row and tells no one.
  home.Block("data");
  mLog.clear();
  // The failed deletion throws, leaving file and row in place and sending no notification.
  EXPECT_THROW(Update().DeletePath(snare, true, false), TException);
  EXPECT_TRUE(Exists(snare));
  EXPECT_GE(mFileSystem->GetFileIdForPath(snare), 1u);
  EXPECT_TRUE(mLog.empty());
}

// Names on disk that a path cannot hold.

namespace {

// Writes a file by the bytes of its name, past any conversion.
void RawWrite(const std::string& file, const std::string& bytes) {
  // O_EXCL makes the call fail if the name already exists, so each test writes new names only.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0) << file;
  // The name and content go to the system call as bytes, so a backslash or an invalid UTF-8 byte
  // reaches disk unchanged.
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// A host's scanner: the folder, then every entry below it, each through the
// rescan of one path.
void ScanTree(IFileSystemUpdate& update, const fs::path& folder) {
  // The folder first, then every entry below it, each through RescanPath, as the scanner of a host
  // would call it.
  update.RescanPath(folder);
  std::error_code error;
  // Stops at the first error; the ASSERT below reports it.
  for (fs::recursive_directory_iterator it(folder, error); !error && !it.at_end();
       it.increment(error))
    update.RescanPath(it->path());
  ASSERT_FALSE(error) << error.message();
}

// The tree below \p folder as Python reads it in bytes: one line per entry
// with its relative name and its contents (or kind), both in hex.
std::string TreeFromOutside(const std::string& folder) {
  // Prints each entry's relative name and content in hex, so newlines, backslashes and invalid
  // bytes all survive the pipe.
  const std::string script =
      "import os, sys\n"
      "root = os.fsencode(sys.argv[1])\n"
      "for top, dirs, files in os.walk(root):\n"
      "    for name in sorted(dirs + files):\n"
      "        full = os.path.join(top, name)\n"
      "        data = b\"dir\" if os.path.isdir(full) else open(full, \"rb\").read()\n"
      "        print(os.path.relpath(full, root).hex(), data.hex())\n";
  // The script and the folder are passed in single quotes, so neither may hold a single quote.
  const std::string command = "/usr/bin/python3 -c '" + script + "' '" + folder + "'";
  std::string out;
  // A failed popen gives an empty result, which fails any comparison with a real tree.
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      out.append(buffer, got);
    ::pclose(pipe);
  }
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(out.substr(at, end - at));
  // Sorted, so two trees compare equal whatever order the walk took.
  std::sort(lines.begin(), lines.end());
  std::string sorted;
  for (const std::string& line : lines)
    sorted += line + "\n";
  return sorted;
}

// Keeps the lines that contain the given text anywhere, in their order.
std::vector<std::string> LinesWith(const std::vector<std::string>& lines, const std::string& part) {
  std::vector<std::string> found;
  for (const std::string& line : lines)
    if (line.find(part) != std::string::npos)
      found.push_back(line);
  return found;
}

} // namespace

TEST_F(UpdateTest, ScanLeavesOutNamesAPathCannotHold) {
  WriteFile("kick.wav");
  WriteFile("Sub/snare.wav");
  std::vector<std::string> plain = {"Sub", "kick.wav"};
  // Twelve names with a backslash (10 to 21), each with a plain file beside it that the scan must
  // take.
  for (int i = 10; i < 22; ++i) {
    RawWrite(mFolder.At("lib/back\\" + std::to_string(i) + ".wav"), "12");
    plain.push_back("plain " + std::to_string(i) + ".wav");
    WriteFile(plain.back());
  }
  // With the byte 0xFF this makes thirteen left-out names in lib. The Sub folder gets two: the
  // folder with 0xFE and a backslash, and "x\y.wav".
  RawWrite(mFolder.At("lib/bad\xFFname.wav"), "123");
  ASSERT_EQ(::mkdir(mFolder.At("lib/Sub/odd\xFE\\dir").c_str(), 0755), 0);
  RawWrite(mFolder.At("lib/Sub/odd\xFE\\dir/inner.wav"), "1234");
  RawWrite(mFolder.At("lib/Sub/x\\y.wav"), "1");
  const std::string lib = mFolder.At("lib");
  // The warnings escape a backslash as \x5c and list only the first three names: 13 names give
  // three and "and 10 more".
  std::vector<std::string> expectedLines = {
      "warning: Scan leaves out 13 names in " + lib +
          " that a path cannot hold: \"back\\x5c10.wav\", \"back\\x5c11.wav\", "
          "\"back\\x5c12.wav\" and 10 more",
      "warning: Scan leaves out 2 names in " + lib +
          "/Sub that a path cannot hold: \"odd\\xfe\\x5cdir\", \"x\\x5cy.wav\"",
  };
  const auto count = [this](const char* table) {
    return Rows(std::string("SELECT COUNT(*) FROM ") + table).at(0);
  };
  // The lib folder row, whose children are listed after each scan.
  const std::uint32_t libId = Update().AddOrUpdatePath(fs::path(lib), MetadataUpdate());
  ASSERT_GE(libId, 1u);
  const std::string children =
      "SELECT name FROM files WHERE parent_id = " + std::to_string(libId) + " ORDER BY name";

  std::vector<std::string> counts;
  for (int scan = 0; scan < 3; ++scan) {
    SCOPED_TRACE("scan " + std::to_string(scan));
    // The third scan adds "back\09.wav", which sorts first, so the warning shows 14 names,
    // starting from it.
    if (scan == 2) {
      // A name the folder gains between two scans is left out all the same.
      RawWrite(mFolder.At("lib/back\\09.wav"), "12");
      expectedLines[0] = "warning: Scan leaves out 14 names in " + lib +
                         " that a path cannot hold: \"back\\x5c09.wav\", \"back\\x5c10.wav\", "
                         "\"back\\x5c11.wav\" and 11 more";
    }
    const int before = Changes();
    logtest::CapturedLines log;
    ScanTree(Update(), fs::path(lib));
    std::vector<std::string> lines = LinesWith(log.Lines(), "Scan leaves out");
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, expectedLines);
    // The second scan of an unchanged tree writes nothing.
    if (scan == 1) {
      EXPECT_EQ(Changes(), before);
    }
    counts.push_back(count("files") + " " + count("search_aggregation"));
    // The folder's children are the files on disk that a path reaches.
    EXPECT_EQ(Rows(children), plain);
  }
  // Two scans of the same tree store the same numbers of file and search rows.
  EXPECT_EQ(counts[0], counts[1]);
  // The folder's new time may rewrite its row, but no row is added.
  EXPECT_EQ(counts[2].substr(0, counts[2].find(' ')), counts[0].substr(0, counts[0].find(' ')));
  // Paths that a left-out name would turn into, by reading a backslash as a separator or an
  // invalid byte as U+FFFD; none of them may have a row.
  for (const char16_t* phantom :
       {u"back", u"back/10.wav", u"back/09.wav", u"bad\uFFFDname.wav", u"Sub/odd\uFFFD",
        u"Sub/odd\uFFFD/dir/inner.wav", u"Sub/x", u"Sub/x/y.wav"})
    EXPECT_EQ(mFileSystem->GetFileIdForPath(fs::path(lib) / fs::path(phantom)), 0u);
}

// A folder whose modification time is set back (tar, rsync -t, cp -p,
// touch -d) after it gained a name shows no change in that time: the name
// it gained is left out all the same, and no row leads through it.
TEST_F(UpdateTest, ScanLeavesOutANameAddedUnderAFolderTimeSetBack) {
  const struct {
    const char* folder;
    timespec time;
  } cases[] = {
      {"Fine", {1'000'000'000, 123'456'789}},
      {"Whole", {1'000'000'000, 0}}, // as on a file system of whole seconds
  };
  const auto setTime = [this](const std::string& folder, const timespec& time) {
    const timespec times[2] = {time, time};
    ASSERT_EQ(::utimensat(AT_FDCWD, mFolder.At("lib/" + folder).c_str(), times, 0), 0);
  };
  for (const auto& c : cases) {
    WriteFile(std::string(c.folder) + "/kick.wav");
    RawWrite(mFolder.At("lib/" + std::string(c.folder) + "/a\\1.wav"), "1");
    // Each folder's time is set back after its names are written.
    setTime(c.folder, c.time);
  }
  // Past the clock tick of the folders' last change.
  ::usleep(200'000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string folder = mFolder.At("lib/" + std::string(c.folder));
    ScanTree(Update(), fs::path(folder));
    // A new name is added, then the folder time is set back to the old value, so the folder's time
    // shows no change.
    RawWrite(folder + "/b\\2.wav", "12");
    setTime(c.folder, c.time);
    // As a host does on hearing of the new file, then a full rescan.
    Update().RescanPath(fs::path(folder + "/b\\2.wav"));
    EXPECT_EQ(mFileSystem->GetFileIdForPath(Lib(std::string(c.folder) + "/b")), 0u);
    EXPECT_EQ(mFileSystem->GetFileIdForPath(Lib(std::string(c.folder) + "/b/2.wav")), 0u);
    logtest::CapturedLines log;
    ScanTree(Update(), fs::path(folder));
    // The full rescan warns of both left-out names, the old and the new.
    EXPECT_EQ(LinesWith(log.Lines(), "Scan leaves out"),
              std::vector<std::string>{"warning: Scan leaves out 2 names in " + folder +
                                       " that a path cannot hold: \"a\\x5c1.wav\", "
                                       "\"b\\x5c2.wav\""});
    EXPECT_EQ(mFileSystem->GetFileIdForPath(Lib(std::string(c.folder) + "/b")), 0u);
    EXPECT_EQ(mFileSystem->GetFileIdForPath(Lib(std::string(c.folder) + "/b/2.wav")), 0u);
    // The plain file in the same folder keeps its row.
    EXPECT_GE(mFileSystem->GetFileIdForPath(Lib(std::string(c.folder) + "/kick.wav")), 1u);
  }
}

// Folders of left-out names met in turn (a host that rescans the folders,
// then their files name by name): each folder's warning is written once per
// scan, when more folders than a few dozen are met, when the scan's
// listings outgrow the entries kept whatever the scans, and when more
// folders than that are met.
TEST_F(UpdateTest, ScanWarnsOncePerFolderHoweverManyFoldersItMeets) {
  const struct {
    const char* name;
    std::vector<std::size_t> namesPerFolder;
    int scans;
  } layouts[] = {
      {"33 folders", std::vector<std::size_t>(33, 3), 2},
      {"more names than are kept", {fs::decoded_entry_finder::kKeptEntries - 2, 3}, 2},
      {"more folders than entries are kept",
       std::vector<std::size_t>(fs::decoded_entry_finder::kKeptEntries + 100, 1), 1},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    const std::string top = mFolder.At("lib/" + std::string(layout.name));
    ASSERT_EQ(::mkdir(top.c_str(), 0755), 0);
    std::vector<std::string> folders;
    for (std::size_t names : layout.namesPerFolder) {
      // Folder names count up from F10.
      folders.push_back(top + "/F" + std::to_string(10 + folders.size()));
      ASSERT_EQ(::mkdir(folders.back().c_str(), 0755), 0);
      for (std::size_t i = 0; i < names; ++i)
        RawWrite(folders.back() + "/n\\" + std::to_string(i) + ".wav", "1");
    }
    for (int scan = 0; scan < layout.scans; ++scan) {
      SCOPED_TRACE("scan " + std::to_string(scan));
      logtest::CapturedLines log;
      // All rescans of one scan share a transaction.
      TInterfaceRefPtr<IDatabaseTransaction> transaction = Update().BeginTransaction();
      Update().RescanPath(fs::path(top));
      for (const std::string& folder : folders)
        Update().RescanPath(fs::path(folder));
      // Three names of each folder, or its one name three times.
      for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t f = 0; f < folders.size(); ++f)
          Update().RescanPath(fs::path(folders[f] + "/n\\" +
                                       std::to_string(i % layout.namesPerFolder[f]) + ".wav"));
      transaction->Commit();
      const std::vector<std::string> lines = LinesWith(log.Lines(), "Scan leaves out");
      // One warning per folder in each scan, whatever the layout.
      EXPECT_EQ(lines.size(), folders.size());
      std::map<std::string, int> warnings;
      for (const std::string& line : lines) {
        // The folder's path is the text between " in " and " that a path" in the warning.
        const std::size_t in = line.find(" in ") + 4;
        ++warnings[line.substr(in, line.find(" that a path") - in)];
      }
      // No folder may have warned zero times or more than once.
      EXPECT_EQ(std::count_if(folders.begin(), folders.end(),
                              [&](const std::string& folder) { return warnings[folder] != 1; }),
                0);
    }
    // No row was made for the path a left-out name would turn into.
    EXPECT_EQ(mFileSystem->GetFileIdForPath(fs::path(folders.front() + "/n")), 0u);
  }
}

// However a host spells the folder it rescans, the scan of its entries that
// follows warns of it once.
TEST_F(UpdateTest, EachScanWarnsOnceHoweverItSpellsTheFolder) {
  const struct {
    const char* folder;
    const char* spelling;
  } cases[] = {
      {"Plain", "lib/Plain"},
      {"Slash", "lib/Slash/"},
      {"Dot", "lib/Dot/."},
      {"Inner", "lib/./Inner"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spelling);
    const std::string folder = mFolder.At("lib/" + std::string(c.folder));
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    RawWrite(folder + "/a\\1.wav", "1");
    RawWrite(folder + "/a\\2.wav", "1");
    for (int scan = 0; scan < 3; ++scan) {
      logtest::CapturedLines log;
      // The folder as the host spells it, then its entries as the listing spells them.
      Update().RescanPath(fs::path(mFolder.At(c.spelling)));
      std::error_code error;
      for (fs::directory_iterator it(fs::path(folder), error); !error && !it.at_end();
           it.increment(error))
        Update().RescanPath(it->path());
      // Exactly one warning of the two names in each of the three scans.
      EXPECT_EQ(LinesWith(log.Lines(), "Scan leaves out 2 names").size(), 1u) << "scan " << scan;
    }
  }
}

// Names that climb ("d0\..\x\0.wav", where no "d0" is) make the scan
// look in folders spelt through nothing; a name "x\.." beside a real
// folder "x" spells the folder itself, so the scan takes it for a scan of
// a folder. Either way the folder warns once per scan, however many such
// names it holds, and no row leads through them.
TEST_F(UpdateTest, ScanWarnsOnceOfAFolderWhoseNamesClimb) {
  for (const int names : {3, 300}) {
    SCOPED_TRACE(std::to_string(names) + " names");
    const std::string folder = mFolder.At("lib/Up" + std::to_string(names));
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // Every name climbs out through "d<i>\..\x\", where no "d<i>" exists.
    for (int i = 0; i < names; ++i)
      RawWrite(folder + "/d" + std::to_string(i) + "\\..\\x\\" + std::to_string(i) + ".wav", "1");
    // Only the start is compared: the first name, "d0\..\x\0.wav" escaped, follows the count.
    const std::string warning = "warning: Scan leaves out " + std::to_string(names) + " names in " +
                                folder + " that a path cannot hold: \"d0\\x5c..\\x5cx\\x5c0.wav\"";
    for (int scan = 0; scan < 2; ++scan) {
      logtest::CapturedLines log;
      ScanTree(Update(), fs::path(folder));
      const std::vector<std::string> lines = LinesWith(log.Lines(), "Scan leaves out");
      EXPECT_EQ(lines.size(), 1u) << "scan " << scan;
      for (const std::string& line : lines)
        EXPECT_TRUE(line.starts_with(warning)) << line;
    }
    // No row for the folder "x" the names spell, for a file in it, or for "d0".
    for (const char* phantom : {"x", "x/0.wav", "d0"})
      EXPECT_EQ(mFileSystem->GetFileIdForPath(fs::path(folder + "/" + phantom)), 0u) << phantom;
  }

  const std::string folder = mFolder.At("lib/Self");
  // A real folder x with a file, beside the names "x\..", "a\1.wav" and "a\2.wav".
  WriteFile("Self/x/kick.wav");
  for (const char* name : {"x\\..", "a\\1.wav", "a\\2.wav"})
    RawWrite(folder + "/" + name, "1");
  // The folder's own spelling between its two other names, in each scan.
  for (int scan = 0; scan < 2; ++scan) {
    logtest::CapturedLines log;
    // Folder, one left-out name, x, its file, "x\..", then the other left-out name.
    for (const char* item : {"", "/a\\1.wav", "/x", "/x/kick.wav", "/x\\..", "/a\\2.wav"})
      Update().RescanPath(fs::path(folder + item));
    // One warning per scan, listing all three left-out names, "x\.." among them.
    EXPECT_EQ(LinesWith(log.Lines(), "Scan leaves out"),
              std::vector<std::string>{"warning: Scan leaves out 3 names in " + folder +
                                       " that a path cannot hold: \"a\\x5c1.wav\", "
                                       "\"a\\x5c2.wav\", \"x\\x5c..\""})
        << "scan " << scan;
  }
  // The real file below x keeps its row.
  EXPECT_GE(mFileSystem->GetFileIdForPath(Lib("Self/x/kick.wav")), 1u);
  for (const char* phantom : {"Self/a", "Self/a/1.wav"})
    EXPECT_EQ(mFileSystem->GetFileIdForPath(Lib(phantom)), 0u) << phantom;
}

// Scans of two libraries take turns: between two names of this scan's
// folder the other's meets more left-out names than are kept whatever the
// scans and starts more folder scans than a kept folder waits for. The
// folder still warns once in its scan, and again in the next scan of it.
TEST_F(UpdateTest, ScanWarnsOnceOfAFolderWhileAnotherLibraryScansPastTheBound) {
  // A second library with its own database, whose scans take turns with this one's.
  std::filesystem::copy_file(sSuiteFolder->At("files.db"), mFolder.At("other.db"));
  TRefPtr<LFileSystem> other(new LFileSystem());
  other->OpenDatabase(fs::path(mFolder.At("other.db")), 1, 0, 0);
  const std::string many = mFolder.At("other/Many");
  const std::string empty = mFolder.At("other/Empty");
  std::filesystem::create_directories(many);
  std::filesystem::create_directories(empty);
  // Four names more than are kept, all left out in Many.
  for (std::size_t i = 0; i < fs::decoded_entry_finder::kKeptEntries + 4; ++i)
    RawWrite(many + "/n\\" + std::to_string(i) + ".wav", "1");
  const std::string folder = mFolder.At("lib/F");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  RawWrite(folder + "/a\\1.wav", "1");
  RawWrite(folder + "/a\\2.wav", "1");

  for (int scan = 0; scan < 2; ++scan) {
    SCOPED_TRACE("scan " + std::to_string(scan));
    logtest::CapturedLines log;
    Update().RescanPath(fs::path(folder));
    // This scan's first name; the second comes only after the other library's scans.
    Update().RescanPath(fs::path(folder + "/a\\1.wav"));
    {
      IFileSystemUpdate& update = *other;
      TInterfaceRefPtr<IDatabaseTransaction> transaction = update.BeginTransaction();
      update.RescanPath(fs::path(many));
      update.RescanPath(fs::path(many + "/n\\0.wav"));
      // kKeptScans plus one rescans of the empty folder, one more than the bound.
      for (std::size_t i = 0; i <= fs::decoded_entry_finder::kKeptScans; ++i)
        update.RescanPath(fs::path(empty));
      transaction->Commit();
    }
    // The second name, after the other library's scans went past both bounds.
    Update().RescanPath(fs::path(folder + "/a\\2.wav"));
    // Each folder warned once in this scan.
    EXPECT_EQ(LinesWith(log.Lines(), " in " + folder + " that").size(), 1u);
    EXPECT_EQ(LinesWith(log.Lines(), " in " + many + " that").size(), 1u);
  }
}

TEST_F(UpdateTest, CopyPathCopiesEveryNameAsItIs) {
  WriteFile("Pack/kick.wav");
  WriteFile("Pack/Sub/snare.wav", 6);
  RawWrite(mFolder.At("lib/Pack/back\\slash.wav"), "12");
  RawWrite(mFolder.At("lib/Pack/bad\xFFname.wav"), "123");
  ASSERT_EQ(::mkdir(mFolder.At("lib/Pack/Sub/odd\xFE\\dir").c_str(), 0755), 0);
  RawWrite(mFolder.At("lib/Pack/Sub/odd\xFE\\dir/inner.wav"), "1234");
  // A scan first, so the source's rows exist when it is copied.
  ScanTree(Update(), Lib("Pack"));

  // The copy includes subfolders and returns the destination.
  EXPECT_EQ(Update().CopyPath(Lib("Pack"), Lib("Copy"), true, false).string(),
            Lib("Copy").string());
  const std::string copied = TreeFromOutside(mFolder.At("lib/Copy"));
  // Byte for byte, the copy holds the same names and contents as the source.
  EXPECT_EQ(copied, TreeFromOutside(mFolder.At("lib/Pack")));
  // Seven entries: kick.wav, the backslash file, the 0xFF file, Sub, its snare.wav, the odd folder
  // and the file inside it.
  EXPECT_EQ(std::count(copied.begin(), copied.end(), '\n'), 7);
  EXPECT_GE(mFileSystem->GetFileIdForPath(Lib("Copy/Sub/snare.wav")), 1u);
  // The backslash name got no row in the copy either.
  EXPECT_EQ(mFileSystem->GetFileIdForPath(Lib("Copy/back/slash.wav")), 0u);
}

// A folder copied into itself would nest its own copy until the names grow
// too long; the copy is refused before anything is written, naming both
// folders, also when a link or ".." hides where the copy would go.
TEST_F(UpdateTest, CopyOfAFolderIntoItselfIsRefused) {
  WriteFile("Pack/kick.wav");
  WriteFile("Pack/Sub/snare.wav");
  ScanTree(Update(), Lib("Pack"));
  // A link to Pack/Sub, so that "Link/Copy" lies inside Pack without saying so.
  std::filesystem::create_directory_symlink(mFolder.At("lib/Pack/Sub"), mFolder.At("lib/Link"));
  const std::string pack = mFolder.At("lib/Pack");
  const std::string before = TreeFromOutside(pack);
  mLog.clear();
  const int changes = Changes();
  // Each destination lies inside Pack: directly, as an existing subfolder, through "..", or
  // through the link.
  for (const char* destination : {"Pack/Copy", "Pack/Sub", "Pack/Sub/../Copy", "Link/Copy"}) {
    SCOPED_TRACE(destination);
    std::string message = "no exception";
    try {
      Update().CopyPath(Lib("Pack"), Lib(destination), true, false);
    } catch (const TException& error) {
      EXPECT_EQ(error.GetTextId(), TString("sErrorCantCopyFile"));
      message = error.GetMessageUtf8();
    }
    // The message names both folders and gives the text of invalid_argument.
    EXPECT_EQ(message, "Could not copy \"" + pack + "\". \"" + Lib(destination).string() +
                           "\": " + std::make_error_code(std::errc::invalid_argument).message());
  }
  // Nothing was written inside Pack, no row changed, and nothing was announced.
  EXPECT_EQ(TreeFromOutside(pack), before);
  EXPECT_EQ(Changes(), changes);
  EXPECT_TRUE(mLog.empty());
  // Beside it, under a name that begins alike, the copy is made.
  Update().CopyPath(Lib("Pack"), Lib("Package"), true, false);
  EXPECT_EQ(TreeFromOutside(mFolder.At("lib/Package")), before);
}

TEST_F(UpdateTest, FailedCopyLeavesNoCopyAndNamesTheEntry) {
  WriteFile("Pack/kick.wav");
  WriteFile("Pack/Sub/snare.wav");
  // Includes the 0xFF name, so the copy has to carry byte names too.
  RawWrite(mFolder.At("lib/Pack/bad\xFFname.wav"), "123");
  ScanTree(Update(), Lib("Pack"));
  const std::string pack = mFolder.At("lib/Pack");
  struct TCase {
    const char* name;
    std::function<std::string()> spoil; // the entry that fails
    std::errc error;
    rlim_t sizeLimit; // 0: none
  };
  const std::vector<TCase> cases = {
      {"something that cannot be copied",
       [this] {
         ::mkfifo(mFolder.At("lib/Pack/Sub/fifo").c_str(), 0600);
         return mFolder.At("lib/Pack/Sub/fifo");
       },
       std::errc::not_supported, 0},
      {"a full disk",
       [this] {
         // The FIFO is removed first, so the big file is the only entry that fails.
         std::filesystem::remove(mFolder.At("lib/Pack/Sub/fifo"));
         // 256 KiB against a 64 KiB file size limit, so writing its copy fails with
         // file_too_large.
         WriteFile("Pack/Sub/big.wav", 256 * 1024);
         return mFolder.At("lib/Pack/Sub/big.wav");
       },
       std::errc::file_too_large, 64 * 1024},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string failing = c.spoil();
    mLog.clear();
    const int before = Changes();
    std::string message = "no exception";
    try {
      // The limit lives inside the try, so it ends before the checks below run.
      std::optional<quorvan::testing::ScopedFileSizeLimit> full;
      if (c.sizeLimit > 0)
        full.emplace(c.sizeLimit);
      Update().CopyPath(Lib("Pack"), Lib("Copy"), true, false);
    } catch (const TException& error) {
      EXPECT_EQ(error.GetTextId(), TString("sErrorCantCopyFile"));
      message = error.GetMessageUtf8();
    }
    // The message names the source folder and the exact entry that failed, with its error's text.
    EXPECT_EQ(message, "Could not copy \"" + pack + "\". \"" + failing +
                           "\": " + std::make_error_code(c.error).message());
    // The partial copy was removed: Copy does not exist, and no row or notification was made.
    EXPECT_FALSE(Exists(Lib("Copy")));
    EXPECT_EQ(Changes(), before);
    EXPECT_TRUE(mLog.empty());
  }
}

// A name holding a line feed and a right-to-left override would break the
// error's text and its log line, and show the name as another: every path
// in a copy or move error is escaped as the entry that failed is.
TEST_F(UpdateTest, CopyAndMoveErrorsEscapeEveryPath) {
  // A line feed and the UTF-8 bytes of U+202E.
  const std::string odd = "odd\n\xE2\x80\xAEvaw";
  // The same name as it must appear in messages, every byte after "odd" escaped as \x with two hex
  // digits.
  const std::string escaped = "odd\\x0a\\xe2\\x80\\xaevaw";
  const fs::path file = WriteFile(odd + ".wav");
  WriteFile(odd + "/a.wav");
  WriteFile("Spoilt " + odd + "/a.wav");
  // A FIFO in the spoilt folder, so copying it fails on the FIFO.
  ASSERT_EQ(::mkfifo(mFolder.At("lib/Spoilt " + odd + "/fifo").c_str(), 0600), 0);
  const fs::path folder = Lib(odd);
  struct TCase {
    const char* name;
    std::function<void(IFileSystemUpdate&)> act;
    const char* textId;
    // The number of paths in the message that hold the odd name. For example, a copy of the odd
    // folder onto the odd file names both.
    int escapedPaths; // how many paths in the message hold the name
  };
  const std::vector<TCase> cases = {
      {"copy a file into a missing folder",
       [&](IFileSystemUpdate& u) { u.CopyPath(file, Lib("no/such/x.wav"), false, false); },
       "sErrorCantCopyFile", 1},
      {"copy a file with its sound data into a missing folder",
       [&](IFileSystemUpdate& u) { u.CopyPath(file, Lib("no/such/x.wav"), false, true); },
       "sErrorCantCopyFile", 1},
      {"copy a folder onto a file",
       [&](IFileSystemUpdate& u) { u.CopyPath(folder, file, true, false); }, "sErrorCantCopyFile",
       2},
      {"copy a folder that holds what cannot be copied",
       [&](IFileSystemUpdate& u) { u.CopyPath(Lib("Spoilt " + odd), Lib("Copy"), true, false); },
       "sErrorCantCopyFile", 2},
      {"move a missing file",
       [&](IFileSystemUpdate& u) { u.MovePath(Lib(odd + " gone.wav"), Lib("x.wav")); },
       "sErrorCantMoveFile", 1},
      {"move a file into a missing folder",
       [&](IFileSystemUpdate& u) { u.MovePath(file, Lib("no/such/x.wav")); }, "sErrorCantMoveFile",
       1},
      {"move a folder into a missing folder",
       [&](IFileSystemUpdate& u) { u.MovePath(folder, Lib("no/such/" + odd)); },
       "sErrorCantMoveDirectory", 2},
  };
  // Counts overlapping matches too, since each search starts one past the last match.
  const auto count = [](const std::string& text, const std::string& part) {
    int found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
      ++found;
    return found;
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    logtest::CapturedLines log;
    const std::string message = RaisedMessage(c.act, c.textId);
    // The one log line of the exception must be escaped like the message.
    const std::vector<std::string> logged = LinesWith(log.Lines(), "Exception: ");
    ASSERT_EQ(logged.size(), 1u);
    // Neither text may hold a raw line feed or U+202E, and each holds the escaped name exactly as
    // often as the case says.
    for (const std::string& text : {message, logged.front()}) {
      EXPECT_EQ(count(text, "\n"), 0) << text;
      EXPECT_EQ(count(text, "\xE2\x80\xAE"), 0) << text;
      EXPECT_EQ(count(text, escaped), c.escapedPaths) << text;
    }
  }
  // No failing command removed or moved its source, and no copy folder remains.
  EXPECT_TRUE(Exists(file));
  EXPECT_TRUE(Exists(Lib(odd + "/a.wav")));
  EXPECT_FALSE(Exists(Lib("Copy")));
}

// The update commands on names holding a line feed, a carriage return, an
// escape and a right-to-left override: on a virtual file system that no one
// serves, and a file made in a missing folder (its device error named by a
// translation). The error and every log line hold the names escaped, none
// raw.
TEST_F(UpdateTest, CommandErrorsAndLogLinesEscapeOddNames) {
  // Gives the text id a translation, so the device error of the second case reads "Can't open $1".
  const fdevtest::ScopedTranslation cantOpen(
      AFile::sErrorCantOpen, TLocalizedText("AFile", "sErrorCantOpen", TString(u"Can't open $1")));
  // A line feed, a carriage return, an escape and U+202E; the shown form escapes U+202E as its
  // three UTF-8 bytes.
  const std::u16string odd = u"odd\n\r\x1b\u202e";
  const std::string shown = "odd\\x0a\\x0d\\x1b\\xe2\\x80\\xae";
  // A path starting with "//<" names a virtual file system, one that nothing serves here.
  const fs::path root(u"//<" + odd + u">");
  const struct {
    const char* what;
    std::function<void(IFileSystemUpdate&)> act;
    const char* textId;
    std::size_t unhandled; // "unhandled virtual filesystem" lines
  } cases[] = {
      {"move on an unhandled virtual file system",
       [&](IFileSystemUpdate& u) {
         // The expected count of 5 "unhandled virtual filesystem" lines comes from this one move.
         u.MovePath(root / fs::path("a.wav"), root / fs::path("b.wav"));
       },
       "sErrorCantMoveFile", 5},
      {"create a file with a size in a missing folder",
       [&](IFileSystemUpdate& u) {
         // "gone/" does not exist, so the file cannot be opened and no unhandled lines appear.
         u.CreateFileWithSize(Lib("gone/") / fs::path(odd + u".wav"), 10);
       },
       "sErrorCantOpen", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    logtest::CapturedLines log;
    const std::string message = RaisedMessage(c.act, c.textId);
    // The escaped name appears in the message, and no raw control character does.
    EXPECT_NE(message.find(shown), std::string::npos) << message;
    EXPECT_EQ(logtest::findRawControl(message), std::string::npos) << message;
    const std::vector<std::string> lines = log.Lines();
    for (const std::string& line : lines)
      EXPECT_EQ(logtest::findRawControl(line), std::string::npos) << line;
    const std::vector<std::string> unhandled = LinesWith(lines, "unhandled virtual filesystem");
    EXPECT_EQ(unhandled.size(), c.unhandled);
    for (const std::string& line : unhandled)
      EXPECT_EQ(line, "error: unhandled virtual filesystem: \"//<" + shown + ">\"");
    // The exception is logged once, as an info line holding the same message.
    EXPECT_EQ(LinesWith(lines, "Exception: "),
              std::vector<std::string>{"info: Exception: " + message});
  }
}
