#include "ConnectionTestSupport.h"

#include "Kestos/diagnostics/OptionsHelper.h"
#include "quorvan/database/DatabaseFiles.h"
#include "quorvan/database/LDbStatement.h"
#include "quorvan/database/TDatabase.h"
#include "quorvan/vesk_library/filedb/SearchTokenizer.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>

using conntest::TRawConnection;
using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

class TDatabaseTest : public conntest::TempFolderTest {
protected:
  // Returns the connection unopened, so a test can change settings that Open then applies. The 100
  // busy timeout makes lock waits fail fast, which the backup time-out case depends on.
  TRefPtr<TDatabase> Connection(const std::string& name = "test.db") {
    TRefPtr<TDatabase> database = TDatabase::SCreateConnection(TSqliteApi::SCreate());
    database->SetPath(quorvan::filesystem::path(File(name)));
    database->SetBusyTimeout(100);
    return database;
  }
  TRefPtr<TDatabase> InMemory() {
    TRefPtr<TDatabase> database = TDatabase::SCreateConnection(TSqliteApi::SCreate());
    database->SetInMemory();
    database->Open();
    return database;
  }
  // Returns column 0 of the first row as UTF-8. It returns an empty string if Prepare gives no
  // statement or the query has no row, and it finalizes the statement either way.
  static std::string Query(IDatabase& database, const char* sql) {
    TRefPtr<TDbStatement> statement = database.Prepare(sql);
    std::string value;
    if (statement && statement->Step())
      statement->GetUtf8(0, value);
    if (statement)
      statement->Finalize();
    return value;
  }
};

TEST(TDatabaseErrorCodeTest, MapsSqliteResults) {
  // Success results 0, 100 and 101 collapse to 0. Codes such as 1, 5, 11, 19 and 24 pass through
  // unchanged, 23, 25 and 26 are renumbered, and 27, 28 and unknown values such as 99 fall back to
  // 1.
  const std::pair<int, std::uint32_t> cases[] = {{0, 0},   {100, 0}, {101, 0}, {1, 1},   {5, 5},
                                                 {11, 11}, {19, 19}, {23, 3},  {25, 21}, {26, 23},
                                                 {27, 1},  {28, 1},  {24, 24}, {99, 1}};
  for (const auto& [result, code] : cases)
    EXPECT_EQ(SDatabaseErrorCode(result), code) << result;
  // Corruption is judged on mapped codes. 26 maps to 23, which counts as corruption, but 26 itself
  // does not.
  EXPECT_TRUE(SIsDatabaseCorruptionCode(11));
  EXPECT_TRUE(SIsDatabaseCorruptionCode(23));
  EXPECT_FALSE(SIsDatabaseCorruptionCode(26));
  const IDatabase::TDatabaseException exception(23, TString("boom"));
  EXPECT_TRUE(exception.IsCorruption());
  EXPECT_EQ(exception.GetTextId(), TString("sErrorDatabaseError"));
}

