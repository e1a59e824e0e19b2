/*
 * Tests the adapter that forwards calls to the SQLite library. Each instance gets its own
 * reference count, and a fixture opens an in-memory database in its constructor and closes it in
 * its destructor. The tests check parameter binding and range errors, the WAL auto-checkpoint
 * setting, and that results and error text pass through unchanged.
 */
#include "quorvan/database/TSqliteApi.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class TSqliteApiTest : public ::testing::Test {
protected:
  TSqliteApiTest() : mApi(TSqliteApi::SCreate()) {
    EXPECT_EQ(mApi->OpenV2(":memory:", &mDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
              SQLITE_OK);
  }
  ~TSqliteApiTest() override { mApi->Close(mDb); }

  // Expects exactly one row and returns its first column as int. It finalizes the statement before
  // returning.
  int QueryInt(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(mApi->PrepareV2(mDb, sql, -1, &statement, nullptr), SQLITE_OK);
    EXPECT_EQ(mApi->Step(statement), SQLITE_ROW);
    const int value = mApi->ColumnInt(statement, 0);
    mApi->Finalize(statement);
    return value;
  }

  TInterfaceRefPtr<ISqliteApi> mApi;
  sqlite3* mDb = nullptr;
};

TEST_F(TSqliteApiTest, EachConnectionGetsItsOwnCountedAdapter) {
  // The fixture's reference is the only one, and every SCreate call gives a separate adapter.
  EXPECT_EQ(mApi.GetOwner()->GetReferenceCount(), 1u);
  TInterfaceRefPtr<ISqliteApi> other = TSqliteApi::SCreate();
  EXPECT_NE(other.Get(), mApi.Get());
}

TEST_F(TSqliteApiTest, ReportsTheLibraryVersionOfThePlatform) {
  EXPECT_STREQ(mApi->LibVersion(), "3.40.1");
}

TEST_F(TSqliteApiTest, UnknownParameterHasIndexZeroAndBindingItIsARangeError) {
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(mApi->PrepareV2(mDb, "SELECT :known", -1, &statement, nullptr), SQLITE_OK);
  EXPECT_EQ(mApi->BindParameterIndex(statement, ":known"), 1);
  // A name that is not in the SQL gets index 0, and binding index 0 returns SQLITE_RANGE for both
  // int and text.
  const int missing = mApi->BindParameterIndex(statement, ":missing");
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(mApi->BindInt(statement, missing, 1), SQLITE_RANGE);
  EXPECT_EQ(mApi->BindText(statement, missing, "x", 1, SQLITE_TRANSIENT), SQLITE_RANGE);
  // 1 << 40 does not fit in 32 bits, so the value read back shows the full 64-bit path.
  EXPECT_EQ(mApi->BindInt64(statement, 1, 1LL << 40), SQLITE_OK);
  EXPECT_EQ(mApi->Step(statement), SQLITE_ROW);
  EXPECT_EQ(mApi->ColumnInt64(statement, 0), 1LL << 40);
  EXPECT_EQ(mApi->Step(statement), SQLITE_DONE);
  EXPECT_EQ(mApi->Finalize(statement), SQLITE_OK);
}

TEST_F(TSqliteApiTest, WalAutoCheckpointZeroSwitchesItOffAndThousandRestoresTheDefault) {
  // A fresh connection starts at 1000. Setting it to 0 switches checkpoints off, and setting 1000
  // restores the original value.
  EXPECT_EQ(QueryInt("PRAGMA wal_autocheckpoint"), 1000);
  EXPECT_EQ(mApi->WalAutoCheckpoint(mDb, 0), SQLITE_OK);
  EXPECT_EQ(QueryInt("PRAGMA wal_autocheckpoint"), 0);
  EXPECT_EQ(mApi->WalAutoCheckpoint(mDb, 1000), SQLITE_OK);
  EXPECT_EQ(QueryInt("PRAGMA wal_autocheckpoint"), 1000);
}

TEST_F(TSqliteApiTest, ForwardsErrorsUnchanged) {
  // Exec, ErrCode and ErrMsg return SQLite's own results for the broken SQL.
  EXPECT_EQ(mApi->Exec(mDb, "SELEC 1", nullptr, nullptr, nullptr), SQLITE_ERROR);
  EXPECT_EQ(mApi->ErrCode(mDb), SQLITE_ERROR);
  EXPECT_NE(std::string(mApi->ErrMsg(mDb)).find("syntax error"), std::string::npos);
}

} // namespace
