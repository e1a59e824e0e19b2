// Transactions that cannot commit any more, seen through both database layers
// on one connection: an inner transaction that failed, a transaction that
// SQLite ended on its own on a full disk, a connection found corrupted, and
// the bounded wait for a lock. Nothing of such a transaction may reach the
// file, and its commit must raise.

#include "ConnectionTestSupport.h"
#include "DatabaseTestSupport.h"

#include "quorvan/database/DatabaseFiles.h"
#include "quorvan/database/DatabaseTransactions.h"
#include "quorvan/database/DbSchemaReader.h"
#include "quorvan/database/SchemaFiles.h"
#include "quorvan/database/StatementCursor.h"
#include "quorvan/database/TDatabase.h"
#include "quorvan/testing/ChildProcess.h"
#include "quorvan/testing/ScopedFileSizeLimit.h"
#include "quorvan/testing/ThrownTextId.h"

#include <gmock/gmock.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using conntest::TRawConnection;
using conntest::TTestOwner;
using quorvan::database::Transaction;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;
using ::testing::StartsWith;
using Rows = std::vector<std::string>;

namespace {

constexpr char kInsertBlob[] = "INSERT INTO items (name) VALUES (randomblob(3000))";

std::uint32_t ReadBigEndian(std::fstream& stream, std::streamoff at, int bytes) {
  stream.seekg(at);
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i)
    value = value << 8 | static_cast<unsigned char>(stream.get());
  return value;
}

void WriteBigEndian(std::fstream& stream, std::streamoff at, std::uint32_t value) {
  stream.seekp(at);
  for (int shift = 24; shift >= 0; shift -= 8)
    stream.put(static_cast<char>(value >> shift & 0xff));
}

// A new file holding table "a" (300 rows over several pages), an empty table
// "b", and a full-text table "f" over the rows of "a" whose index has lost
// its segments. The free-page list names, besides its one trunk page, the
// last leaf of "a": the first page that SQLite takes from it overwrites rows
// still in use.
void CreateFileWithAFreeLeafInUse(const std::string& file) {
  for (const char* suffix : {"", "-journal", "-corrupted.txt"})
    std::filesystem::remove(file + suffix);
  std::uint32_t root = 0;
  {
    const dbtest::Connection connection = dbtest::openConnection(file);
    dbtest::exec(connection.get(),
                 "CREATE TABLE a (x); CREATE TABLE b (x); CREATE VIRTUAL TABLE f USING fts4(x);"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
                 "  INSERT INTO a SELECT printf('row %04d %040d', i, 0) FROM n;"
                 "INSERT INTO f SELECT x FROM a; INSERT INTO f(f) VALUES ('optimize');"
                 "DELETE FROM f_segments; VACUUM;"
                 "CREATE TABLE c (x); INSERT INTO c VALUES (zeroblob(3000)); DROP TABLE c");
    root = static_cast<std::uint32_t>(std::stoul(TRawConnection(file)
                                                     .Column("SELECT rootpage FROM sqlite_master "
                                                             "WHERE name = 'a'")
                                                     .at(0)));
  }
  std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
  const std::uint32_t pageSize = ReadBigEndian(stream, 16, 2);
  const std::uint32_t trunk = ReadBigEndian(stream, 32, 4);
  const std::streamoff trunkAt = std::streamoff(trunk - 1) * pageSize;
  const std::streamoff rootAt = std::streamoff(root - 1) * pageSize;
  // One free page, the dropped table's, and a root that is an interior page.
  ASSERT_EQ(ReadBigEndian(stream, 36, 4), 1u);
  ASSERT_EQ(ReadBigEndian(stream, trunkAt + 4, 4), 0u);
  ASSERT_EQ(ReadBigEndian(stream, rootAt, 1), 0x05u);
  const std::uint32_t lastLeaf = ReadBigEndian(stream, rootAt + 8, 4);
  WriteBigEndian(stream, trunkAt + 4, 1);
  WriteBigEndian(stream, trunkAt + 8, lastLeaf);
  WriteBigEndian(stream, 36, 2);
}

// The code a failing call threw, 0 when it threw none; other exceptions are
// not caught.
template <class Call> std::uint32_t CodeThrownBy(Call call) {
  return quorvan::testing::ThrownCode<IDatabase::TDatabaseException>(call);
}

class TransactionFailureTest : public conntest::TempFolderTest {
protected:
  TransactionFailureTest() : mFile(File("test.db")) {}

