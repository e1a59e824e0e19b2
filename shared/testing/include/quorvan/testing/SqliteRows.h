// Query results of raw SQLite as text, for tests that compare rows as
// strings: each row's columns joined by a separator, NULL as "NULL".
//
// Thread-safety: as the connection's; no state of its own.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

namespace quorvan::testing {

// Steps the statement to its end. A failed step replaces the rows by the one
// row "error: " + the connection's message. The statement is not finalized.
inline std::vector<std::string> stepRowsAsText(sqlite3_stmt* statement, const char* separator) {
  std::vector<std::string> rows;
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
      if (i)
        row += separator;
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
      row += text ? std::string(text, sqlite3_column_bytes(statement, i)) : "NULL";
    }
    rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE)
    rows = {"error: " + std::string(sqlite3_errmsg(sqlite3_db_handle(statement)))};
  return rows;
}

// Prepares, steps and finalizes one statement; a failed prepare gives the one
// row "error: " + the message.
inline std::vector<std::string> queryRowsAsText(sqlite3* db, const std::string& sql,
                                                const char* separator) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
    return {"error: " + std::string(sqlite3_errmsg(db))};
  std::vector<std::string> rows = stepRowsAsText(statement, separator);
  sqlite3_finalize(statement);
  return rows;
}

} // namespace quorvan::testing
