/*
 * Tests the SQLite statement wrapper through a TDatabase opened in memory. It covers named binding
 * in a chain, reading every column type, and resetting after the last row, after Exec and after a
 * failure. It also covers statements on a connection marked corrupted, statements that outlive
 * their connection, and the schema readers. The fixture creates table t with the rows ('a', 1.5,
 * 2) and (NULL, 0, 0). The UNIQUE constraint on name is what makes the failure test fail.
 */
#include "ConnectionTestSupport.h"

#include "quorvan/database/DbSchemaReader.h"
#include "quorvan/database/LDbStatement.h"
#include "quorvan/database/TDatabase.h"

#include <gmock/gmock.h>

using ::testing::Contains;

namespace {

class LDbStatementTest : public ::testing::Test {
protected:
  LDbStatementTest() : mDatabase(TDatabase::SCreateConnection(TSqliteApi::SCreate())) {
    mDatabase->SetInMemory();
    mDatabase->Open();
    mDatabase->Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE, value REAL,"
                    " data BLOB, flag INT);"
                    "INSERT INTO t (name, value, flag) VALUES ('a', 1.5, 2), (NULL, 0, 0)");
  }

  // Asks SQLite whether the statement has stepped and not been reset yet; the cast assumes Prepare
  // returned an LDbStatement.
  static bool IsBusy(TDbStatement& statement) {
    return sqlite3_stmt_busy(static_cast<LDbStatement&>(statement).GetHandle()) != 0;
  }

  TRefPtr<TDatabase> mDatabase;
};

TEST_F(LDbStatementTest, BindsByNameInAChainAndReadsEveryColumnType) {
  TRefPtr<TDbStatement> insert = mDatabase->Prepare(
      "INSERT INTO t (name, value, data, flag) VALUES (:name, :value, :data, :flag)");
  ASSERT_TRUE(insert);
  const unsigned char bytes[] = {1, 0, 2};
  // Each Bind call returns the statement so the calls chain, and a name that is not in the SQL
  // leaves the statement unchanged without throwing.
  insert->BindText(":name", TString(u"caf\u00e9"))
      .BindDouble(":value", 2.25)
      .BindBlob(":data", {bytes, sizeof(bytes)})
      .BindBool(":flag", true)
      .BindInt(":missing", 7); // binds nothing
  insert->Exec();
  // The new row's id is read back so the select can find exactly that row.
  const std::int64_t id = mDatabase->LastInsertRowId();
  EXPECT_EQ(mDatabase->Changes(), 1);

  TRefPtr<TDbStatement> select =
      mDatabase->Prepare("SELECT name, value, length(data), flag, id FROM t WHERE id = :id");
  select->BindInt64(":id", id);
  ASSERT_TRUE(select->Step());
  EXPECT_EQ(select->CheckColumnCount(5), 5);
  TString name;
  std::string utf8;
  double value = 0;
  std::int32_t length = 0;
  bool flag = false;
  std::int64_t readId = 0;
  select->GetText(0, name);
  select->GetUtf8(0, utf8);
  select->GetDouble(1, value);
  // GetInt both stores the value and returns it: length(data) is 3 for the three blob bytes.
  EXPECT_EQ(select->GetInt(2, length), 3);
  EXPECT_TRUE(select->GetBool(3, flag));
  EXPECT_EQ(select->GetInt64(4, readId), id);
  EXPECT_EQ(name, TString(u"caf\u00e9"));
  EXPECT_EQ(utf8, "caf\xc3\xa9");
  EXPECT_EQ(value, 2.25);
  EXPECT_FALSE(select->Step());
  EXPECT_FALSE(IsBusy(*select)); // reset at the end
}

TEST_F(LDbStatementTest, NullTextIsEmptyAndTwoIsTrue) {
  // Descending id puts the row with the NULL name first, so both text getters must overwrite
  // "stale" with an empty value.
  TRefPtr<TDbStatement> select = mDatabase->Prepare("SELECT name, flag FROM t ORDER BY id DESC");
  ASSERT_TRUE(select->Step());
  TString name("stale");
  std::string utf8("stale");
  select->GetText(0, name);
  select->GetUtf8(0, utf8);
  EXPECT_EQ(name.GetLength(), 0);
  EXPECT_TRUE(utf8.empty());
  ASSERT_TRUE(select->Step());
  bool flag = false;
  // The second row in this order is ('a', 1.5, 2), and its flag of 2 reads as true.
  EXPECT_TRUE(select->GetBool(1, flag));
}

