/*
 * Tests the keyword queries against in-memory SQLite databases that hold just the tables and rows
 * they read. A suite fixture builds one filled and one empty database once. It registers the
 * library SQL functions before inserting rows, because the rows call `str2fourcc`. Each query is
 * tested for the path of a keyword id, the id of a path, and the keywords in use. Further checks
 * cover statement caching and preparation on first use. Failures must come back as an empty value
 * plus a code in the `std::error_code`, with only some of them logged.
 */
#include "quorvan/vesk_library/KeywordQueries.h"

#include "quorvan/database/DatabaseErrorCategory.h"
#include "quorvan/testing/LogTestSupport.h"
#include "quorvan/vesk_library/filedb/LibrarySqlFunctions.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quorvan::vesk_library;
using quorvan::database::Database;

// The columns of the library tables that the keyword queries read.
constexpr const char* kTables = R"SQL(
CREATE TABLE files (file_id INTEGER PRIMARY KEY, parent_id INTEGER, name TEXT,
                    file_type INTEGER, place_id INTEGER, flags INTEGER);
CREATE TABLE keywords (file_id INTEGER, keyw_id INTEGER);
CREATE TABLE places (file_id INTEGER);
CREATE TABLE ancestors (file_id INTEGER, ancestor_id INTEGER);
)SQL";

// A keyword tree below "<keywords>" (1): Drums (2) with Kick (3) and Snare
// (4), Bass (5), Hidden (7), Outside (8); Orphan (6) hangs below a missing
// row; a plain folder "Kick" (9) sits below the root. The place /lib (100)
// holds a.wav (101, visible), h.wav (102, hidden), b.wav (104, visible);
// o.wav (103) lies outside every place.
constexpr const char* kRows = R"SQL(
INSERT INTO files VALUES (1, 0, '<keywords>', str2fourcc('fldr'), 0, 0),
  (2, 1, 'Drums', str2fourcc('keyw'), 0, 0), (3, 2, 'Kick', str2fourcc('keyw'), 0, 0),
  (4, 2, 'Snare', str2fourcc('keyw'), 0, 0), (5, 1, 'Bass', str2fourcc('keyw'), 0, 0),
  (6, 999, 'Orphan', str2fourcc('keyw'), 0, 0), (7, 1, 'Hidden', str2fourcc('keyw'), 0, 0),
  (8, 1, 'Outside', str2fourcc('keyw'), 0, 0), (9, 1, 'Kick', str2fourcc('fldr'), 0, 0),
  (100, 0, '/lib', str2fourcc('fldr'), 0, 3), (101, 100, 'a.wav', 0, 100, 3),
  (102, 100, 'h.wav', 0, 100, 4), (103, 0, 'o.wav', 0, 0, 3), (104, 100, 'b.wav', 0, 100, 1);
INSERT INTO places VALUES (100);
INSERT INTO keywords VALUES (101, 3), (102, 7), (103, 8), (104, 5), (100, 4), (103, 6);
INSERT INTO ancestors VALUES (3, 2), (3, 1), (4, 2), (4, 1), (2, 1), (5, 1), (7, 1), (8, 1),
  (101, 100), (102, 100), (104, 100);
)SQL";

struct ConnectionCloser {
  // `sqlite3_close_v2` defers the real close while prepared statements remain, so statements still
  // cached by the handle do not make the close fail.
  void operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }
};

// One in-memory library database with the handle over it; the queries only
// read, so a suite builds it once.
struct KeywordDatabase {
  // The order matters: functions are registered before `kRows` runs, because the inserts call
  // `str2fourcc`. With `prepared` false, no statement is prepared up front and the queries must
  // prepare their own. `kKeywordPathByIdSql` is never in this list; `makeKeywordQueries` prepares
  // it.
  explicit KeywordDatabase(bool withRows, bool prepared = true) {
    sqlite3* raw = nullptr;
    EXPECT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    connection.reset(raw);
    sqlite3_busy_timeout(raw, 100);
    SRegisterFileDatabaseSqlFunctions(raw);
    exec(kTables);
    if (withRows)
      exec(kRows);
    std::error_code ec;
    db = std::make_unique<Database>(raw, ec, 0, nullptr, "");
    EXPECT_FALSE(ec) << ec.message();
    if (prepared)
      db->prepareAll({kKeywordRootSql, kChildKeywordByNameSql, kKeywordsInUseSql}, ec);
    EXPECT_FALSE(ec) << ec.message();
  }
  void exec(const char* sql) {
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(connection.get(), sql, nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "");
    // SQLite sets message only on failure, and `sqlite3_free` accepts null, so this is correct on
    // both paths.
    sqlite3_free(message);
  }

