// The database handle: its entry table, error category, statement cache,
// transactions, corruption handling and the marker and database files.

#include "DatabaseTestSupport.h"

#include "quorvan/database/DatabaseErrorCategory.h"
#include "quorvan/database/DatabaseFiles.h"
#include "quorvan/database/PreparedStatement.h"
#include "quorvan/database/SqliteApi.h"
#include "quorvan/database/StatementCursor.h"
#include "quorvan/string/UnicodeConversion.h"
#include "quorvan/testing/LogTestSupport.h"
#include "quorvan/testing/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

namespace qdb = quorvan::database;
namespace stdfs = std::filesystem;
using dbtest::exec;
using qdb::Database;
using qdb::DatabaseImpl;
using qdb::DatabaseTestPeer;
using qdb::Transaction;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// The fixture's 100 blobs of 1000 bytes span many pages, so this count reads beyond the first
// page, which is the part damagePagesAfterFirst damages.
constexpr const char* kCountBlobs = "SELECT count(*) FROM blobs WHERE length(data) > 0";

// Puts the code in the database error category, so it compares equal to the errors the handle
// reports.
std::error_code dbError(int value) {
  return qdb::makeErrorCode(value);
}

// One fixture database per suite, copied for each test.
class DatabaseTest : public testing::Test {
protected:
  // Built once per suite. The child's foreign key is deferred, so a missing parent is rejected at
  // COMMIT instead of at INSERT, which the transaction cases rely on.
  static void SetUpTestSuite() {
    sFixtureFolder = new quorvan::testing::TempFolder("database-fixture");
    sFixture = sFixtureFolder->At("fixture.db");
    dbtest::Connection connection = dbtest::openConnection(sFixture);
    exec(connection.get(), "CREATE TABLE parent(id INTEGER PRIMARY KEY);"
                           "CREATE TABLE child(id INTEGER PRIMARY KEY, parent INTEGER "
                           "REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"
                           "CREATE TABLE blobs(data BLOB);"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                           "WHERE i < 100) INSERT INTO blobs SELECT randomblob(1000) FROM n;");
  }
  static void TearDownTestSuite() {
    delete sFixtureFolder;
    sFixtureFolder = nullptr;
  }

  void SetUp() override {
    mFile = mFolder.At("library.db");
    // Each test works on its own copy, so damaging or deleting files cannot affect later tests.
    stdfs::copy_file(sFixture, mFile);
    mConnection = dbtest::openConnection(mFile);
    // SQLite leaves foreign-key enforcement off on every new connection; without this the deferred
    // check on child would never fail.
    exec(mConnection.get(), "PRAGMA foreign_keys = ON");
  }

  std::unique_ptr<Database> makeDatabase(std::uint32_t flags, qdb::CorruptionCallback callback = {},
                                         std::string_view name = "library") {
    // Preset to an error so the expectation proves that the constructor clears ec on success
    // instead of leaving it untouched.
    std::error_code ec = dbError(1);
    auto db = std::make_unique<Database>(mConnection.get(), ec, flags, std::move(callback), name);
    EXPECT_FALSE(ec) << ec.message();
    return db;
  }

  // Counts through the raw connection, outside the handle, so it also sees rows of a transaction
  // still open on that connection.
  int parentRows() {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(mConnection.get(), "SELECT count(*) FROM parent", -1, &statement, nullptr);
    sqlite3_step(statement);
    const int rows = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    return rows;
  }

  static quorvan::testing::TempFolder* sFixtureFolder;
  static std::string sFixture;

  quorvan::testing::TempFolder mFolder{"database-test"};
  std::string mFile;
  dbtest::Connection mConnection;
};

quorvan::testing::TempFolder* DatabaseTest::sFixtureFolder = nullptr;
std::string DatabaseTest::sFixture;

TEST(SqliteApiTest, OneProcessWideTableForwardsToSqlite) {
  const std::shared_ptr<qdb::ISqliteApi> api = qdb::defaultSqliteApi();
  // Both calls give the same shared object, which means the table is made once for the whole
  // process.
  EXPECT_EQ(api, qdb::defaultSqliteApi());
  sqlite3* connection = nullptr;
  ASSERT_EQ(SQLITE_OK,
            api->sqlite3_open_v2(":memory:", &connection, SQLITE_OPEN_READWRITE, nullptr));
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(SQLITE_OK,
            api->sqlite3_prepare_v2(connection, "SELECT 'x', 42", -1, &statement, nullptr));
  EXPECT_EQ(SQLITE_ROW, api->sqlite3_step(statement));
  EXPECT_EQ(2, api->sqlite3_column_count(statement));
  EXPECT_STREQ("x", reinterpret_cast<const char*>(api->sqlite3_column_text(statement, 0)));
  EXPECT_EQ(42, api->sqlite3_column_int64(statement, 1));
  EXPECT_EQ(SQLITE_OK, api->sqlite3_finalize(statement));
  EXPECT_EQ(SQLITE_OK, api->sqlite3_close_v2(connection));
}

