// Prepared statements, parameter binding, cursors, the queries over the
// statement cache and splitting at "|".

#include "DatabaseTestSupport.h"

#include "quorvan/database/DatabaseErrorCategory.h"
#include "quorvan/database/PreparedStatement.h"
#include "quorvan/database/StatementCursor.h"
#include "quorvan/testing/LogTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace qdb = quorvan::database;
using qdb::Database;
using qdb::DatabaseTestPeer;
using qdb::Parameter;
using qdb::ParameterValue;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// The query helpers look up the prepared statement by its SQL text, and SetUpTestSuite prepares
// these seven texts once. A query with any other text has no cached statement (see FatalChecks).
// kTypeAndQuote names :v twice, so a single bind sets both uses.
constexpr const char* kTypeAndQuote = "SELECT typeof(:v), quote(:v)";
constexpr const char* kTwoParameters = "SELECT :a, :b";
constexpr const char* kInsert = "INSERT INTO t(x) VALUES (:x)";
constexpr const char* kSelectAll = "SELECT x FROM t ORDER BY x";
constexpr const char* kThreeColumns = "SELECT 7, 1099511627776, NULL";
constexpr const char* kTextWithNul = "SELECT 'a' || char(0) || 'b'";
// Counts up to a million rows, so a cursor on it is still stepping when StepResults calls
// sqlite3_interrupt.
constexpr const char* kManyRows = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                  "WHERE i < 1000000) SELECT i FROM n";

// Wraps a raw SQLite result code in the library's error category. Comparisons with the
// std::error_code filled by queries then match on both value and category.
std::error_code dbError(int value) {
  return qdb::makeErrorCode(value);
}

// One in-memory database for the suite; each test leaves it as it found it.
class PreparedStatementTest : public testing::Test {
protected:
  // The UNIQUE column makes a second insert of the same value fail with SQLITE_CONSTRAINT, which
  // StepResults relies on. "lib" is the prefix that the expected log lines carry ("error: lib:
  // ..."). An ASSERT here only returns from this function.
  static void SetUpTestSuite() {
    sConnection = dbtest::openConnection(":memory:").release();
    dbtest::exec(sConnection, "CREATE TABLE t(x INTEGER UNIQUE)");
    std::error_code ec;
    sDatabase = new Database(sConnection, ec, 1, {}, "lib");
    ASSERT_FALSE(ec);
    ASSERT_TRUE(sDatabase->prepareAll({kTypeAndQuote, kTwoParameters, kInsert, kSelectAll,
                                       kThreeColumns, kTextWithNul, kManyRows},
                                      ec));
  }
  // The Database holds statements prepared on the connection, so it is deleted before the
  // connection. sqlite3_close_v2 defers the real close until any remaining statements are
  // finalized.
  static void TearDownTestSuite() {
    delete sDatabase;
    sqlite3_close_v2(sConnection);
  }
  // Clears the corruption flag that StepResults sets and empties t. Every test then starts with no
  // rows and an unmarked handle, whatever order the tests run in.
  void TearDown() override {
    DatabaseTestPeer::impl(*sDatabase).mCorrupted = false;
    dbtest::exec(sConnection, "DELETE FROM t");
  }

  // typeof and quote of the value bound as :v.
  static std::pair<std::string, std::string> roundTrip(ParameterValue value) {
    std::error_code ec;
    auto cursor = qdb::query(*sDatabase, kTypeAndQuote, ec, Parameter{":v", value});
    EXPECT_TRUE(cursor) << ec.message();
    if (!cursor)
      return {};
    EXPECT_TRUE(cursor->step(ec));
    std::pair<std::string, std::string> result;
    // readText advances the cursor's column after each read. The first call gets typeof and the
    // second gets quote.
    cursor->readText(&result.first);
    cursor->readText(&result.second);
    return result;
  }

  static sqlite3* sConnection;
  static Database* sDatabase;
};

sqlite3* PreparedStatementTest::sConnection = nullptr;
Database* PreparedStatementTest::sDatabase = nullptr;