TEST_F(LDbStatementTest, ExecReadsOnlyTheFirstRowAndResets) {
  TRefPtr<TDbStatement> select = mDatabase->Prepare("SELECT id FROM t");
  // Exec steps once and resets, so the statement is not busy afterwards even though rows remain.
  select->Exec();
  EXPECT_FALSE(IsBusy(*select));
  TDbStatementGuard guard(select);
  ASSERT_TRUE(guard->Step());
  EXPECT_TRUE(IsBusy(*select));
  // Releasing the statement through the guard resets it; a statement the guard did not reset would
  // stay busy.
  guard = TRefPtr<TDbStatement>(); // resets the statement it held
  EXPECT_FALSE(IsBusy(*select));
}

TEST_F(LDbStatementTest, FailureResetsAndThrowsTheMappedCode) {
  TRefPtr<TDbStatement> insert = mDatabase->Prepare("INSERT INTO t (name) VALUES (:name)");
  insert->BindUtf8(":name", "a");
  try {
    // Inserting 'a' again breaks the UNIQUE constraint, and the exception carries a numeric code
    // for that failure.
    insert->Exec();
    FAIL() << "no exception";
  } catch (const IDatabase::TDatabaseException& exception) {
    EXPECT_EQ(exception.GetCode(), 19u);
  }
  // A failed Exec leaves the statement reset, so it can be bound again and run at once.
  EXPECT_FALSE(IsBusy(*insert));
  insert->BindUtf8(":name", "b");
  EXPECT_NO_THROW(insert->Exec());
}

TEST_F(LDbStatementTest, CorruptedConnectionYieldsNoRowsAndRefusesWrites) {
  TRefPtr<TDbStatement> select = mDatabase->Prepare("SELECT id FROM t");
  TRefPtr<TDbStatement> insert = mDatabase->Prepare("INSERT INTO t (name) VALUES ('c')");
  // Once the connection is marked corrupted, reads yield no rows and a select's Exec does not
  // throw, but a write throws a corruption exception and is still reset.
  mDatabase->MarkCorrupted();
  EXPECT_FALSE(select->Step());
  EXPECT_NO_THROW(select->Exec());
  try {
    insert->Exec();
    FAIL() << "no exception";
  } catch (const IDatabase::TDatabaseException& exception) {
    EXPECT_TRUE(exception.IsCorruption());
  }
  EXPECT_FALSE(IsBusy(*insert));
}

TEST_F(LDbStatementTest, TooFewColumnsLogsResetsAndThrows) {
  TRefPtr<TDbStatement> select = mDatabase->Prepare("SELECT id FROM t");
  ASSERT_TRUE(select->Step());
  // The captured lines collect log output while this object lives, which lets the test check the
  // error line CheckColumnCount writes.
  logtest::CapturedLines lines;
  EXPECT_THROW(select->CheckColumnCount(2), TException);
  EXPECT_FALSE(IsBusy(*select));
  EXPECT_THAT(lines.Lines(), Contains(::testing::StartsWith("error: Database: Failed: ")));
}

TEST_F(LDbStatementTest, FinalizeLeavesTheListAndAStatementMayOutliveItsConnection) {
  // The connection counts its live statements: Finalize takes one off the count and leaves a
  // statement that reports no columns.
  const std::uint32_t before = mDatabase->GetStatementCount();
  TRefPtr<TDbStatement> select = mDatabase->Prepare("SELECT id FROM t");
  EXPECT_EQ(mDatabase->GetStatementCount(), before + 1);
  select->Finalize();
  EXPECT_EQ(mDatabase->GetStatementCount(), before);
  EXPECT_EQ(select->ColumnCount(), 0);

  TRefPtr<TDbStatement> orphan = mDatabase->Prepare("SELECT id FROM t");
  // With the connection gone, the orphan reports no columns and no error message, and Reset and
  // Finalize still return normally.
  mDatabase = nullptr;
  EXPECT_EQ(orphan->ColumnCount(), 0);
  EXPECT_EQ(orphan->GetErrorMessage(), nullptr);
  orphan->Reset();
  orphan->Finalize();
}