  TTestOwner& Open() {
    mOwner = std::make_unique<TTestOwner>(true);
    mOwner->OpenAndFlag(quorvan::filesystem::path(mFile), mOwner->Callback());
    return *mOwner;
  }
  // A new file, without a corruption marker left by an earlier case.
  TTestOwner& OpenNew() {
    mOwner.reset();
    std::filesystem::remove(mFile);
    quorvan::database::removeCorruptedMarker(quorvan::filesystem::path(mFile));
    return Open();
  }
  void Insert(const char* name) {
    mOwner->FindStatement(conntest::kInsertItem)->BindUtf8(":name", name).Exec();
  }
  Rows Names() { return TRawConnection(mFile).Column("SELECT name FROM items ORDER BY id"); }
  // The rows of \p sql as a process that shares nothing with this one reads
  // them.
  Rows RowsInAnotherProcess(const std::string& sql) {
    const std::string output = File("rows.txt");
    EXPECT_EQ(quorvan::testing::exitCodeOfChild([&] {
                std::ofstream stream(output, std::ios::trunc);
                for (const std::string& row : TRawConnection(mFile).Column(sql))
                  stream << row << '\n';
                return stream.good() ? 0 : 1;
              }),
              0);
    Rows rows;
    std::ifstream stream(output);
    for (std::string row; std::getline(stream, row);)
      rows.push_back(row);
    return rows;
  }

  std::string mFile;
  std::unique_ptr<TTestOwner> mOwner;
};