// Each ParameterValue alternative is bound as :v and checked against SQLite's own typeof and
// quote. A bool binds as integer 0 or 1. 1 << 40 = 1099511627776 shows a 64-bit value is not
// narrowed. The 3-byte "a\0b" is expected to quote only as 'a'. UTF-16 input comes back as its
// UTF-8 bytes. An empty view still has a type: '' for text and X'' for a blob.
TEST_F(PreparedStatementTest, BindsEachAlternative) {
  const unsigned char bytes[] = {1, 2, 0xFF};
  struct Case {
    ParameterValue value;
    const char* type;
    const char* quoted;
  };
  const Case cases[] = {
      {ParameterValue(nullptr), "null", "NULL"},
      {ParameterValue(true), "integer", "1"},
      {ParameterValue(false), "integer", "0"},
      {ParameterValue(std::int32_t{-5}), "integer", "-5"},
      {ParameterValue(std::int64_t{1} << 40), "integer", "1099511627776"},
      {ParameterValue(1.5), "real", "1.5"},
      {ParameterValue(std::string_view("h\xC3\xA9llo")), "text", "'h\xC3\xA9llo'"},
      {ParameterValue(std::string_view("a\0b", 3)), "text", "'a'"},
      {ParameterValue(std::string_view()), "text", "''"},
      {ParameterValue(std::u16string_view(u"w\u00F6rld")), "text", "'w\xC3\xB6rld'"},
      {ParameterValue(std::u16string_view()), "text", "''"},
      {ParameterValue(qdb::BlobView(bytes, 3)), "blob", "X'0102FF'"},
      {ParameterValue(qdb::BlobView(bytes, 0)), "blob", "X''"},
  };
  for (const Case& test : cases) {
    // Labels a failure with the expected quoted form, which differs across all the cases.
    SCOPED_TRACE(test.quoted);
    EXPECT_EQ(std::make_pair(std::string(test.type), std::string(test.quoted)),
              roundTrip(test.value));
  }
}

// The string is overwritten after the bind, yet the statement still yields 'first', so bind keeps
// its own copy of the text. Binding a BlobView leaves the parameter's view empty (nullptr, size
// 0).
TEST_F(PreparedStatementTest, BindCopiesTextsAndEmptiesBlobViews) {
  std::error_code ec;
  // Takes the cached statement directly instead of going through query, so the bind and the cursor
  // can be driven separately.
  std::shared_ptr<qdb::PreparedStatement> statement =
      qdb::findCachedStatement(sDatabase->statementCache(), kTypeAndQuote);
  std::string text = "first";
  Parameter parameter{":v", std::string_view(text)};
  statement->bind(parameter, ec);
  EXPECT_FALSE(ec);
  text = "XXXXX";
  const unsigned char bytes[] = {7};
  Parameter blob{":v", qdb::BlobView(bytes, 1)};
  {
    // The cursor lives in a block so it is destroyed before the blob bind below. Destroying it
    // resets the statement (see DestroyedCursorResetsItsStatement).
    qdb::StatementCursor cursor(statement->dbImpl(), statement->sqlStatement());
    ASSERT_TRUE(cursor.step(ec));
    std::string quoted;
    cursor.readText(&quoted);
    // The second read overwrites the first, so quoted holds the quote column.
    cursor.readText(&quoted);
    EXPECT_EQ("'first'", quoted);
  }
  statement->bind(blob, ec);
  EXPECT_FALSE(ec);
  const qdb::BlobView& view = quorvan::estd::get<qdb::BlobView>(blob.value);
  EXPECT_EQ(nullptr, view.data());
  EXPECT_EQ(0u, view.size());
}