TEST(DatabaseErrorCategoryTest, MessagesOfTheDatabaseCategory) {
  const std::error_category& category = qdb::errorCategory();
  EXPECT_STREQ("database", category.name());
  EXPECT_EQ(&category, &qdb::errorCategory());
  // The codes 29 to 31 carry the layer's own messages beside SQLite's. Zero, negative values and
  // anything past 31 fall back to "Unknown error code: " followed by the number.
  const std::pair<int, const char*> cases[] = {
      {1, "SQL error or missing database"},
      {5, "The database file is locked"},
      {9, "Operation terminated by sqlite3_interrupt()"},
      {11, "The database disk image is malformed"},
      {25, "2nd parameter to sqlite3_bind out of range"},
      {26, "File opened that is not a database file"},
      {28, "Warnings from sqlite3_log()"},
      {29, "Database is not open"},
      {30, "Database is not initialized"},
      {31, "Can't open database, failed to remove corrupted marker"},
      {0, "Unknown error code: 0"},
      {32, "Unknown error code: 32"},
      {42, "Unknown error code: 42"},
      {-1, "Unknown error code: -1"},
  };
  for (const auto& [value, message] : cases)
    EXPECT_EQ(message, category.message(value)) << value;
  EXPECT_EQ(&category, &qdb::makeErrorCode(11).category());
  EXPECT_EQ(11, qdb::makeErrorCode(11).value());
}

// Building the handle compiles exactly the four transaction statements, and a connection it is
// handed is not owned by it. The name "library" becomes the prefix "library: "; an empty name
// gives no prefix, and an in-memory database has no file name.
TEST_F(DatabaseTest, HandleKnowsItsFileAndCachesTheTransactionStatements) {
  auto db = makeDatabase(1);
  DatabaseImpl& impl = DatabaseTestPeer::impl(*db);
  EXPECT_TRUE(db->isOpen());
  EXPECT_EQ(quorvan::string::to_utf16(mFile), impl.mFileName);
  EXPECT_EQ("library: ", impl.mLogPrefix);
  EXPECT_FALSE(impl.mOwnsConnection);
  for (const char* sql : {"BEGIN EXCLUSIVE", "BEGIN", "COMMIT", "ROLLBACK"})
    EXPECT_TRUE(qdb::findCachedStatement(db->statementCache(), sql)) << sql;
  EXPECT_EQ(4u, db->statementCache()->size());

  dbtest::Connection memory = dbtest::openConnection(":memory:");
  std::error_code ec;
  Database inMemory(memory.get(), ec, 1, {}, "");
  EXPECT_FALSE(ec);
  EXPECT_TRUE(DatabaseTestPeer::impl(inMemory).mFileName.empty());
  EXPECT_TRUE(DatabaseTestPeer::impl(inMemory).mLogPrefix.empty());
}

// The constructor prepares BEGIN EXCLUSIVE, BEGIN, COMMIT and ROLLBACK. When COMMIT fails, the two
// statements already prepared are finalized too, as the empty statement list of the connection
// shows. Exactly one error line is logged.
TEST_F(DatabaseTest, FailedConstructionKeepsNoCache) {
  // An authorizer that refuses COMMIT makes the third statement fail.
  sqlite3_set_authorizer(
      mConnection.get(),
      [](void*, int action, const char* what, const char*, const char*, const char*) {
        const bool commit = action == SQLITE_TRANSACTION && std::string_view(what) == "COMMIT";
        return commit ? SQLITE_DENY : SQLITE_OK;
      },
      nullptr);
  logtest::CapturedLines lines;
  std::error_code ec;
  Database db(mConnection.get(), ec, 1, {}, "library");
  EXPECT_EQ(dbError(SQLITE_AUTH), ec);
  EXPECT_EQ(nullptr, db.statementCache());
  EXPECT_EQ(nullptr, sqlite3_next_stmt(mConnection.get(), nullptr));
  EXPECT_THAT(lines.Lines(), ElementsAre("error: library: Preparing statement failed: "
                                         "Authorization denied (not authorized)\n in "
                                         "statement: COMMIT"));
  sqlite3_set_authorizer(mConnection.get(), nullptr, nullptr);
}