TEST_F(TransactionFailureTest, AnInnerFailureMakesEveryLaterCommitOfItsTransactionRaise) {
  struct Case {
    const char* name;
    std::function<void(TTestOwner&)> failInner;
    std::uint32_t code;
    const char* reason;
  };
  const Case cases[] = {
      {"a statement failed and its caller went on",
       [](TTestOwner& owner) {
         EXPECT_EQ(
             CodeThrownBy([&] { owner.GetDatabase()->Exec("INSERT INTO items (id) VALUES (1)"); }),
             19u);
       },
       19, "'INSERT INTO items (id) VALUES (1)' on '"},
      {"the caller gave up without a database error", [](TTestOwner&) {}, 4,
       "An inner transaction on '"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::filesystem::remove(mFile);
    TTestOwner& owner = Open();
    Insert("before");
    Transaction outer;
    owner.BeginExclusiveTransaction(outer);
    Insert("outer");
    {
      Transaction inner;
      owner.BeginExclusiveTransaction(inner);
      test.failInner(owner);
    }
    Transaction sibling;
    owner.BeginExclusiveTransaction(sibling);
    Insert("sibling");
    EXPECT_EQ(CodeThrownBy([&] { SCommitTransaction(sibling); }), test.code);
    std::error_code error;
    outer.commit(error);
    EXPECT_EQ(error.value(), static_cast<int>(test.code));
    EXPECT_THAT(outer.describe(error), StartsWith(test.reason));
    EXPECT_THAT(outer.describe(error), HasSubstr(mFile));
    EXPECT_EQ(Names(), Rows{"before"});
    // The next transaction starts clean.
    Transaction next;
    owner.BeginExclusiveTransaction(next);
    Insert("next");
    SCommitTransaction(next);
    EXPECT_EQ(Names(), (Rows{"before", "next"}));
  }
}

TEST_F(TransactionFailureTest, DatabaseExceptionsSayWhatFailedWhereAndWhy) {
  TTestOwner& owner = Open();
  Insert("first");
  const std::string file = "'" + mFile + "'";
  const std::string reason = "'INSERT INTO items (id) VALUES (1)' on " + file +
                             " failed: UNIQUE constraint failed: items.id (SQLite result 19)";
  const std::string locked = " gave up waiting for the lock on " + file;
  const std::string schemaFile = File("Schema-7.txt");
  // A call on a new connection (which has not read the schema yet) while
  // another connection holds the file locked.
  const auto behindALock = [this](std::function<void(TDatabase&)> call) {
    return [this, call] {
      const dbtest::Connection connection = dbtest::openConnection(mFile);
      const TRefPtr<TDatabase> database = TDatabase::SCreateConnection(TSqliteApi::SCreate());
      database->SetBusyTimeout(50);
      database->AttachConnection(connection.get());
      TRawConnection writer(mFile);
      ASSERT_EQ(writer.Exec("BEGIN EXCLUSIVE"), SQLITE_OK);
      call(*database);
    };
  };
  struct Case {
    std::function<void()> fail;
    std::uint32_t code; // of a database exception; 0 for another TException
    std::string text;
  };
  const Case cases[] = {
      {[&] { owner.GetDatabase()->Exec("INSERT INTO items (id) VALUES (1)"); }, 19, reason},
      {[&] { owner.GetDatabase()->Prepare("INSERT INTO items (id) VALUES (1)")->Exec(); }, 19,
       reason},
      {[&] {
         Transaction outer;
         owner.BeginExclusiveTransaction(outer);
         {
           Transaction inner;
           owner.BeginExclusiveTransaction(inner);
           EXPECT_EQ(CodeThrownBy(
                         [&] { owner.GetDatabase()->Exec("INSERT INTO items (id) VALUES (1)"); }),
                     19u);
         }
         SCommitTransaction(outer);
       },
       19, reason},
      {[&] {
         TRefPtr<TDbStatement> select = owner.GetDatabase()->Prepare("SELECT id FROM items");
         ASSERT_TRUE(select->Step());
         select->CheckColumnCount(2);
       },
       0, "'SELECT id FROM items' on " + file + " gives 1 column, 2 expected"},
      {behindALock([](TDatabase& database) { database.ReadSchema(); }), 0,
       "Database error: 'SELECT type,name,tbl_name,sql FROM sqlite_master WHERE type I...'" +
           locked},
      {behindALock([](TDatabase& database) { NDbSchema::ReadIndex(database, "items", ""); }), 0,
       "Database error: 'PRAGMA index_info(\"items\")'" + locked},
      {[&] {
         TTestOwner closed(true);
         NDbSchema::SWriteSchemaFile(closed, quorvan::filesystem::path(schemaFile));
       },
       0, "Database error: '" + schemaFile + "': Database is not open"},
      {[&] {
         TTestOwner closed(true);
         closed.OpenAndFlag(quorvan::filesystem::path(File("closed.db")), closed.Callback());
         closed.mHandle.reset();
         closed.GetDatabase()->Close();
         closed.GetStatementRegistry().Prepare("SELECT 1");
       },
       1, "'SELECT 1' on '" + File("closed.db") + "' failed: Database is not open"},
      // Last: the owner stays marked corrupted.
      {[&] {
         owner.MarkDatabaseCorrupted();
         owner.GetDatabase()->Exec("INSERT INTO nowhere VALUES (1)");
       },
       11,
       "'INSERT INTO nowhere VALUES (1)' on " + file +
           " failed: no such table: nowhere (SQLite result 1)"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.text);
    try {
      test.fail();
      ADD_FAILURE() << "no exception";
    } catch (const TException& exception) {
      const auto* database = dynamic_cast<const IDatabase::TDatabaseException*>(&exception);
      EXPECT_EQ(database ? database->GetCode() : 0u, test.code);
      EXPECT_THAT(exception.GetMessageUtf8(), HasSubstr(test.text));
    }
  }
}

// A statement whose handle is gone and a closed connection read no gone
// connection: every call that would run or read one raises that the
// database is not open, naming the statement and the file.
TEST_F(TransactionFailureTest,
       EveryCallOfAGoneStatementOrClosedConnectionSaysTheDatabaseIsNotOpen) {
  struct State {
    const char* name;
    bool inMemory;
    std::function<void(TRefPtr<TDatabase>&, TDbStatement& commit, TDbStatement& select)> leave;
  };
  const State states[] = {
      {"finalized", true,
       [](TRefPtr<TDatabase>&, TDbStatement& commit, TDbStatement& select) {
         commit.Finalize();
         select.Finalize();
       }},
      {"closed", true, [](TRefPtr<TDatabase>& database, auto&, auto&) { database->Close(); }},
      {"closed in a transaction", false,
       [](TRefPtr<TDatabase>& database, auto&, auto&) {
         database->Exec("BEGIN; INSERT INTO t VALUES (2)");
         database->Close();
       }},
      {"marked and closed", false,
       [](TRefPtr<TDatabase>& database, auto&, auto&) {
         database->Exec("BEGIN");
         database->MarkCorrupted();
         database->Close();
       }},
      {"destroyed", false, [](TRefPtr<TDatabase>& database, auto&, auto&) { database = nullptr; }},
  };
  using StatementCall = std::function<void(TDbStatement&)>;
  const std::pair<const char*, StatementCall> statementCalls[] = {
      {"Step", [](TDbStatement& s) { s.Step(); }},
      {"Exec", [](TDbStatement& s) { s.Exec(); }},
      {"BindInt", [](TDbStatement& s) { s.BindInt(":x", 1); }},
      {"GetInt",
       [](TDbStatement& s) {
         std::int32_t value = 0;
         s.GetInt(0, value);
       }},
      {"CheckColumnCount", [](TDbStatement& s) { s.CheckColumnCount(1); }},
  };
  using ConnectionCall = std::function<void(TDatabase&)>;
  const std::string copy = File("copy.db");
  TSqlFunctionCallback callback;
  const std::pair<const char*, ConnectionCall> connectionCalls[] = {
      {"'SELECT x FROM t'", [](TDatabase& d) { d.Exec("SELECT x FROM t"); }},
      {"'COMMIT'", [](TDatabase& d) { d.Exec("COMMIT"); }},
      {"'INSERT INTO t VALUES (3)'", [](TDatabase& d) { d.ExecText("INSERT INTO t VALUES (3)"); }},
      {"LastInsertRowId", [](TDatabase& d) { d.LastInsertRowId(); }},
      {"Changes", [](TDatabase& d) { d.Changes(); }},
      {"Backup", [&](TDatabase& d) { d.Backup(quorvan::filesystem::path(copy), 1); }},
      {"CreateFunction", [&](TDatabase& d) { d.CreateFunction(TString("f"), &callback); }},
      {"RegisterFtsTokenizer", [](TDatabase& d) { d.RegisterFtsTokenizer(TString("t"), nullptr); }},
      {"RegisterLibrarySqlFunctions", [](TDatabase& d) { d.RegisterLibrarySqlFunctions(); }},
  };
  const auto expectNotOpen = [](const std::string& what, const std::function<void()>& call) {
    SCOPED_TRACE(what);
    try {
      call();
      ADD_FAILURE() << "no exception";
    } catch (const IDatabase::TDatabaseException& exception) {
      EXPECT_EQ(exception.GetCode(), 1u);
      EXPECT_THAT(exception.GetMessageUtf8(), HasSubstr(what + " failed: Database is not open"));
    }
  };
  for (const State& state : states) {
    SCOPED_TRACE(state.name);
    const std::string file = File(std::string(state.name) + ".db");
    TRefPtr<TDatabase> database = TDatabase::SCreateConnection(TSqliteApi::SCreate());
    database->SetBusyTimeout(100);
    if (state.inMemory)
      database->SetInMemory();
    else
      database->SetPath(quorvan::filesystem::path(file));
    database->Open();
    database->Exec("CREATE TABLE t (x); INSERT INTO t VALUES (1)");
    const TRefPtr<TDbStatement> commit = database->Prepare("COMMIT");
    const TRefPtr<TDbStatement> select = database->Prepare("SELECT x FROM t WHERE x >= :x");
    state.leave(database, *commit, *select);
    const std::string where = state.inMemory ? "the in-memory database" : "'" + file + "'";
    for (const auto& call : statementCalls) {
      SCOPED_TRACE(call.first);
      expectNotOpen("'COMMIT' on " + where, [&] { call.second(*commit); });
      expectNotOpen("'SELECT x FROM t WHERE x >= :x' on " + where, [&] { call.second(*select); });
    }
    if (database && !database->IsOpen()) {
      for (const auto& call : connectionCalls)
        expectNotOpen(std::string(call.first) + " on " + where, [&] { call.second(*database); });
      logtest::CapturedLines lines;
      EXPECT_FALSE(database->Prepare("SELECT x FROM t"));
      EXPECT_THAT(lines.Lines(),
                  ElementsAre("error: Index: Failed [0x000c]: 'SELECT x FROM t' on " + where +
                              " failed: Database is not open"));
    }
    EXPECT_FALSE(conntest::Exists(copy));
    if (!state.inMemory) {
      EXPECT_EQ(TRawConnection(file).Column("SELECT x FROM t"), Rows{"1"});
    }
  }
}

// SQLite rolls a transaction back by itself when a write fails with an I/O
// error; the handle must not let the statements after it commit one by one.
TEST_F(TransactionFailureTest, ATransactionSqliteEndedFailsOnBothLayersUntilItsOutermostEnd) {
  Open();
  Insert("before");
  mOwner.reset();
  const int code = quorvan::testing::exitCodeOfChild([this] {
    TTestOwner& owner = Open();
    // A small cache spills to the file while the transaction still runs.
    owner.GetDatabase()->Exec("PRAGMA cache_size = 4");
    std::uintmax_t size = 0;
    for (const char* suffix : {"", "-journal"})
      if (std::filesystem::exists(mFile + suffix))
        size = std::max(size, std::filesystem::file_size(mFile + suffix));
    std::optional<quorvan::testing::ScopedFileSizeLimit> full(std::in_place, size);
    int failures = 0;
    Transaction outer;
    owner.BeginExclusiveTransaction(outer);
    Transaction inner;
    owner.BeginExclusiveTransaction(inner);
    std::uint32_t first = 0;
    for (int row = 0; row < 200 && first == 0; ++row)
      first = CodeThrownBy([&] { owner.GetDatabase()->Exec(kInsertBlob); });
    failures |= first == 10 || first == 13 ? 0 : 1;
    full.reset();
    // Each later statement fails with that first error, on either layer.
    failures |= CodeThrownBy([&] { Insert("after the failure"); }) == first ? 0 : 2;
    failures |= CodeThrownBy([&] {
                  owner.GetDatabase()->Exec("INSERT INTO items (name) VALUES ('x')");
                }) == first
                    ? 0
                    : 4;
    std::error_code error;
    owner.mHandle->prepareAll({"INSERT INTO items (name) VALUES ('y')"}, error);
    quorvan::database::query(*owner.mHandle, "INSERT INTO items (name) VALUES ('y')", error)
        ->step(error);
    failures |= error.value() == static_cast<int>(first) ? 0 : 8;
    failures |= CodeThrownBy([&] { SCommitTransaction(inner); }) == first ? 0 : 16;
    failures |= CodeThrownBy([&] { SCommitTransaction(outer); }) == first ? 0 : 32;
    failures |= owner.mHandle->inTransaction() ? 64 : 0;
    Transaction next;
    owner.BeginExclusiveTransaction(next);
    Insert("next");
    SCommitTransaction(next);
    return failures;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Names(), (Rows{"before", "next"}));
  EXPECT_EQ(TRawConnection(mFile).Column("PRAGMA integrity_check"), Rows{"ok"});
}

// As when a read met a damaged page: writes and commits must raise, reads
// may answer nothing, and however the transaction ends its lock goes with it.
TEST_F(TransactionFailureTest, ACorruptedConnectionRaisesOnEveryWriteAndCommit) {
  struct Case {
    const char* name;
    std::function<void(TTestOwner&, Transaction&)> end;
  };
  const Case cases[] = {
      {"raised commit",
       [](TTestOwner&, Transaction& transaction) {
         EXPECT_EQ(CodeThrownBy([&] { SCommitTransaction(transaction); }), 11u);
       }},
      {"inner and outer commit",
       [](TTestOwner& owner, Transaction& transaction) {
         Transaction inner;
         owner.BeginExclusiveTransaction(inner);
         EXPECT_EQ(CodeThrownBy([&] { SCommitTransaction(inner); }), 11u);
         EXPECT_TRUE(owner.mHandle->inTransaction());
         EXPECT_EQ(CodeThrownBy([&] { SCommitTransaction(transaction); }), 11u);
       }},
      {"dropped", [](TTestOwner&, Transaction& transaction) { transaction = Transaction(); }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    TTestOwner& owner = OpenNew();
    Insert("before");
    Transaction transaction;
    owner.BeginExclusiveTransaction(transaction);
    owner.MarkDatabaseCorrupted();
    TDbStatement* select = owner.FindStatement(conntest::kSelectItems);
    EXPECT_FALSE(select->BindInt(":id", 1).Step());
    EXPECT_NO_THROW(owner.GetDatabase()->Exec("SELECT count(*) FROM items"));
    EXPECT_EQ(CodeThrownBy([&] { Insert("lost"); }), 11u);
    try {
      owner.GetDatabase()->Exec("INSERT INTO items (name) VALUES ('x')");
      ADD_FAILURE() << "no exception";
    } catch (const IDatabase::TDatabaseException& exception) {
      EXPECT_EQ(exception.GetCode(), 11u);
      EXPECT_THAT(exception.GetMessageUtf8(),
                  HasSubstr("'" + mFile +
                            "': The database file is damaged; it will be rebuilt at the next "
                            "start."));
    }
    test.end(owner, transaction);
    EXPECT_FALSE(owner.mHandle->inTransaction());
    EXPECT_EQ(sqlite3_get_autocommit(owner.GetDatabase()->GetConnection()), 1);
    EXPECT_EQ(TRawConnection(mFile).Exec("BEGIN EXCLUSIVE; ROLLBACK"), SQLITE_OK);
    // The connection layer's own transaction control is not refused either.
    EXPECT_NO_THROW(owner.GetDatabase()->Exec("BEGIN IMMEDIATE"));
    EXPECT_EQ(sqlite3_get_autocommit(owner.GetDatabase()->GetConnection()), 0);
    EXPECT_NO_THROW(owner.GetDatabase()->Exec("/*end*/ ROLLBACK"));
    EXPECT_EQ(sqlite3_get_autocommit(owner.GetDatabase()->GetConnection()), 1);
    mOwner.reset();
    EXPECT_EQ(Names(), Rows{"before"});
  }
}

// On a corrupted connection each statement of a text is judged on its own:
// transaction control runs but a commit (COMMIT, END, the outermost RELEASE)
// rolls back and raises, reads answer nothing, and the first write (or a
// statement that does not compile, or transaction control that fails) raises
// and ends the text, with the transaction the text began. One its caller
// began stays for the caller.
TEST_F(TransactionFailureTest, OnACorruptedConnectionEveryStatementOfATextIsJudgedOnItsOwn) {
  struct Case {
    const char* before; // run before the connection is found corrupted
    const char* text;
    bool prepared; // through a prepared statement instead of Exec
    std::uint32_t code;
    const char* end; // the caller's end of a transaction left open
  };
  const Case cases[] = {
      {"", "BEGIN; INSERT INTO items (name) VALUES ('x'); COMMIT", false, 11, nullptr},
      {"", "BEGIN IMMEDIATE; INSERT INTO items (name) VALUES ('x'); END", false, 11, nullptr},
      {"", "/* c */ begin; insert into items (name) values ('x'); commit", false, 11, nullptr},
      {"BEGIN", "COMMIT; INSERT INTO items (name) VALUES ('x')", false, 11, nullptr},
      {"BEGIN", "SELECT 1; INSERT INTO items (name) VALUES ('x')", false, 11, "ROLLBACK"},
      {"BEGIN", "COMMIT; BEGIN; INSERT INTO items (name) VALUES ('x')", false, 11, nullptr},
      {"SAVEPOINT s", "RELEASE s; INSERT INTO items (name) VALUES ('x')", false, 11, nullptr},
      {"SAVEPOINT s", "RELEASE s", false, 11, nullptr},
      {"SAVEPOINT s", "RELEASE s", true, 11, nullptr},
      {"SAVEPOINT s; SAVEPOINT t", "RELEASE t", false, 0, "ROLLBACK"},
      {"", "SAVEPOINT s", true, 0, "ROLLBACK"},
      {"BEGIN", "-- c\nSELECT count(*) FROM items; ;END", false, 11, nullptr},
      {"BEGIN", "COMMIT", true, 11, nullptr},
      {"BEGIN", "END TRANSACTION", true, 11, nullptr},
      {"", "BEGIN; INSERT INTO nowhere VALUES (1); COMMIT", false, 11, nullptr},
      // Transaction control that fails ends the transaction its text began.
      {"", "BEGIN EXCLUSIVE; RELEASE nosuch; INSERT INTO items (name) VALUES ('x')", false, 1,
       nullptr},
      {"", "BEGIN IMMEDIATE; ROLLBACK TO nosuch; INSERT INTO items (name) VALUES ('x')", false, 1,
       nullptr},
      {"", "BEGIN EXCLUSIVE; BEGIN; INSERT INTO items (name) VALUES ('x')", false, 1, nullptr},
      {"BEGIN", "BEGIN; INSERT INTO items (name) VALUES ('x')", false, 1, "ROLLBACK"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.text);
    IDatabase& database = *OpenNew().GetDatabase();
    Insert("before");
    database.Exec(test.before);
    mOwner->MarkDatabaseCorrupted();
    EXPECT_EQ(CodeThrownBy([&] {
                if (test.prepared)
                  database.Prepare(test.text)->Exec();
                else
                  database.Exec(test.text);
              }),
              test.code);
    sqlite3* connection = database.GetConnection();
    if (test.end) {
      EXPECT_EQ(sqlite3_get_autocommit(connection), 0);
      EXPECT_NO_THROW(database.Exec(test.end));
    }
    EXPECT_EQ(sqlite3_get_autocommit(connection), 1);
    EXPECT_EQ(TRawConnection(mFile).Exec("BEGIN EXCLUSIVE; ROLLBACK"), SQLITE_OK);
    EXPECT_EQ(Names(), Rows{"before"});
  }

  // The handle of the newer layer runs none of its callers' statements, not
  // even one it prepared before.
  TTestOwner& owner = OpenNew();
  constexpr char kInsertX[] = "INSERT INTO items (name) VALUES ('x')";
  std::error_code error;
  ASSERT_TRUE(owner.mHandle->prepareAll({kInsertX}, error));
  owner.MarkDatabaseCorrupted();
  EXPECT_FALSE(quorvan::database::query(*owner.mHandle, kInsertX, error)->step(error));
  EXPECT_EQ(error.value(), SQLITE_CORRUPT);
  EXPECT_EQ(Names(), Rows{});
}

// A commit on a connection found corrupted must not reach the file however
// the transaction ends, and SQLite's own refusal cannot be counted on: a
// damage that the full-text module finds leaves SQLite ready to commit. The
// transaction overwrites rows of "a" that the file's free-page list wrongly
// offers; another process must find them all afterwards.
TEST_F(TransactionFailureTest, ACommitAfterCorruptionRollsBackWhateverEndsTheTransaction) {
  struct Case {
    const char* begin;
    const char* end;
    bool prepared; // the end through a statement prepared before the damage
  };
  const Case cases[] = {
      {"BEGIN", "COMMIT", false},          {"BEGIN IMMEDIATE", "END", false},
      {"SAVEPOINT s", "RELEASE s", false}, {"BEGIN", "COMMIT", true},
      {"BEGIN", "END TRANSACTION", true},  {"SAVEPOINT s", "RELEASE s", true},
  };
  const Rows allRowsOfA{"300|row 0300"};
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.begin) + " ... " + test.end);
    CreateFileWithAFreeLeafInUse(mFile);
    const Rows integrity = TRawConnection(mFile).Column("PRAGMA integrity_check");
    TRefPtr<TDatabase> database = TDatabase::SCreateConnection(TSqliteApi::SCreate());
    database->SetPath(quorvan::filesystem::path(mFile));
    database->SetBusyTimeout(100);
    database->Open();
    const TRefPtr<TDbStatement> end = database->Prepare(test.end);
    database->Exec(
        (test.begin + std::string("; INSERT INTO b VALUES (randomblob(10000))")).c_str());
    EXPECT_EQ(CodeThrownBy([&] { database->Exec("SELECT count(*) FROM f WHERE f MATCH 'row'"); }),
              11u);
    ASSERT_TRUE(database->IsCorrupted());
    EXPECT_EQ(CodeThrownBy([&] {
                if (test.prepared)
                  end->Exec();
                else
                  database->Exec(test.end);
              }),
              11u);
    EXPECT_EQ(sqlite3_get_autocommit(database->GetConnection()), 1);
    database->Close();
    EXPECT_EQ(RowsInAnotherProcess("SELECT count(*), substr(max(x), 1, 8) FROM a"), allRowsOfA);
    EXPECT_EQ(RowsInAnotherProcess("PRAGMA integrity_check"), integrity);
    EXPECT_EQ(RowsInAnotherProcess("SELECT count(*) FROM b"), Rows{"0"});
  }
}