// The name counter is process-wide: the check runs in a fresh process.
TEST_F(TDatabaseTest, FirstConnectionOfTheProcessIsSql1AndLogsItsOpen) {
  // The threadsafe style starts the child by re-running the test binary, so the process-wide
  // counter begins fresh there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string file = File("first.db");
  // std::exit does not unwind the stack. The child drops its connection and cleans the folder
  // itself, and passes only if the open line was logged exactly once.
  EXPECT_EXIT(
      {
        logtest::CapturedLines lines;
        TRefPtr<TDatabase> database = TDatabase::SCreateConnection(TSqliteApi::SCreate());
        database->SetPath(quorvan::filesystem::path(file));
        database->Open();
        const std::string expected =
            "info: Database: Open database '" + file + "' (key: SQL[1], sqlite 3.40.1)";
        const auto all = lines.Lines();
        const bool logged = std::count(all.begin(), all.end(), expected) == 1;
        database = nullptr;
        mFolder.Cleanup();
        std::exit(logged ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(TDatabaseTest, OpenAppliesTheDefaultsAndPreparesTheTransactionStatements) {
  TRefPtr<TDatabase> database = Connection();
  EXPECT_THAT(database->GetName().ToUtf8String(), ::testing::MatchesRegex("SQL\\[[0-9]+\\]"));
  database->Open();
  ASSERT_TRUE(database->IsOpen());
  // Without explicit settings, Open gives synchronous 2 and the persist journal and prepares four
  // statements. Each setter then takes effect on the open connection at once.
  EXPECT_EQ(Query(*database, "PRAGMA synchronous"), "2");
  EXPECT_EQ(Query(*database, "PRAGMA journal_mode"), "persist");
  EXPECT_EQ(database->GetStatementCount(), 4u);
  database->SetJournalMode(2);
  EXPECT_EQ(Query(*database, "PRAGMA journal_mode"), "wal");
  database->SetAutoCheckpointDisabled(true);
  EXPECT_EQ(Query(*database, "PRAGMA wal_autocheckpoint"), "0");
  database->SetSyncMode(0);
  EXPECT_EQ(Query(*database, "PRAGMA synchronous"), "0");
  database->Close();
  EXPECT_FALSE(database->IsOpen());
  // Close releases every prepared statement.
  EXPECT_EQ(database->GetStatementCount(), 0u);
}

TEST_F(TDatabaseTest, WalWithoutAutoCheckpointsIsAppliedAtOpen) {
  TRefPtr<TDatabase> database = Connection();
  database->SetJournalMode(2);
  database->SetAutoCheckpointDisabled(true);
  database->Open();
  EXPECT_EQ(Query(*database, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(Query(*database, "PRAGMA wal_autocheckpoint"), "0");
}

// The first, temporary connection creates the file, so the read-only one has something to open.
TEST_F(TDatabaseTest, ReadOnlyConnectionPreparesNoTransactionStatements) {
  Connection()->Open();
  TRefPtr<TDatabase> database = Connection();
  database->SetReadOnly(true);
  database->Open();
  EXPECT_EQ(database->GetStatementCount(), 0u);
  EXPECT_THROW(database->Exec("CREATE TABLE t (x)"), IDatabase::TDatabaseException);
}

// The folder does not exist, so SQLite cannot create the file.
TEST_F(TDatabaseTest, OpenFailureLogsClosesAndThrows) {
  logtest::CapturedLines lines;
  TRefPtr<TDatabase> database = Connection("missing/folder/test.db");
  try {
    database->Open();
    FAIL() << "no exception";
  } catch (const IDatabase::TDatabaseException&) {
    FAIL() << "not a corruption";
  } catch (const TException& exception) {
    EXPECT_EQ(exception.GetTextId(), TString("sErrorCantCreateIndex"));
    // The file, SQLite's reason and the system's.
    EXPECT_EQ(exception.GetMessageUtf8(),
              "Can't open the database: '" + File("missing/folder/test.db") +
                  "': unable to open database file (No such file or directory)");
  }
  EXPECT_FALSE(database->IsOpen());
  EXPECT_THAT(lines.Lines(), Contains(HasSubstr("error: Database: Failed to open: '" +
                                                File("missing/folder/test.db"))));
}

TEST_F(TDatabaseTest, GarbageFileIsACorruptionThatLeavesTheConnectionClosed) {
  const std::string file = File("test.db");
  // 8192 bytes of one repeated byte, which is not a database header.
  const std::string garbage(8192, '\x5a');
  conntest::WriteBytes(file, garbage);
  TRefPtr<TDatabase> database = Connection();
  try {
    database->Open();
    FAIL() << "no exception";
  } catch (const IDatabase::TDatabaseException& exception) {
    // SQLite's not-a-database result 26 arrives mapped to 23.
    EXPECT_EQ(exception.GetCode(), 23u);
  }
  EXPECT_FALSE(database->IsOpen());
  EXPECT_TRUE(database->IsCorrupted());
  // The bad file is kept untouched, and a "-corrupted.txt" marker is written beside it.
  // DeleteDatabaseFiles then removes both.
  EXPECT_EQ(conntest::ReadBytes(file), garbage);
  EXPECT_TRUE(conntest::Exists(file + "-corrupted.txt"));
  database->DeleteDatabaseFiles();
  EXPECT_FALSE(conntest::Exists(file));
  EXPECT_FALSE(conntest::Exists(file + "-corrupted.txt"));
}

TEST_F(TDatabaseTest, ExecFailuresThrowTheMappedCodeAndCorruptedConnectionsWriteNothing) {
  TRefPtr<TDatabase> database = InMemory();
  database->Exec("CREATE TABLE t (x UNIQUE); INSERT INTO t VALUES (1)");
  try {
    database->Exec("INSERT INTO t VALUES (1)");
    FAIL() << "no exception";
  } catch (const IDatabase::TDatabaseException& exception) {
    // A UNIQUE violation is a plain mapped code (19) and does not set the corrupted flag.
    EXPECT_EQ(exception.GetCode(), 19u);
  }
  EXPECT_FALSE(database->IsCorrupted());
  logtest::CapturedLines lines;
  database->MarkCorrupted();
  EXPECT_TRUE(database->IsCorrupted());
  EXPECT_THAT(lines.Lines(),
              Contains("warning: Database: database corrupted; must be fixed on next start-up"));
  database->Exec("SELECT count(*) FROM t"); // a read answers nothing
  // Once the connection is flagged, writes are refused even when a read comes first in the same
  // batch.
  for (const char* write : {"INSERT INTO t VALUES (2)", "SELECT 1; DROP TABLE t"}) {
    try {
      database->Exec(write);
      FAIL() << write;
    } catch (const IDatabase::TDatabaseException& exception) {
      EXPECT_TRUE(exception.IsCorruption()) << write;
    }
  }
  database->Close();
  // Reopening clears the corrupted flag.
  database->Open(); // clears the flag
  EXPECT_FALSE(database->IsCorrupted());
}

TEST_F(TDatabaseTest, InMemoryConnectionWritesNoMarkerAndDeletesNothing) {
  TRefPtr<TDatabase> database = InMemory();
  EXPECT_TRUE(database->IsInMemory());
  database->MarkCorrupted();
  EXPECT_TRUE(database->IsCorrupted());
  database->DeleteDatabaseFiles();
  // An in-memory connection keeps the flag, but nothing is written to or removed from the folder.
  EXPECT_TRUE(std::filesystem::is_empty(mFolder.GetPath().string()));
}

// What the connection refuses does not depend on the marker.
TEST_F(TDatabaseTest, AFailedMarkerIsLoggedAndTheFlagStays) {
  logtest::CapturedLines lines;
  // The "gone" folder does not exist, so writing the marker fails.
  TRefPtr<TDatabase> database = Connection("gone/test.db");
  database->MarkCorrupted();
  EXPECT_TRUE(database->IsCorrupted());
  EXPECT_THAT(lines.Lines(), Contains("error: Database: Failed to write corrupted database "
                                      "indicator file. Database will not be rebuilt on next "
                                      "start-up."));
}

TEST_F(TDatabaseTest, PrepareFailureLogsAndGivesNoStatement) {
  TRefPtr<TDatabase> database = InMemory();
  logtest::CapturedLines lines;
  // A syntax error gives an empty reference instead of a throw. The log line carries the code and
  // SQLite's message.
  EXPECT_FALSE(database->Prepare("SELEC nothing"));
  EXPECT_THAT(lines.Lines(),
              Contains("error: Index: Failed [0x000c]: near \"SELEC\": syntax error"));
}

TEST_F(TDatabaseTest, ForeignStatementIsAFatalError) {
  TRefPtr<TDatabase> first = InMemory();
  TRefPtr<TDatabase> second = InMemory();
  // The statement belongs to the first connection, so unlinking it from the second is fatal. The
  // empty matcher allows for no stderr text.
  TRefPtr<TDbStatement> statement = first->Prepare("SELECT 1");
  // The fatal path logs its text only on the program's main thread.
  EXPECT_DEATH(second->UnlinkStatement(statement.Get()), "");
}

TEST_F(TDatabaseTest, OpeningAnAttachedConnectionKeepsItBorrowed) {
  TRawConnection raw(File("test.db"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  {
    TRefPtr<TDatabase> database = Connection();
    // Attaching already prepares the four statements. Open then keeps the attached handle instead
    // of opening a new one.
    database->AttachConnection(raw.Get());
    EXPECT_EQ(database->GetStatementCount(), 4u);
    database->Open();
    EXPECT_EQ(database->GetConnection(), raw.Get());
  }
  // The borrowed handle is still open after the connection died.
  EXPECT_EQ(raw.Exec("CREATE TABLE still (x)"), SQLITE_OK);
}

TEST_F(TDatabaseTest, BackupCopiesIntoWalModeAndAFailedOneKeepsTheOldFile) {
  TRefPtr<TDatabase> database = Connection();
  database->Open();
  database->Exec("CREATE TABLE t (x); INSERT INTO t VALUES (42)");
  const std::string destination = File("copy.db");
  // The first pass writes a new copy and the second overwrites an existing file. Both give the row
  // and the wal journal mode.
  for (const bool replacing : {false, true}) {
    if (replacing)
      conntest::WriteBytes(destination, "old backup");
    database->Backup(quorvan::filesystem::path(destination), -1);
    TRawConnection copy(destination);
    EXPECT_EQ(copy.Column("SELECT x FROM t"), std::vector<std::string>{"42"});
    EXPECT_EQ(copy.Column("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  }
  conntest::WriteBytes(destination, "old backup");
  // A second handle holds an exclusive transaction, so the backup cannot read the source within
  // the busy timeout.
  TRawConnection locker(File("test.db"));
  ASSERT_EQ(locker.Exec("BEGIN EXCLUSIVE; INSERT INTO t VALUES (1)"), SQLITE_OK);
  try {
    database->Backup(quorvan::filesystem::path(destination), -1);
    FAIL() << "no exception";
  } catch (const TException& exception) {
    EXPECT_EQ(exception.GetTextId(), TString("sErrorDatabaseError"));
    EXPECT_THAT(exception.GetMessageUtf8(),
                HasSubstr("'" + File("test.db") + "': Backup timed out."));
  }
  // A failed backup leaves the previous copy as it was and removes its ".backup" temporary file.
  EXPECT_EQ(conntest::ReadBytes(destination), "old backup");
  EXPECT_FALSE(conntest::Exists(destination + ".backup"));
  locker.Exec("ROLLBACK");
  // A folder in the copy's place cannot be replaced.
  const std::string folder = File("folder.db");
  // A non-empty folder at the destination path cannot be replaced.
  std::filesystem::create_directories(folder + "/inside");
  try {
    database->Backup(quorvan::filesystem::path(folder), -1);
    FAIL() << "no exception";
  } catch (const TException& exception) {
    EXPECT_THAT(exception.GetMessageUtf8(),
                HasSubstr("'" + folder + "': Backup could not replace the destination."));
  }
  EXPECT_TRUE(conntest::Exists(folder + "/inside"));
  EXPECT_FALSE(conntest::Exists(folder + ".backup"));
}

TEST_F(TDatabaseTest, FunctionsTokenizerAndLibraryFunctionsAreRegistered) {
  TRefPtr<TDatabase> database = InMemory();
  // The callback reads its context through the pointer when it is called, so setting mContext
  // after construction still works: twice(20) is 20 * 2 + 1 = 41.
  TSqlFunctionCallback twice{[](void* context, std::int64_t value) {
                               return static_cast<std::int32_t>(value * 2) +
                                      *static_cast<int*>(context);
                             },
                             nullptr};
  int offset = 1;
  twice.mContext = &offset;
  database->CreateFunction(TString("twice"), &twice);
  EXPECT_EQ(Query(*database, "SELECT twice(20)"), "41");

  database->RegisterLibrarySqlFunctions();
  EXPECT_EQ(Query(*database, "SELECT str2fourcc('plug')"), "1886156135");

  // 'drum' alone matches 'KickDrum', so this tokenizer splits the name into smaller tokens.
  database->RegisterFtsTokenizer(TString("QuorvanTokenizer"), SQuorvanTokenizerModule());
  database->Exec("CREATE VIRTUAL TABLE search USING fts4(name, tokenize=QuorvanTokenizer);"
                 "INSERT INTO search (name) VALUES ('KickDrum')");
  EXPECT_EQ(Query(*database, "SELECT count(*) FROM search WHERE name MATCH 'drum'"), "1");
  // Registering functions and tokenizers prepares no extra statements.
  EXPECT_EQ(database->GetStatementCount(), 4u);
  // SQL text cannot hand SQLite a tokenizer afterwards.
  EXPECT_THROW(database->Exec("SELECT fts3_tokenizer('forged', x'0102030405060708')"),
               IDatabase::TDatabaseException);
}

TEST_F(TDatabaseTest, ReadSchemaReadsOddNamesAndSkipsInternalAndShadowTables) {
  TRefPtr<TDatabase> database = InMemory();
  // The quoted table and index names contain quotes and parentheses. The FTS table brings shadow
  // tables, and AUTOINCREMENT and ANALYZE create internal tables, so only the two declared tables
  // should be read, in creation order.
  database->Exec("CREATE TABLE \"odd \"\"name)\" (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                 " label VARCHAR(32) COLLATE NOCASE NOT NULL DEFAULT 'x', flag BOOLEAN);"
                 "CREATE INDEX \"idx ) \"\"q\" ON \"odd \"\"name)\" (label, flag);"
                 "CREATE VIRTUAL TABLE docs USING fts4(body);"
                 "INSERT INTO \"odd \"\"name)\" (label) VALUES ('a'); ANALYZE;");
  TRefPtr<NDbSchema::TSchema> schema = database->ReadSchema();
  ASSERT_TRUE(schema);
  std::vector<std::string> tables;
  for (const NDbSchema::TTable& table : schema->mTables)
    tables.push_back(table.mName.ToUtf8String());
  EXPECT_EQ(tables, (std::vector<std::string>{"odd \"name)", "docs"}));
  const NDbSchema::TTable& odd = schema->mTables[0];
  ASSERT_EQ(odd.mColumns.size(), 3u);
  EXPECT_TRUE(odd.mColumns[0].mPrimaryKey);
  EXPECT_TRUE(odd.mColumns[0].mAutoIncrement);
  // VARCHAR(32) reads as Text and BOOLEAN as Bool. The default keeps its quotes as written.
  EXPECT_EQ(odd.mColumns[1].mType, NDbSchema::TType::Text);
  EXPECT_EQ(odd.mColumns[1].mCollation, TString("NOCASE"));
  EXPECT_TRUE(odd.mColumns[1].mNotNull);
  EXPECT_EQ(odd.mColumns[1].mDefaultValue, TString("'x'"));
  EXPECT_EQ(odd.mColumns[2].mType, NDbSchema::TType::Bool);
  EXPECT_TRUE(schema->mTables[1].mVirtual);
  ASSERT_EQ(schema->mIndices.size(), 1u);
  EXPECT_EQ(schema->mIndices[0].mName, TString(u"idx ) \"q"));
  EXPECT_EQ(schema->mIndices[0].mColumns,
            (std::vector<TString>{TString("label"), TString("flag")}));
  database->Close();
  // A closed connection gives no schema.
  EXPECT_FALSE(database->ReadSchema());
}

// Debug options are loaded once per process: the check runs in a fresh one.
TEST_F(TDatabaseTest, SyncTypeAndTraceOptionsApplyAtOpen) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string options = File("Options.txt");
  // The options ask for NORMAL sync and for every executed SQL text to be logged under the
  // connection's name.
  conntest::WriteBytes(options, "-_DatabaseSyncType=NORMAL\n-_tracesql\n");
  const std::string file = File("test.db");
  EXPECT_EXIT(
      {
        logtest::ScopedVariable variable("VESKDEBUGOPTIONS", options.c_str());
        LOptionsHelper::LoadOptions();
        logtest::CapturedLines lines;
        TRefPtr<TDatabase> database = TDatabase::SCreateConnection(TSqliteApi::SCreate());
        database->SetPath(quorvan::filesystem::path(file));
        database->Open();
        database->Exec("CREATE TABLE t (x)");
        const std::string expected =
            "info: " + database->GetName().ToUtf8String() + ": CREATE TABLE t (x)";
        const auto all = lines.Lines();
        const bool traced = std::count(all.begin(), all.end(), expected) == 1;
        const bool normal = Query(*database, "PRAGMA synchronous") == "1";
        database = nullptr;
        mFolder.Cleanup();
        std::exit(traced && normal ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

} // namespace
