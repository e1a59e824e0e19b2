// Helpers of the database layer's tests: connections opened the way the
// connection layer opens them, a recorder of the SQL a connection runs, the
// handle's state for inspection, and damage done to a database file behind
// its connection.
#pragma once

#include "DatabaseImpl.h"
#include "quorvan/database/Database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace quorvan::database {

struct DatabaseTestPeer {
  static DatabaseImpl& impl(Database& db) { return *db.mpImpl; }
};

} // namespace quorvan::database

namespace dbtest {

struct ConnectionCloser {
  void operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

inline Connection openConnection(const std::string& file) {
  sqlite3* connection = nullptr;
  const int result = sqlite3_open_v2(file.c_str(), &connection,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  Connection owned(connection);
  EXPECT_EQ(SQLITE_OK, result) << file;
  // Tests that meet a lock must not wait for long.
  sqlite3_busy_timeout(connection, 100);
  return owned;
}

inline void exec(sqlite3* connection, const char* sql) {
  char* message = nullptr;
  const int result = sqlite3_exec(connection, sql, nullptr, nullptr, &message);
  EXPECT_EQ(SQLITE_OK, result) << sql << ": " << (message ? message : "");
  sqlite3_free(message);
}

// The SQL texts of the statements the connection starts, in order.
class StatementRecorder {
public:
  explicit StatementRecorder(sqlite3* connection) : mConnection(connection) {
    sqlite3_trace_v2(connection, SQLITE_TRACE_STMT, &record, this);
  }
  ~StatementRecorder() { sqlite3_trace_v2(mConnection, 0, nullptr, nullptr); }
  StatementRecorder(const StatementRecorder&) = delete;
  StatementRecorder& operator=(const StatementRecorder&) = delete;

  std::vector<std::string> take() { return std::exchange(mStatements, {}); }

private:
  static int record(unsigned, void* context, void* statement, void*) {
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    static_cast<StatementRecorder*>(context)->mStatements.emplace_back(sql ? sql : "");
    return 0;
  }

  sqlite3* mConnection;
  std::vector<std::string> mStatements;
};

// Overwrites every page after the first (the schema stays readable) with
// bytes no b-tree page can start with.
inline void damagePagesAfterFirst(const std::string& file) {
  std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
  stream.seekg(0, std::ios::end);
  const std::streamoff size = stream.tellg();
  const std::string garbage(static_cast<std::size_t>(size - 4096), '\xA5');
  stream.seekp(4096);
  stream.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

} // namespace dbtest