// Nothing else writes to a file found corrupted either, not even when its
// corruption marker cannot be written.
TEST_F(TransactionFailureTest, ACorruptedConnectionChangesNoFile) {
  const std::string backup = File("backup.db");
  std::optional<Transaction> transaction;
  struct Case {
    const char* name;
    std::function<void(TTestOwner&)> before; // the mark
    std::function<void(TTestOwner&)> write;  // must raise 11
    std::string file;                        // keeps its bytes
  };
  const Case cases[] = {
      {"a marker that cannot be written",
       [&](TTestOwner& owner) {
         // A link into a missing folder: creating the marker through it
         // fails, whoever runs the test.
         std::filesystem::create_symlink(File("missing/target"), mFile + "-corrupted.txt");
         transaction.emplace();
         owner.BeginExclusiveTransaction(*transaction);
         Insert("lost");
       },
       [&](TTestOwner&) {
         EXPECT_EQ(CodeThrownBy([&] { Insert("after the mark"); }), 11u);
         SCommitTransaction(*transaction);
       },
       mFile},
      {"journal mode", [](TTestOwner&) {},
       [](TTestOwner& owner) { owner.GetDatabase()->SetJournalMode(2); }, mFile},
      {"backup",
       [&](TTestOwner& owner) {
         owner.GetDatabase()->Backup(quorvan::filesystem::path(backup), -1);
         Insert("after the backup");
       },
       [&](TTestOwner& owner) {
         owner.GetDatabase()->Backup(quorvan::filesystem::path(backup), -1);
       },
       backup},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    TTestOwner& owner = OpenNew();
    Insert("before");
    test.before(owner);
    const std::string bytes = conntest::ReadBytes(test.file);
    owner.MarkDatabaseCorrupted();
    EXPECT_TRUE(owner.GetDatabase()->IsCorrupted());
    EXPECT_EQ(CodeThrownBy([&] { test.write(owner); }), 11u);
    transaction.reset();
    mOwner.reset();
    EXPECT_EQ(conntest::ReadBytes(test.file), bytes);
    EXPECT_FALSE(conntest::Exists(backup + ".backup"));
    std::filesystem::remove(mFile + "-corrupted.txt");
  }
}