// A failed prepare logs SQLite's message together with the statement text. prepareAll keeps what
// it compiled before the first failure, and a later call reuses those entries instead of compiling
// them again.
TEST_F(DatabaseTest, PrepareAndTheStatementCache) {
  auto db = makeDatabase(1);
  logtest::CapturedLines lines;
  std::error_code ec;
  EXPECT_FALSE(db->prepare("SELEC 1", ec));
  EXPECT_EQ(dbError(SQLITE_ERROR), ec);
  EXPECT_THAT(lines.Lines(), ElementsAre("error: library: Preparing statement failed: SQL "
                                         "error or missing database (near \"SELEC\": syntax "
                                         "error)\n in statement: SELEC 1"));

  // In order, stopping at the first failure.
  EXPECT_FALSE(db->prepareAll({"SELECT 1", "SELEC 2", "SELECT 3"}, ec));
  EXPECT_EQ(dbError(SQLITE_ERROR), ec);
  qdb::StatementCache* cache = db->statementCache();
  const std::shared_ptr<qdb::PreparedStatement> first = qdb::findCachedStatement(cache, "SELECT 1");
  EXPECT_TRUE(first);
  EXPECT_FALSE(qdb::findCachedStatement(cache, "SELECT 3"));

  EXPECT_TRUE(db->prepareAll({"SELECT 1", "SELECT 3"}, ec));
  EXPECT_FALSE(ec);
  EXPECT_EQ(first, qdb::findCachedStatement(cache, "SELECT 1"));
  EXPECT_TRUE(qdb::findCachedStatement(cache, "SELECT 3"));
  // Byte for byte: no trimming, no case folding.
  EXPECT_FALSE(qdb::findCachedStatement(cache, "select 1"));
  EXPECT_FALSE(qdb::findCachedStatement(cache, "SELECT 1 "));

  // An entry already there stays; an empty statement is not cached.
  std::shared_ptr<qdb::PreparedStatement> other = db->prepare("SELECT 1", ec);
  // cacheStatement never replaces an existing entry and ignores a null statement; looking up in a
  // null cache finds nothing.
  qdb::cacheStatement(cache, "SELECT 1", other);
  qdb::cacheStatement(cache, "SELECT 4", nullptr);
  EXPECT_EQ(first, qdb::findCachedStatement(cache, "SELECT 1"));
  EXPECT_FALSE(qdb::findCachedStatement(cache, "SELECT 4"));
  EXPECT_FALSE(qdb::findCachedStatement(nullptr, "SELECT 1"));

  // A corrupted handle compiles nothing.
  DatabaseTestPeer::impl(*db).mCorrupted = true;
  EXPECT_FALSE(db->prepare("SELECT 5", ec));
  EXPECT_EQ(dbError(SQLITE_CORRUPT), ec);
  EXPECT_EQ(2u, lines.Lines().size());
}

// Close finalizes every cached statement and makes later prepares fail with kDatabaseNotOpen, but
// a borrowed connection stays usable and nothing is logged.
TEST_F(DatabaseTest, CloseDropsTheStatementsButNotTheConnection) {
  auto db = makeDatabase(1);
  std::error_code ec;
  ASSERT_TRUE(db->prepareAll({"SELECT 1"}, ec));
  logtest::CapturedLines lines;
  db->close();
  EXPECT_FALSE(db->isOpen());
  EXPECT_EQ(nullptr, db->statementCache());
  EXPECT_EQ(nullptr, sqlite3_next_stmt(mConnection.get(), nullptr));
  EXPECT_FALSE(db->prepare("SELECT 1", ec));
  EXPECT_EQ(dbError(qdb::kDatabaseNotOpen), ec);
  db.reset();
  // Not owned: the connection still works and logged no closing.
  exec(mConnection.get(), "INSERT INTO parent VALUES (1)");
  EXPECT_THAT(lines.Lines(), IsEmpty());
}

// The hook logs the statement with its parameters filled in, here :v bound to 7, at info level
// with the handle's prefix. Any other trace kind returns 0 and logs nothing. The hook is removed
// before the handle goes away.
TEST_F(DatabaseTest, TraceHookLogsTheExpandedStatement) {
  auto db = makeDatabase(1);
  std::error_code ec;
  ASSERT_TRUE(db->prepareAll({"SELECT :v"}, ec));
  sqlite3_trace_v2(mConnection.get(), SQLITE_TRACE_STMT, &Database::statementTraceHook,
                   &DatabaseTestPeer::impl(*db));
  logtest::CapturedLines lines;
  {
    auto cursor = qdb::query(*db, "SELECT :v", ec, {":v", std::int32_t{7}});
    ASSERT_TRUE(cursor);
    EXPECT_TRUE(cursor->step(ec));
  }
  EXPECT_EQ(0, Database::statementTraceHook(SQLITE_TRACE_PROFILE, &DatabaseTestPeer::impl(*db),
                                            nullptr, nullptr));
  sqlite3_trace_v2(mConnection.get(), 0, nullptr, nullptr);
  EXPECT_THAT(lines.Lines(), ElementsAre("info: library: SELECT 7"));
}

// One scenario: statements is the SQL the recorder saw, depth is the nesting count afterwards, and
// parentRows is checked only when no SQL transaction was left open.
struct TransactionCase {
  const char* name;
  std::function<std::error_code(Database&, sqlite3*)> run;
  std::vector<std::string> statements;
  std::uint32_t depth;
  std::error_code error;
  int parentRows;
  bool sqlTransactionOpen;
  std::vector<std::string> lines;
};

