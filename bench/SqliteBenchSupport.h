// What the database benchmarks share: the five-column table, a scratch
// folder removed at exit, connections opened alike on both sides, and the
// raw SQLite insert loop that each layer is measured against.
//
// Thread-safety: one benchmark thread.
#pragma once

#include "quorvan/testing/TempFolder.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>

namespace sqlitebench {

constexpr int kRows = 100000;
constexpr const char* kCreate =
    "DROP TABLE IF EXISTS t;"
    "CREATE TABLE t(a INTEGER PRIMARY KEY, b INTEGER, c TEXT, d REAL, e BLOB)";
constexpr const char* kInsert = "INSERT INTO t VALUES (:a, :b, :c, :d, :e)";
constexpr unsigned char kBlob[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

inline void check(bool condition) {
  if (!condition)
    std::abort();
}

inline const std::string& Folder() {
  static const quorvan::testing::TempFolder folder("sqlite_bench");
  return folder.Root();
}

inline std::string RowText(int row) {
  return "row-" + std::to_string(row);
}

struct ConnectionCloser {
  void operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

// Both sides open their file the same way and keep SQLite's defaults.
inline Connection Open(const char* name) {
  sqlite3* connection = nullptr;
  const std::string file = Folder() + "/" + name;
  check(sqlite3_open_v2(file.c_str(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) == SQLITE_OK);
  return Connection(connection);
}

inline void Exec(sqlite3* connection, const char* sql) {
  check(sqlite3_exec(connection, sql, nullptr, nullptr, nullptr) == SQLITE_OK);
}

// One row of a prepared write: binds \p values by index, steps, resets.
inline void Run(sqlite3_stmt* statement, std::initializer_list<std::int64_t> values) {
  int index = 1;
  for (std::int64_t value : values)
    sqlite3_bind_int64(statement, index++, value);
  check(sqlite3_step(statement) == SQLITE_DONE);
  sqlite3_reset(statement);
}

// Prepare once, bind by index, step, reset: kRows rows in one transaction.
inline void RawBulkInsert(benchmark::State& state) {
  Connection connection = Open("raw.db");
  Exec(connection.get(), kCreate);
  sqlite3_stmt* insert = nullptr;
  check(sqlite3_prepare_v2(connection.get(), kInsert, -1, &insert, nullptr) == SQLITE_OK);
  for (auto _ : state) {
    state.PauseTiming();
    Exec(connection.get(), "DELETE FROM t");
    state.ResumeTiming();
    Exec(connection.get(), "BEGIN EXCLUSIVE");
    for (int row = 0; row < kRows; ++row) {
      const std::string text = RowText(row);
      sqlite3_bind_int64(insert, 1, row);
      sqlite3_bind_int(insert, 2, row * 7);
      sqlite3_bind_text(insert, 3, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      sqlite3_bind_double(insert, 4, row * 0.5);
      sqlite3_bind_blob(insert, 5, kBlob, sizeof kBlob, SQLITE_TRANSIENT);
      check(sqlite3_step(insert) == SQLITE_DONE);
      sqlite3_reset(insert);
    }
    Exec(connection.get(), "COMMIT");
  }
  sqlite3_finalize(insert);
  state.SetItemsProcessed(state.iterations() * kRows);
}

} // namespace sqlitebench