// An unfinished read on an older snapshot of a WAL database: SQLite answers
// the exclusive begin busy at once, without waiting in its busy handler.
TEST_F(TransactionFailureTest, AnExclusiveBeginBehindAnUnfinishedReadGivesUpOnceWithOneLine) {
  dbtest::Connection connection = dbtest::openConnection(mFile);
  dbtest::exec(connection.get(), "PRAGMA journal_mode = WAL; CREATE TABLE t (x);"
                                 "INSERT INTO t VALUES (1), (2)");
  sqlite3_busy_timeout(connection.get(), 50);
  std::error_code error;
  quorvan::database::Database db(connection.get(), error, 0, {}, "library");
  ASSERT_FALSE(error);
  sqlite3_stmt* read = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(connection.get(), "SELECT x FROM t", -1, &read, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(read), SQLITE_ROW);
  EXPECT_EQ(TRawConnection(mFile).Exec("INSERT INTO t VALUES (3)"), SQLITE_OK);

  logtest::CapturedLines lines;
  Transaction transaction = db.beginTransaction(true, error);
  EXPECT_FALSE(transaction.isActive());
  EXPECT_EQ(error.value(), SQLITE_BUSY);
  ASSERT_THAT(lines.Lines(), SizeIs(1));
  EXPECT_THAT(lines.Lines()[0],
              StartsWith("error: library: BEGIN EXCLUSIVE gave up waiting for the lock on '" +
                         mFile + "' after "));
  EXPECT_EQ("error: library: " + transaction.describe(error), lines.Lines()[0]);

  sqlite3_finalize(read);
  transaction = db.beginTransaction(true, error);
  EXPECT_TRUE(transaction.isActive());
  EXPECT_FALSE(error);
}