TEST_F(DatabaseTest, Transactions) {
  const std::error_code clear;
  const TransactionCase cases[] = {
      {"nested begins run one BEGIN EXCLUSIVE, the outermost commit COMMIT",
       [](Database& db, sqlite3* connection) {
         std::error_code ec;
         // Only the outermost begin runs SQL; the inner commit just lowers the depth from 2 to 1,
         // and the outer one issues the COMMIT.
         Transaction outer = db.beginTransaction(true, ec);
         Transaction inner = db.beginTransaction(true, ec);
         EXPECT_TRUE(inner.isActive());
         EXPECT_EQ(2u, DatabaseTestPeer::impl(db).mTransaction);
         exec(connection, "INSERT INTO parent VALUES (1)");
         inner.commit(ec);
         EXPECT_FALSE(ec);
         EXPECT_EQ(1u, DatabaseTestPeer::impl(db).mTransaction);
         outer.commit(ec);
         return ec;
       },
       {"BEGIN EXCLUSIVE", "INSERT INTO parent VALUES (1)", "COMMIT"},
       0,
       clear,
       1,
       false,
       {}},
      {"an inner rollback makes the outermost commit roll back and fail",
       [](Database& db, sqlite3* connection) {
         std::error_code ec;
         Transaction outer = db.beginTransaction(false, ec);
         Transaction inner = db.beginTransaction(true, ec);
         exec(connection, "INSERT INTO parent VALUES (1)");
         // The inner rollback runs no SQL but sets mRollbackRequested, so the outer commit issues
         // ROLLBACK and reports SQLITE_ABORT.
         inner.rollback(ec);
         EXPECT_FALSE(ec);
         EXPECT_TRUE(DatabaseTestPeer::impl(db).mRollbackRequested);
         outer.commit(ec);
         return ec;
       },
       {"BEGIN", "INSERT INTO parent VALUES (1)", "ROLLBACK"},
       0,
       dbError(SQLITE_ABORT),
       0,
       false,
       {}},
      {"a failing COMMIT runs ROLLBACK and keeps its error; the next begin "
       "starts anew",
       [](Database& db, sqlite3* connection) {
         std::error_code ec;
         Transaction transaction = db.beginTransaction(true, ec);
         // Parent 99 does not exist, so the deferred key check fails only at COMMIT. The handle
         // then rolls back, logs twice and resets the depth to 0, which lets the next BEGIN
         // succeed.
         exec(connection, "INSERT INTO child VALUES (1, 99)");
         transaction.commit(ec);
         EXPECT_EQ(0u, DatabaseTestPeer::impl(db).mTransaction);
         std::error_code next;
         Transaction again = db.beginTransaction(false, next);
         exec(connection, "INSERT INTO parent VALUES (2)");
         again.commit(next);
         EXPECT_FALSE(next);
         return ec;
       },
       {"BEGIN EXCLUSIVE", "INSERT INTO child VALUES (1, 99)", "COMMIT", "ROLLBACK", "BEGIN",
        "INSERT INTO parent VALUES (2)", "COMMIT"},
       0,
       dbError(SQLITE_CONSTRAINT),
       1,
       false,
       {"error: library: Database query failed: Abort due to constraint "
        "violation (FOREIGN KEY constraint failed)",
        "error: library: Commit transaction failed: Abort due to constraint "
        "violation (FOREIGN KEY constraint failed)"}},
      {"begin on a closed handle",
       [](Database& db, sqlite3*) {
         db.close();
         std::error_code ec;
         Transaction transaction = db.beginTransaction(true, ec);
         EXPECT_FALSE(transaction.isActive());
         return ec;
       },
       {},
       0,
       dbError(qdb::kDatabaseNotOpen),
       0,
       false,
       {}},
      {"commit on a corrupted handle rolls back, then raises the corruption",
       [](Database& db, sqlite3* connection) {
         std::error_code ec;
         // A handle marked corrupted after the begin still issues ROLLBACK at commit, then reports
         // SQLITE_CORRUPT.
         Transaction transaction = db.beginTransaction(false, ec);
         exec(connection, "INSERT INTO parent VALUES (1)");
         DatabaseTestPeer::impl(db).mCorrupted = true;
         transaction.commit(ec);
         return ec;
       },
       {"BEGIN", "INSERT INTO parent VALUES (1)", "ROLLBACK"},
       0,
       dbError(SQLITE_CORRUPT),
       0,
       false,
       {}},
      {"a dropped transaction on a corrupted handle rolls back",
       [](Database& db, sqlite3*) {
         std::error_code ec;
         {
           // The destructor's rollback runs even on a corrupted handle; it succeeds, so nothing is
           // logged.
           Transaction transaction = db.beginTransaction(true, ec);
           DatabaseTestPeer::impl(db).mCorrupted = true;
         }
         return ec;
       },
       {"BEGIN EXCLUSIVE", "ROLLBACK"},
       0,
       clear,
       0,
       false,
       {}},
      {"moved-from, inactive and default transactions drop without effect",
       [](Database& db, sqlite3*) {
         std::error_code ec;
         Transaction empty;
         Transaction moved = db.beginTransaction(true, ec);
         Transaction taker(std::move(moved));
         EXPECT_FALSE(moved.isActive());
         // After the commit, taker is inactive: a second commit leaves the error as it was, while
         // rollback clears it.
         taker.commit(ec);
         std::error_code untouched = dbError(SQLITE_MISUSE);
         taker.commit(untouched);
         EXPECT_EQ(dbError(SQLITE_MISUSE), untouched);
         taker.rollback(untouched);
         EXPECT_FALSE(untouched);
         return ec;
       },
       {"BEGIN EXCLUSIVE", "COMMIT"},
       0,
       clear,
       0,
       false,
       {}},
      {"a dropped active transaction rolls back",
       [](Database& db, sqlite3* connection) {
         std::error_code ec;
         {
           Transaction transaction = db.beginTransaction(false, ec);
           exec(connection, "INSERT INTO parent VALUES (1)");
         }
         return ec;
       },
       {"BEGIN", "INSERT INTO parent VALUES (1)", "ROLLBACK"},
       0,
       clear,
       0,
       false,
       {}},
      {"a failed rollback of a dropped transaction is logged",
       [](Database& db, sqlite3*) {
         std::error_code ec;
         {
           // Closing the handle makes the destructor's rollback fail, so the warning appears and
           // the raw SQL transaction stays open. The destructor adds no SQLite message.
           Transaction transaction = db.beginTransaction(false, ec);
           db.close();
         }
         return ec;
       },
       {"BEGIN"},
       0,
       clear,
       0,
       true,
       {"warning: library: transaction rollback failed: Database is not "
        "open"}},
      {"move assignment ends the transaction held so far",
       [](Database& db, sqlite3*) {
         std::error_code ec;
         Transaction transaction = db.beginTransaction(false, ec);
         db.close();
         // Move assignment rolls back the old transaction like the destructor does, but adds the
         // connection's SQLite message in parentheses.
         transaction = Transaction();
         EXPECT_FALSE(transaction.isActive());
         return ec;
       },
       {"BEGIN"},
       0,
       clear,
       0,
       true,
       {"warning: library: transaction rollback failed: Database is not open "
        "(out of memory)"}},
      {"a rollback with an earlier error still ends the SQL transaction",
       [](Database& db, sqlite3* connection) {
         std::error_code ec;
         Transaction transaction = db.beginTransaction(false, ec);
         exec(connection, "INSERT INTO parent VALUES (1)");
         // Rollback keeps an error already held in ec while it still issues ROLLBACK.
         ec = dbError(SQLITE_CONSTRAINT);
         transaction.rollback(ec);
         return ec;
       },
       {"BEGIN", "INSERT INTO parent VALUES (1)", "ROLLBACK"},
       0,
       dbError(SQLITE_CONSTRAINT),
       0,
       false,
       {}},
      {"a failed BEGIN still counts as begun; dropping it rolls back",
       [](Database& db, sqlite3* connection) {
         // Opening a transaction on the raw connection first makes the handle's BEGIN fail. The
         // plain begin still returns an active transaction at depth 1, and dropping it issues a
         // ROLLBACK that also ends the raw one.
         exec(connection, "BEGIN");
         std::error_code ec;
         std::error_code failed;
         {
           Transaction transaction = db.beginTransaction(false, failed);
           EXPECT_TRUE(transaction.isActive());
           EXPECT_EQ(1u, DatabaseTestPeer::impl(db).mTransaction);
         }
         EXPECT_EQ(dbError(SQLITE_ERROR), failed);
         return ec;
       },
       {"BEGIN", "BEGIN", "ROLLBACK"},
       0,
       clear,
       0,
       false,
       {"error: library: Database query failed: SQL error or missing database "
        "(cannot start a transaction within a transaction)"}},
      {"a failed BEGIN EXCLUSIVE gives an inactive transaction",
       [](Database& db, sqlite3* connection) {
         // An exclusive begin that fails gives an inactive transaction, so nothing rolls back and
         // the raw transaction is left open.
         exec(connection, "BEGIN");
         std::error_code ec;
         Transaction transaction = db.beginTransaction(true, ec);
         EXPECT_FALSE(transaction.isActive());
         return ec;
       },
       {"BEGIN", "BEGIN EXCLUSIVE"},
       0,
       dbError(SQLITE_ERROR),
       0,
       true,
       {"error: library: Database query failed: SQL error or missing database "
        "(cannot start a transaction within a transaction)"}},
  };
  for (const TransactionCase& test : cases) {
    SCOPED_TRACE(test.name);
    // Clears the rows and any SQL transaction a previous case left open, and builds a fresh
    // handle, so each case starts at depth 0 with empty tables.
    exec(mConnection.get(), "DELETE FROM parent; DELETE FROM child");
    if (!sqlite3_get_autocommit(mConnection.get()))
      exec(mConnection.get(), "ROLLBACK");
    auto db = makeDatabase(1);
    dbtest::StatementRecorder recorder(mConnection.get());
    logtest::CapturedLines lines;
    const std::error_code ec = test.run(*db, mConnection.get());
    EXPECT_EQ(test.statements, recorder.take());
    EXPECT_EQ(test.depth, DatabaseTestPeer::impl(*db).mTransaction);
    EXPECT_EQ(test.error, ec) << ec.message();
    EXPECT_EQ(test.sqlTransactionOpen, sqlite3_get_autocommit(mConnection.get()) == 0);
    EXPECT_EQ(test.lines, lines.Lines());
    // With a transaction still open the count would include uncommitted rows, so it is checked
    // only when none is open.
    if (!test.sqlTransactionOpen) {
      EXPECT_EQ(test.parentRows, parentRows());
    }
  }
}