TEST_F(PreparedStatementTest, FailedBindsStopTheQuery) {
  logtest::CapturedLines lines;
  std::error_code ec;
  // A first run leaves :a bound to 1.
  {
    // Destroying this cursor resets the statement, but a reset in SQLite keeps the bindings. :a
    // therefore stays bound to 1 for the next run.
    auto cursor = qdb::query(*sDatabase, kTwoParameters, ec, {":a", std::int32_t{1}},
                             {":b", std::int32_t{2}});
    ASSERT_TRUE(cursor);
  }
  // The first bind fails, the second would succeed: no cursor, so the
  // statement never runs with the stale :a.
  auto cursor = qdb::query(*sDatabase, kTwoParameters, ec, {":nope", std::int32_t{3}},
                           {":b", std::int32_t{4}});
  // Any failed bind means no cursor, even when later binds would succeed.
  EXPECT_FALSE(cursor);
  EXPECT_EQ(dbError(SQLITE_RANGE), ec);
  // The second bind fails.
  cursor = qdb::query(*sDatabase, kTwoParameters, ec, {":a", std::int32_t{3}},
                      {nullptr, std::int32_t{4}});
  EXPECT_FALSE(cursor);
  EXPECT_EQ(dbError(SQLITE_RANGE), ec);
  // Each failed bind is logged once, with the parameter name ("(null)" for a null name), SQLite's
  // message and the query text.
  EXPECT_THAT(lines.Lines(), ElementsAre("error: lib: Binding parameter ':nope' failed: 2nd "
                                         "parameter to sqlite3_bind out of range (column index out "
                                         "of range) [Query: SELECT :a, :b]",
                                         "error: lib: Binding parameter '(null)' failed: 2nd "
                                         "parameter to sqlite3_bind out of range (column index out "
                                         "of range) [Query: SELECT :a, :b]"));

  // Without parameters a cursor comes only for a clear code.
  ec = dbError(SQLITE_ERROR);
  // With no parameters nothing clears ec. A preset error therefore suppresses the cursor and is
  // left unchanged.
  EXPECT_FALSE(qdb::query(*sDatabase, kThreeColumns, ec));
  EXPECT_EQ(dbError(SQLITE_ERROR), ec);
  // A bind clears an earlier error.
  auto clean = qdb::query(*sDatabase, kTypeAndQuote, ec, {":v", true});
  EXPECT_TRUE(clean);
  EXPECT_FALSE(ec);

  // A ParameterValue reset to hold no alternative makes the bind throw bad_variant_access rather
  // than bind anything.
  ParameterValue valueless;
  valueless.reset();
  EXPECT_THROW(qdb::query(*sDatabase, kTypeAndQuote, ec, {":v", valueless}),
               quorvan::estd::bad_variant_access);
}

// One row is read column by column. Reading the NULL third column as text gives "" and overwrites
// "previous". The column index reaches 3 after the three reads. The step that finds no more rows
// returns false with a clear error and sets the index back to 0.
TEST_F(PreparedStatementTest, CursorReadsColumnsInTurn) {
  std::error_code ec;
  auto cursor = qdb::query(*sDatabase, kThreeColumns, ec);
  ASSERT_TRUE(cursor);
  ASSERT_TRUE(cursor->step(ec));
  EXPECT_EQ(0, cursor->column());
  std::int32_t small = 0;
  std::int64_t large = 0;
  std::string text = "previous";
  cursor->readInt(&small);
  cursor->readInt64(&large);
  cursor->readText(&text);
  EXPECT_EQ(7, small);
  EXPECT_EQ(std::int64_t{1} << 40, large);
  EXPECT_EQ("", text);
  EXPECT_EQ(3, cursor->column());
  EXPECT_FALSE(cursor->step(ec));
  EXPECT_FALSE(ec);
  EXPECT_EQ(0, cursor->column());

  // 'a' || char(0) || 'b' reads back as "a", because the text read stops at the embedded NUL.
  auto nul = qdb::query(*sDatabase, kTextWithNul, ec);
  ASSERT_TRUE(nul && nul->step(ec));
  nul->readText(&text);
  EXPECT_EQ("a", text);
}

TEST_F(PreparedStatementTest, DestroyedCursorResetsItsStatement) {
  std::error_code ec;
  for (std::int32_t x : {1, 2, 3})
    ASSERT_TRUE(qdb::query(*sDatabase, kInsert, ec, {":x", x})->step(ec) || !ec);
  // Both runs see 1 as the first row. The cursor destroyed at the end of each iteration resets
  // kSelectAll, so the next query starts over instead of continuing at 2.
  for (int run = 0; run < 2; ++run) {
    auto cursor = qdb::query(*sDatabase, kSelectAll, ec);
    ASSERT_TRUE(cursor && cursor->step(ec));
    std::int32_t x = 0;
    cursor->readInt(&x);
    EXPECT_EQ(1, x) << run;
  }
  // A moved cursor resets once, through its new owner.
  auto cursor = qdb::query(*sDatabase, kSelectAll, ec);
  ASSERT_TRUE(cursor && cursor->step(ec));
  // The moved-from cursor is destroyed without resetting the statement. taken therefore continues
  // at the second row, 2.
  qdb::StatementCursor taken(std::move(*cursor));
  cursor.reset();
  ASSERT_TRUE(taken.step(ec));
  std::int32_t x = 0;
  taken.readInt(&x);
  EXPECT_EQ(2, x);
}