// SQLite compiles a text of white space and comments to no statement at all.
TEST_F(LDbStatementTest, AStatementOfNoSqlYieldsNoRows) {
  // The same texts are tried on a healthy connection and then on one marked corrupted; neither run
  // may yield a row or throw.
  for (const bool corrupted : {false, true}) {
    if (corrupted)
      mDatabase->MarkCorrupted();
    for (const char* sql : {"", "  ", "-- nothing", "/* nothing */;"}) {
      SCOPED_TRACE(sql);
      TRefPtr<TDbStatement> nothing = mDatabase->Prepare(sql);
      ASSERT_TRUE(nothing);
      EXPECT_FALSE(nothing->Step());
      EXPECT_NO_THROW(nothing->Exec());
      nothing->Finalize();
    }
  }
}

TEST(ParseColumnTypeTest, FollowsTheRuleTable) {
  using NDbSchema::TType;
  // The table shows that matching ignores case and that VARCHAR and DECIMAL take a size suffix
  // while INT(11) maps to None. CHAR, DOUBLE, REAL and DATETIME2 also map to None.
  const std::pair<const char16_t*, TType> cases[] = {
      {u"integer", TType::Int},  {u"INT", TType::Int},           {u"bigint", TType::Int},
      {u"INT(11)", TType::None}, {u"VARCHAR(32)", TType::Text},  {u"nvarchar", TType::Text},
      {u"CHAR", TType::None},    {u"clob", TType::Text},         {u"DOUBLE", TType::None},
      {u"REAL", TType::None},    {u"NUMERIC", TType::Numeric},   {u"DECIMAL(10,2)", TType::Numeric},
      {u"DATE", TType::Date},    {u"DATETIME", TType::DateTime}, {u"DATETIME2", TType::None},
      {u"blob", TType::Blob},    {u"BOOLEAN", TType::Bool},      {u"", TType::None}};
  for (const auto& [declared, type] : cases)
    EXPECT_EQ(NDbSchema::ParseColumnType(TString(declared)), type)
        << TString(declared).ToUtf8String();
}

TEST_F(LDbStatementTest, ReadersQuoteNamesAndVirtualColumnsAreNotNullText) {
  // Quoting doubles each embedded double quote and wraps the whole name in double quotes.
  EXPECT_EQ(NDbSchema::SQuoteIdentifier(TString(u"a\"b)")), TString(u"\"a\"\"b)\""));
  mDatabase->Exec("CREATE TABLE \"x\"\"); DROP TABLE t; --\" (c INT);"
                  "CREATE VIRTUAL TABLE v USING fts4(one, two)");
  // The reader is given the bare name and quotes it itself, so the text that looks like SQL is
  // only ever used as an identifier.
  const NDbSchema::TTable odd = NDbSchema::ReadTable(
      *mDatabase, *TSqliteApi::SCreate(), TString(u"x\"); DROP TABLE t; --"), TString("sql"));
  ASSERT_EQ(odd.mColumns.size(), 1u);
  EXPECT_EQ(odd.mColumns[0].mType, NDbSchema::TType::Int);
  EXPECT_EQ(odd.mSql, TString("sql"));
  // The columns of the fts4 table are reported as NOT NULL Text, whatever their declaration says.
  const NDbSchema::TTable virtualTable =
      NDbSchema::ReadVirtualTable(*mDatabase, TString("v"), TString());
  ASSERT_EQ(virtualTable.mColumns.size(), 2u);
  for (const NDbSchema::TColumn& column : virtualTable.mColumns) {
    EXPECT_EQ(column.mType, NDbSchema::TType::Text);
    EXPECT_TRUE(column.mNotNull);
  }
  // The table t is still there: the name was never run as SQL.
  EXPECT_TRUE(mDatabase->Prepare("SELECT * FROM t"));
}

TEST_F(LDbStatementTest, ReaderThrowsWhenThePragmaDoesNotPrepare) {
  mDatabase->Close();
  EXPECT_THROW(NDbSchema::ReadIndex(*mDatabase, TString("i"), TString()), TException);
}

} // namespace