TEST_F(DatabaseTest, CorruptionMetByAStepMarksOnceWritesTheMarkerAndCallsBack) {
  std::vector<std::error_code> calls;
  auto db = makeDatabase(qdb::kWriteCorruptionMarker,
                         [&calls](std::error_code ec) { calls.push_back(ec); });
  std::error_code ec;
  ASSERT_TRUE(db->prepareAll({kCountBlobs}, ec));
  // Statements prepared before the damage still run against the damaged pages, so the step meets
  // the corruption.
  dbtest::damagePagesAfterFirst(mFile);
  const stdfs::path marker = mFile + "-corrupted.txt";
  logtest::CapturedLines lines;
  {
    auto cursor = qdb::query(*db, kCountBlobs, ec);
    ASSERT_TRUE(cursor);
    EXPECT_FALSE(cursor->step(ec));
  }
  EXPECT_EQ(dbError(SQLITE_CORRUPT), ec);
  // The query failure is logged first, then one warning. The marker is an empty file and the
  // callback gets SQLITE_CORRUPT.
  EXPECT_THAT(lines.Lines(), ElementsAre("error: library: Database query failed: The "
                                         "database disk image is malformed (database disk "
                                         "image is malformed)",
                                         "warning: library: database corrupted; must be "
                                         "fixed on next start-up"));
  EXPECT_TRUE(stdfs::is_regular_file(marker));
  EXPECT_EQ(0u, stdfs::file_size(marker));
  EXPECT_THAT(calls, ElementsAre(dbError(SQLITE_CORRUPT)));

  // Marked: nothing runs, nothing is logged, written or called again.
  stdfs::remove(marker);
  EXPECT_TRUE(DatabaseTestPeer::impl(*db).mCorrupted);
  // Once the handle is marked, a further corruption code changes nothing: the step fails with
  // SQLITE_CORRUPT without reaching SQLite, and no log line, marker or callback follows.
  DatabaseTestPeer::impl(*db).checkCorruption(SQLITE_NOTADB);
  ec.clear();
  auto cursor = qdb::query(*db, kCountBlobs, ec);
  ASSERT_TRUE(cursor);
  EXPECT_FALSE(cursor->step(ec));
  EXPECT_EQ(dbError(SQLITE_CORRUPT), ec);
  EXPECT_EQ(2u, lines.Lines().size());
  EXPECT_FALSE(stdfs::exists(marker));
  EXPECT_EQ(1u, calls.size());
}