TEST_F(TransactionFailureTest, APrepareBehindAnotherConnectionsLockGivesUpOnceWithOneLine) {
  dbtest::Connection connection = dbtest::openConnection(mFile);
  dbtest::exec(connection.get(), "CREATE TABLE t (x)");
  connection.reset();
  connection = dbtest::openConnection(mFile);
  TRefPtr<TDatabase> database = TDatabase::SCreateConnection(TSqliteApi::SCreate());
  database->SetBusyTimeout(50);
  database->AttachConnection(connection.get());
  TRawConnection writer(mFile);
  ASSERT_EQ(writer.Exec("BEGIN EXCLUSIVE; INSERT INTO t VALUES (1)"), SQLITE_OK);

  logtest::CapturedLines lines;
  EXPECT_FALSE(database->Prepare("SELECT x FROM t"));
  ASSERT_THAT(lines.Lines(), SizeIs(1));
  EXPECT_THAT(
      lines.Lines()[0],
      StartsWith(
          "error: Index: Failed [0x000c]: 'SELECT x FROM t' gave up waiting for the lock on '" +
          mFile + "' after "));

  ASSERT_EQ(writer.Exec("COMMIT"), SQLITE_OK);
  EXPECT_TRUE(database->Prepare("SELECT x FROM t"));
  database->Close();
  connection.release();
}