  std::unique_ptr<sqlite3, ConnectionCloser> connection;
  std::unique_ptr<Database> db;
};

class KeywordQueriesTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Created with new and deleted in `TearDownTestSuite`, so both databases live across every
    // test of the suite and no test may change them.
    sFilled = new KeywordDatabase(true);
    sEmpty = new KeywordDatabase(false);
  }
  static void TearDownTestSuite() {
    delete sFilled;
    delete sEmpty;
  }

  static KeywordDatabase* sFilled;
  static KeywordDatabase* sEmpty;
};

KeywordDatabase* KeywordQueriesTest::sFilled = nullptr;
KeywordDatabase* KeywordQueriesTest::sEmpty = nullptr;

TEST(KeywordQueryTexts, BeginAndEndWithALineFeed) {
  for (const char* sql :
       {kKeywordPathByIdSql, kKeywordsInUseSql, kKeywordRootSql, kChildKeywordByNameSql}) {
    const std::string text(sql);
    EXPECT_EQ(text.front(), '\n');
    EXPECT_EQ(text.back(), '\n');
    // Each text starts and ends with exactly one line feed; the character before the last must not
    // be another one.
    EXPECT_NE(text[text.size() - 2], '\n');
  }
}

TEST_F(KeywordQueriesTest, KeywordById) {
  Database& db = *sFilled->db;
  std::error_code ec;
  const KeywordByIdQuery byId = makeKeywordQueries(db, ec);
  ASSERT_FALSE(ec);
  ASSERT_TRUE(byId);
  // A second call finds the statement cached and prepares nothing new.
  const auto* cached =
      quorvan::database::findCachedStatement(db.statementCache(), kKeywordPathByIdSql).get();
  ASSERT_TRUE(makeKeywordQueries(db, ec));
  EXPECT_EQ(quorvan::database::findCachedStatement(db.statementCache(), kKeywordPathByIdSql).get(),
            cached);

  struct Case {
    std::int32_t id;
    Keyword expected;
  };
  // The root (1) has an empty path, and deeper keywords join names with '|'. `Orphan` (6) hangs
  // below missing row 999 and gives the empty `Keyword`, as do a file id (101), an unknown id and
  // 0.
  const Case cases[] = {
      {1, {1, "", false}},
      {2, {2, "Drums", false}},
      {3, {3, "Drums|Kick", false}},
      {4, {4, "Drums|Snare", false}},
      {6, {}},
      {101, {}},
      {12345, {}},
      {0, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(byId(c.id, ec), c.expected) << c.id;
    EXPECT_FALSE(ec) << c.id;
    EXPECT_EQ(keywordById(db, c.id, ec), c.expected) << c.id;
  }
}

TEST_F(KeywordQueriesTest, KeywordIdForPath) {
  Database& db = *sFilled->db;
  struct Case {
    const char* path;
    std::int32_t id;
  };
  // Whitespace around each segment is trimmed and names match case-sensitively. "Kick" alone fails
  // because the top-level row with that name is a folder, not a keyword. Empty segments ("Drums|",
  // "|Drums") find nothing, while the empty path yields the root.
  const Case cases[] = {
      {"", 1},       {"Drums", 2}, {"Drums|Kick", 3}, {"Drums | Kick", 3}, {" Drums|Kick\t\r\n", 3},
      {"Bass", 5},   {"Kick", 0},  {"Drums|Nope", 0}, {"Drums|", 0},       {"|Drums", 0},
      {"Orphan", 0}, {"drums", 0},
  };
  std::error_code ec;
  for (const Case& c : cases) {
    EXPECT_EQ(keywordIdForPath(db, c.path, ec), c.id) << c.path;
    EXPECT_FALSE(ec) << c.path;
  }
  // The empty database has no root row, so even the empty path gives 0, and this is not an error.
  EXPECT_EQ(keywordIdForPath(*sEmpty->db, "", ec), 0);
  EXPECT_EQ(keywordIdForPath(*sEmpty->db, "Drums", ec), 0);
  EXPECT_FALSE(ec);
}

TEST_F(KeywordQueriesTest, KeywordsInUse) {
  std::error_code ec;
  std::vector<Keyword> inUse = keywordsInUse(*sFilled->db, ec);
  EXPECT_FALSE(ec);
  // Sorted by id because the query gives no order. Drums (2) is expected though no file uses it
  // directly: it is the parent of Kick and Snare. Keyword 7 is used only by h.wav, and 8 and 6
  // only by o.wav, which has no place; all three are expected to be absent.
  std::sort(inUse.begin(), inUse.end(), [](auto& a, auto& b) { return a.id < b.id; });
  EXPECT_EQ(inUse, (std::vector<Keyword>{{2, "Drums", false},
                                         {3, "Drums|Kick", false},
                                         {4, "Drums|Snare", false},
                                         {5, "Bass", false}}));
  EXPECT_TRUE(keywordsInUse(*sEmpty->db, ec).empty());
  EXPECT_FALSE(ec);
}

// No caller has to prepare the statements; a handle that cannot prepare
// them reports it in the code instead of ending the process.
TEST_F(KeywordQueriesTest, StatementsArePreparedOnFirstUse) {
  KeywordDatabase local(true, false);
  Database& db = *local.db;
  std::error_code ec;
  EXPECT_EQ(keywordIdForPath(db, "Drums|Kick", ec), 3);
  EXPECT_FALSE(ec);
  EXPECT_EQ(keywordsInUse(db, ec).size(), 4u);
  EXPECT_FALSE(ec);
  EXPECT_EQ(keywordById(db, 3, ec), (Keyword{3, "Drums|Kick", false}));
  EXPECT_FALSE(ec);

  KeywordDatabase closed(true, false);
  // Every query on a closed handle must report `kDatabaseNotOpen` and return its empty value.
  // `makeKeywordQueries` then returns an empty callable.
  closed.db->close();
  const std::error_code notOpen =
      quorvan::database::makeErrorCode(quorvan::database::kDatabaseNotOpen);
  EXPECT_EQ(keywordIdForPath(*closed.db, "Drums", ec), 0);
  EXPECT_EQ(ec, notOpen);
  EXPECT_TRUE(keywordsInUse(*closed.db, ec).empty());
  EXPECT_EQ(ec, notOpen);
  EXPECT_EQ(keywordById(*closed.db, 3, ec), Keyword());
  EXPECT_EQ(ec, notOpen);
  EXPECT_FALSE(makeKeywordQueries(*closed.db, ec));
  EXPECT_EQ(ec, notOpen);
}

TEST_F(KeywordQueriesTest, FailuresGiveTheEmptyValue) {
  KeywordDatabase local(true);
  Database& db = *local.db;
  std::error_code ec;
  const KeywordByIdQuery byId = makeKeywordQueries(db, ec);
  ASSERT_TRUE(byId);
  auto collector = std::make_shared<logtest::LineCollector>();
  {
    // "dev" lines pass their gate only once the channel is configured.
    quorvan::logging::Configuration dev;
    dev.receiver = std::make_shared<logtest::LineCollector>();
    dev.level = static_cast<int>(quorvan::logging::Level::debug);
    dev.useCurrentLogFile = false;
    quorvan::logging::applyConfiguration("dev", dev);
    auto capture = logtest::beginCapture(collector);
    // Every step is interrupted: no values, the error in the code, and no
    // line of the id-of-path query.
    sqlite3_progress_handler(
        local.connection.get(), 1, [](void*) { return 1; }, nullptr);
    EXPECT_EQ(byId(3, ec), Keyword());
    EXPECT_EQ(ec, quorvan::database::makeErrorCode(SQLITE_INTERRUPT));
    EXPECT_EQ(keywordIdForPath(db, "Drums", ec), 0);
    EXPECT_EQ(ec, quorvan::database::makeErrorCode(SQLITE_INTERRUPT));
    EXPECT_TRUE(keywordsInUse(db, ec).empty());
    EXPECT_EQ(ec, quorvan::database::makeErrorCode(SQLITE_INTERRUPT));
    sqlite3_progress_handler(local.connection.get(), 0, nullptr, nullptr);
    for (const std::string& line : collector->lines())
      EXPECT_FALSE(line.starts_with("ERROR: ")) << line;

    // A name longer than the connection allows cannot be bound: logged. (The
    // stored names, "<keywords>" the longest, stay readable.)
    sqlite3_limit(local.connection.get(), SQLITE_LIMIT_LENGTH, 12);
    EXPECT_EQ(keywordIdForPath(db, "Drums|A name too long", ec), 0);
    EXPECT_EQ(ec, quorvan::database::makeErrorCode(SQLITE_TOOBIG));
  }
  // Read after the inner scope ends the capture. ec still holds the `SQLITE_TOOBIG` code, so
  // exactly one line with its message is expected.
  const std::vector<std::string> lines = logtest::withoutLineEnds(collector->lines());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "ERROR: " + ec.message()), 1)
      << ::testing::PrintToString(lines);
}

} // namespace