// An exception thrown by the callback leaves the step, but the mark and the marker already exist.
// The transaction's destructor still rolls back and brings the depth to 0.
TEST_F(DatabaseTest, CorruptionCallbackExceptionLeavesTheStep) {
  auto db = makeDatabase(qdb::kWriteCorruptionMarker,
                         [](std::error_code ec) { throw std::runtime_error(ec.message()); });
  std::error_code ec;
  ASSERT_TRUE(db->prepareAll({kCountBlobs}, ec));
  dbtest::damagePagesAfterFirst(mFile);
  logtest::CapturedLines lines;
  {
    Transaction transaction = db->beginTransaction(false, ec);
    auto cursor = qdb::query(*db, kCountBlobs, ec);
    ASSERT_TRUE(cursor);
    EXPECT_THROW(cursor->step(ec), std::runtime_error);
  }
  EXPECT_TRUE(DatabaseTestPeer::impl(*db).mCorrupted);
  EXPECT_EQ(0u, DatabaseTestPeer::impl(*db).mTransaction);
  EXPECT_TRUE(stdfs::exists(mFile + "-corrupted.txt"));
}

TEST_F(DatabaseTest, CorruptionWithoutMarker) {
  struct Case {
    const char* name;
    std::uint32_t flags;
    bool inMemory;
  };
  // With bit 0 of the flags clear, or for an in-memory database, no marker is written, yet the
  // handle is marked, the callback runs and the warning is logged. The empty name gives the
  // warning no prefix.
  for (const Case& test :
       {Case{"flag bit 0 clear", 0, false}, Case{"in-memory database", 1, true}}) {
    SCOPED_TRACE(test.name);
    dbtest::Connection memory = dbtest::openConnection(":memory:");
    std::vector<std::error_code> calls;
    std::error_code ec;
    Database db(
        test.inMemory ? memory.get() : mConnection.get(), ec, test.flags,
        [&calls](std::error_code code) { calls.push_back(code); }, "");
    logtest::CapturedLines lines;
    // SQLITE_IOERR does not count as corruption, so no callback follows; SQLITE_NOTADB does.
    DatabaseTestPeer::impl(db).checkCorruption(SQLITE_IOERR);
    EXPECT_TRUE(calls.empty());
    DatabaseTestPeer::impl(db).checkCorruption(SQLITE_NOTADB);
    EXPECT_TRUE(DatabaseTestPeer::impl(db).mCorrupted);
    EXPECT_THAT(calls, ElementsAre(dbError(SQLITE_NOTADB)));
    EXPECT_THAT(lines.Lines(), ElementsAre("warning: database corrupted; must be fixed on "
                                           "next start-up"));
    EXPECT_FALSE(stdfs::exists(mFile + "-corrupted.txt"));
  }
}