// A statement registered for its first use meets another connection's lock:
// the failure carries SQLite's code, the statement and the file, so that the
// open can tell a busy file from a damaged one.
TEST_F(TransactionFailureTest, ARegisteredStatementThatCannotPrepareCarriesSqlitesCode) {
  dbtest::Connection connection = dbtest::openConnection(mFile);
  dbtest::exec(connection.get(), "CREATE TABLE t (x)");
  connection.reset();
  struct Case {
    const char* sql;
    bool locked;
    std::uint32_t code;
    const char* reason;
  };
  const Case cases[] = {
      {"SELECT x FROM t", true, 5, "'SELECT x FROM t' gave up waiting for the lock on '"},
      {"SELECT y FROM t", false, 1, "'SELECT y FROM t' on '"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.sql);
    // A new connection reads the schema at its first prepare.
    connection = dbtest::openConnection(mFile);
    TTestOwner owner(true);
    owner.CreateConnection(quorvan::filesystem::path(mFile));
    owner.GetDatabase()->AttachConnection(connection.get());
    TRawConnection writer(mFile);
    if (test.locked) {
      ASSERT_EQ(writer.Exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    }
    try {
      owner.GetStatementRegistry().Prepare(test.sql);
      ADD_FAILURE() << "no exception";
    } catch (const IDatabase::TDatabaseException& exception) {
      EXPECT_EQ(exception.GetCode(), test.code);
      EXPECT_THAT(exception.GetMessageUtf8(), HasSubstr(test.reason + mFile + "'"));
    }
    if (test.locked)
      writer.Exec("ROLLBACK");
    owner.Close();
    connection.release();
  }
}

} // namespace
