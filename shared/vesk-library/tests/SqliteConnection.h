// An in-memory SQLite connection for the tests, with helpers that run one
// statement and give its rows as text (or the error message).
#pragma once

#include "quorvan/testing/SqliteRows.h"
#include "quorvan/vesk_library/filedb/LibrarySqlFunctions.h"
#include "quorvan/vesk_library/filedb/SearchTokenizer.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesktest {

class SqliteConnection {
public:
  SqliteConnection() {
    EXPECT_EQ(sqlite3_open(":memory:", &mDb), SQLITE_OK);
    sqlite3_busy_timeout(mDb, 100);
  }
  ~SqliteConnection() { sqlite3_close(mDb); }
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  sqlite3* get() const { return mDb; }

  /// Registers the library's functions and the tokenizer as the library
  /// database does.
  void registerLibrary() {
    SRegisterFileDatabaseSqlFunctions(mDb);
    sqlite3_db_config(mDb, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 1, nullptr);
    const sqlite3_tokenizer_module* module = SQuorvanTokenizerModule();
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(mDb, "SELECT fts3_tokenizer('QuorvanTokenizer', ?1)", -1,
                                 &statement, nullptr),
              SQLITE_OK);
    sqlite3_bind_blob(statement, 1, &module, sizeof module, SQLITE_STATIC);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW);
    sqlite3_finalize(statement);
  }

  /// Every row, its columns joined by " " (NULL as "NULL"), or "error: " and
  /// the message.
  std::vector<std::string> rows(const std::string& sql) const {
    return quorvan::testing::queryRowsAsText(mDb, sql, " ");
  }

  /// The one value of a one-row query.
  std::string value(const std::string& sql) const {
    std::vector<std::string> result = rows(sql);
    return result.size() == 1 ? result[0] : "(" + std::to_string(result.size()) + " rows)";
  }

  void exec(const std::string& sql) const {
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(mDb, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "") << " in " << sql;
    sqlite3_free(message);
  }

private:
  sqlite3* mDb = nullptr;
};

} // namespace vesktest