TEST_F(DatabaseTest, MarkerThatCannotBeWrittenIsLoggedAndTheHandleStaysMarked) {
  int calls = 0;
  auto db = makeDatabase(qdb::kWriteCorruptionMarker, [&calls](std::error_code) { ++calls; });
  std::error_code ec;
  ASSERT_TRUE(db->prepareAll({kCountBlobs}, ec));
  dbtest::damagePagesAfterFirst(mFile);
  // A link into a missing folder: creating the marker through it fails,
  // whoever runs the test.
  const std::string marker = mFile + "-corrupted.txt";
  // The symbolic link makes creating the marker fail, so two error lines follow the warning, while
  // the mark and the single callback stay.
  stdfs::create_symlink(mFolder.At("missing/target"), marker);
  logtest::CapturedLines lines;
  auto cursor = qdb::query(*db, kCountBlobs, ec);
  ASSERT_TRUE(cursor);
  EXPECT_FALSE(cursor->step(ec));
  EXPECT_EQ(dbError(SQLITE_CORRUPT), ec);
  // Without a marker the damage is still known: nothing more is written.
  EXPECT_TRUE(DatabaseTestPeer::impl(*db).mCorrupted);
  EXPECT_EQ(1, calls);
  ec.clear();
  // A marked handle refuses to begin a transaction with SQLITE_CORRUPT and logs nothing more.
  qdb::Transaction transaction = db->beginTransaction(true, ec);
  EXPECT_EQ(dbError(SQLITE_CORRUPT), ec);
  // The message is the file layer's.
  EXPECT_THAT(
      lines.Lines(),
      testing::ElementsAre(
          "error: library: Database query failed: The database disk image is malformed (database "
          "disk image is malformed)",
          "warning: library: database corrupted; must be fixed on next start-up",
          // The system's reason, not a plain I/O error.
          "error: Database: failed to create database corruption marker at " + marker +
              " : No such file or directory",
          "error: library: failed to write corrupted database indicator file. Database will not "
          "be rebuilt on next start-up."));
}

TEST_F(DatabaseTest, MarkerAndDatabaseFiles) {
  const stdfs::path folder = mFolder.Root();
  // The marker path resolves "." and ".." in the text of the path and appends "-corrupted.txt".
  EXPECT_EQ("/a/c.db-corrupted.txt", qdb::corruptedMarkerPath("/a/b/../c.db").string());
  EXPECT_EQ("/a/c.db-corrupted.txt", qdb::corruptedMarkerPath("/a/./c.db").string());

  const std::string marker = mFile + "-corrupted.txt";
  // Removing a marker that is not there returns false; writing succeeds again when the marker
  // already exists.
  EXPECT_FALSE(qdb::removeCorruptedMarker(mFile));
  EXPECT_TRUE(qdb::writeCorruptedMarker(mFile));
  EXPECT_TRUE(stdfs::is_regular_file(marker));
  EXPECT_TRUE(qdb::writeCorruptedMarker(mFile));
  EXPECT_TRUE(qdb::removeCorruptedMarker(mFile));
  EXPECT_FALSE(stdfs::exists(marker));

  // Something else under the marker's name is touched, not replaced.
  stdfs::create_directory(marker);
  stdfs::last_write_time(marker, stdfs::file_time_type::clock::now() - std::chrono::hours(48));
  EXPECT_TRUE(qdb::writeCorruptedMarker(mFile));
  EXPECT_TRUE(stdfs::is_directory(marker));
  EXPECT_GT(stdfs::last_write_time(marker),
            stdfs::file_time_type::clock::now() - std::chrono::hours(1));
  stdfs::remove(marker);

  {
    logtest::CapturedLines lines;
    const std::string missing = (folder / "missing" / "x.db").string();
    // A folder that does not exist makes writing fail, while deleting reports success; neither one
    // logs.
    EXPECT_FALSE(qdb::writeCorruptedMarker(missing));
    EXPECT_TRUE(qdb::deleteDatabaseFiles(missing));
    EXPECT_THAT(lines.Lines(), IsEmpty());
  }

  // Closes the test's connection so the database and its companion files can be deleted.
  mConnection.reset();
  for (const char* suffix : {"-shm", "-wal", "-journal"})
    std::ofstream(mFile + suffix) << "x";
  EXPECT_TRUE(qdb::deleteDatabaseFiles(mFile));
  for (const char* suffix : {"", "-shm", "-wal", "-journal"})
    EXPECT_FALSE(stdfs::exists(mFile + suffix)) << suffix;
  // Nothing left to delete is no failure.
  EXPECT_TRUE(qdb::deleteDatabaseFiles(mFile));
  // A companion that cannot be deleted is.
  stdfs::create_directories(mFile + "-wal/inside");
  EXPECT_FALSE(qdb::deleteDatabaseFiles(mFile));
}