TEST_F(PreparedStatementTest, StepResults) {
  logtest::CapturedLines lines;
  std::error_code ec;
  // The first insert of 1 finishes: step returns false and ec stays clear.
  ASSERT_FALSE(qdb::query(*sDatabase, kInsert, ec, {":x", 1})->step(ec));
  EXPECT_FALSE(ec);

  // Any other result is logged; not corruption, so nothing is marked.
  EXPECT_FALSE(qdb::query(*sDatabase, kInsert, ec, {":x", 1})->step(ec));
  // The second insert of 1 breaks the UNIQUE column and is logged once.
  EXPECT_EQ(dbError(SQLITE_CONSTRAINT), ec);
  EXPECT_FALSE(DatabaseTestPeer::impl(*sDatabase).mCorrupted);
  EXPECT_THAT(lines.Lines(), ElementsAre("error: lib: Database query failed: Abort due to "
                                         "constraint violation (UNIQUE constraint failed: "
                                         "t.x)"));

  // Interrupted: 9, nothing logged.
  ec.clear();
  {
    auto cursor = qdb::query(*sDatabase, kManyRows, ec);
    ASSERT_TRUE(cursor && cursor->step(ec));
    // Interrupts while the cursor is in the middle of its result. The loop steps until step
    // returns false.
    sqlite3_interrupt(sConnection);
    while (cursor->step(ec)) {
    }
    EXPECT_EQ(dbError(SQLITE_INTERRUPT), ec);
  }
  // Still only the constraint line: the interrupt was not logged.
  EXPECT_EQ(1u, lines.Lines().size());

  // A corrupted handle runs nothing.
  DatabaseTestPeer::impl(*sDatabase).mCorrupted = true;
  // With mCorrupted set, step refuses with SQLITE_CORRUPT and does not run the insert. The table
  // therefore still holds only the single row from the first insert.
  EXPECT_FALSE(qdb::query(*sDatabase, kInsert, ec, {":x", 5})->step(ec));
  EXPECT_EQ(dbError(SQLITE_CORRUPT), ec);
  DatabaseTestPeer::impl(*sDatabase).mCorrupted = false;
  ec.clear();
  auto cursor = qdb::query(*sDatabase, kSelectAll, ec);
  std::int32_t rows = 0;
  while (cursor->step(ec))
    ++rows;
  EXPECT_EQ(1, rows);
  // The refusal on the corrupted handle was not logged either.
  EXPECT_EQ(1u, lines.Lines().size());
}

// n bars give n + 1 pieces, empty ones included. For example "||" gives three empty pieces, while
// an empty text gives no pieces at all.
TEST(SplitAtBarsTest, Pieces) {
  using Pieces = std::vector<std::string_view>;
  const std::pair<std::string_view, Pieces> cases[] = {
      {"a|b", {"a", "b"}},
      {"a|", {"a", ""}},
      {"|a", {"", "a"}},
      {"", {}},
      {"abc", {"abc"}},
      {"||", {"", "", ""}},
      {"x|yy|z", {"x", "yy", "z"}},
  };
  for (const auto& [text, pieces] : cases)
    EXPECT_EQ(pieces, qdb::splitAtBars(text)) << text;
}

using PreparedStatementDeathTest = PreparedStatementTest;

// Each call aborts on the check named in its pattern. The cases are SQL text that was never
// prepared, a fourth readInt on a three-column row, a null output for readText, and a BlobView
// with null data but size 1.
TEST_F(PreparedStatementDeathTest, FatalChecks) {
  std::error_code ec;
  EXPECT_DEATH(qdb::query(*sDatabase, "SELECT 'not cached'", ec), "pStmt");
  EXPECT_DEATH(
      {
        auto cursor = qdb::query(*sDatabase, kThreeColumns, ec);
        cursor->step(ec);
        std::int32_t value;
        for (int i = 0; i < 4; ++i)
          cursor->readInt(&value);
      },
      "sqlite3_column_count\\(mpSqlStatement\\) > mColumn");
  EXPECT_DEATH(
      {
        auto cursor = qdb::query(*sDatabase, kThreeColumns, ec);
        cursor->step(ec);
        cursor->readText(nullptr);
      },
      "pResult");
  EXPECT_DEATH(qdb::query(*sDatabase, kTypeAndQuote, ec, {":v", qdb::BlobView(nullptr, 1)}),
               "val.data\\(\\)");
}

} // namespace