TEST_F(DatabaseTest, KeptAsideNamesSayWhyAndWhenAndSortByAge) {
  const auto when = std::chrono::system_clock::from_time_t(1797329700); // 2026-12-15 10:15 UTC
  const std::string file = "/d/files.db";
  // The name is the file, a dot, the reason, a dash and the UTC time as yyyymmddThhmmssZ, then
  // "-n" when a count is given.
  EXPECT_EQ(qdb::keptAsidePath(file, "corrupt", when).string(),
            "/d/files.db.corrupt-20261215T101500Z");
  EXPECT_EQ(qdb::keptAsidePath(file, "upgrade-failed", when, 2).string(),
            "/d/files.db.upgrade-failed-20261215T101500Z-2");

  const auto order = [&](const std::string& name) { return qdb::keptAsideOrder(file, name); };
  // The order ignores the reason, puts no count before any count, compares counts as numbers so 2
  // comes before 10, and puts a later second after all of these.
  const std::vector<std::string> newer = {
      qdb::keptAsidePath(file, "upgrade-failed", when).string(),
      qdb::keptAsidePath(file, "corrupt", when, 2).string(),
      qdb::keptAsidePath(file, "corrupt", when, 10).string(),
      qdb::keptAsidePath(file, "corrupt", when + std::chrono::seconds(1)).string()};
  for (std::size_t i = 1; i < newer.size(); ++i) {
    ASSERT_TRUE(order(newer[i - 1]) && order(newer[i])) << newer[i];
    EXPECT_LT(*order(newer[i - 1]), *order(newer[i])) << newer[i];
  }
  // Rejected: companion suffixes, another base name, an empty reason, a short date and a time
  // without its Z.
  for (const char* other :
       {"/d/files.db", "/d/files.db-wal", "/d/files.db.backup",
        "/d/files.db.corrupt-20261215T101500Z-wal", "/d/other.db.corrupt-20261215T101500Z",
        "/d/files.db.-20261215T101500Z", "/d/files.db.corrupt-2026121T101500Z",
        "/d/files.db.corrupt-20261215T1015000"})
    EXPECT_FALSE(order(other)) << other;
}

// The database moves aside with its companions; without a database only
// the stale companions go.
TEST_F(DatabaseTest, MovingADatabaseAsideTakesItsCompanions) {
  mConnection.reset();
  const std::string bytes = logtest::readFile(mFile);
  // Only -wal and -journal are created, so the move must not invent a -shm file.
  for (const char* suffix : {"-wal", "-journal"})
    std::ofstream(mFile + suffix) << suffix;
  qdb::writeCorruptedMarker(mFile);
  quorvan::filesystem::path keptAs;
  std::error_code ec;
  ASSERT_TRUE(qdb::moveDatabaseFilesAside(mFile, "corrupt", keptAs, ec)) << ec.message();
  const std::string kept = keptAs.string();
  EXPECT_TRUE(qdb::keptAsideOrder(mFile, kept));
  EXPECT_EQ(logtest::readFile(kept), bytes);
  EXPECT_EQ(logtest::readFile(kept + "-wal"), "-wal");
  EXPECT_EQ(logtest::readFile(kept + "-journal"), "-journal");
  EXPECT_FALSE(stdfs::exists(kept + "-shm"));
  for (const char* suffix : {"", "-wal", "-journal"})
    EXPECT_FALSE(stdfs::exists(mFile + suffix)) << suffix;
  // The marker is the caller's.
  EXPECT_TRUE(stdfs::exists(mFile + "-corrupted.txt"));

  // With no database left, the stale companion is deleted instead of moved, keptAs comes back
  // empty and the call still succeeds.
  std::ofstream(mFile + "-wal") << "stale";
  ASSERT_TRUE(qdb::moveDatabaseFilesAside(mFile, "corrupt", keptAs, ec));
  EXPECT_TRUE(keptAs.empty());
  EXPECT_FALSE(stdfs::exists(mFile + "-wal"));
}

// Only the file that was judged moves; another one under its name stays.
TEST_F(DatabaseTest, MovingADatabaseAsideTakesOnlyTheJudgedFile) {
  mConnection.reset();
  // The identity is taken before the swap, so the move can tell that the file under the name is no
  // longer the one judged.
  const std::optional<qdb::FileIdentity> judged = qdb::fileIdentity(mFile);
  ASSERT_TRUE(judged);
  // Another file now stands under the name.
  const std::string other = mFile + ".other";
  std::ofstream(other) << "other";
  stdfs::rename(mFile, mFile + ".judged");
  stdfs::rename(other, mFile);
  quorvan::filesystem::path keptAs;
  std::error_code ec;
  // The mismatch cancels the move with operation_canceled and leaves the other file in place.
  EXPECT_FALSE(qdb::moveDatabaseFilesAside(mFile, "corrupt", keptAs, ec, judged));
  EXPECT_EQ(ec, std::errc::operation_canceled);
  EXPECT_EQ(logtest::readFile(mFile), "other");
  EXPECT_TRUE(keptAs.empty() || !stdfs::exists(keptAs.string()));

  stdfs::rename(mFile + ".judged", mFile);
  // With the judged file back, the move succeeds and the kept file carries the recorded identity.
  ASSERT_TRUE(qdb::moveDatabaseFilesAside(mFile, "corrupt", keptAs, ec, judged)) << ec.message();
  EXPECT_EQ(qdb::fileIdentity(keptAs), judged);
  EXPECT_FALSE(stdfs::exists(mFile));
}

using DatabaseDeathTest = DatabaseTest;

TEST_F(DatabaseDeathTest, HandleNeedsAnOpenConnection) {
  std::error_code ec;
  // A null connection fails the constructor's isOpen() check and ends the process instead of
  // returning an error.
  EXPECT_DEATH(Database(nullptr, ec, 1, {}, ""), "isOpen\\(\\)");
}

} // namespace
