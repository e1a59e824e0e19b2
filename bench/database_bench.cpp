// The database layer beside raw SQLite on the same kind of file:
// - 100,000 rows of five columns inserted in one transaction, through a
//   cached PreparedStatement (four binds) and the one-parameter query (the
//   fifth), against prepare once, bind by index, step, reset;
// - one cached single-row query (bind, step, readInt64, reset) against the
//   same raw loop.

#include "quorvan/database/Database.h"
#include "quorvan/database/PreparedStatement.h"
#include "quorvan/database/StatementCursor.h"

#include "SqliteBenchSupport.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace qdb = quorvan::database;

using namespace sqlitebench;

// The statement has a single parameter, :a, so the raw benchmark can bind it as index 1; the one
// column read back is b of the row whose a equals the key.
constexpr const char* kLookup = "SELECT b FROM t WHERE a = :a";

// Wraps an already open connection in the layer's Database; a constructor error aborts through
// check, so callers never get an object that failed to build.
std::unique_ptr<qdb::Database> MakeDatabase(sqlite3* connection) {
  std::error_code ec;
  auto db = std::make_unique<qdb::Database>(connection, ec, qdb::kWriteCorruptionMarker,
                                            qdb::CorruptionCallback(), "bench");
  check(!ec);
  return db;
}

// prepareAll puts kInsert into the statement cache before findCachedStatement looks it up there;
// the loop then binds four parameters on that cached statement, and query supplies the fifth, :e.
void BM_LayerBulkInsert(benchmark::State& state) {
  Connection connection = Open("layer.db");
  Exec(connection.get(), kCreate);
  auto db = MakeDatabase(connection.get());
  std::error_code ec;
  check(db->prepareAll({kInsert}, ec));
  const std::shared_ptr<qdb::PreparedStatement> insert =
      qdb::findCachedStatement(db->statementCache(), kInsert);
  for (auto _ : state) {
    // Emptying the table is left out of the timing, so each timed iteration inserts kRows rows
    // into an empty t.
    state.PauseTiming();
    Exec(connection.get(), "DELETE FROM t");
    state.ResumeTiming();
    // All kRows inserts share one transaction, so SQLite commits once per iteration rather than
    // once per row.
    qdb::Transaction transaction = db->beginTransaction(true, ec);
    for (int row = 0; row < kRows; ++row) {
      // Parameter c holds only a string_view into text, so text must stay alive until the
      // statement has stepped.
      const std::string text = RowText(row);
      qdb::Parameter a{":a", std::int64_t{row}};
      qdb::Parameter b{":b", std::int32_t{row * 7}};
      qdb::Parameter c{":c", std::string_view(text)};
      qdb::Parameter d{":d", row * 0.5};
      insert->bind(a, ec);
      insert->bind(b, ec);
      insert->bind(c, ec);
      insert->bind(d, ec);
      auto cursor = qdb::query(*db, kInsert, ec, {":e", qdb::BlobView(kBlob, sizeof kBlob)});
      // An INSERT yields no row, so the only passing case is step returning false with ec clear; a
      // true step or a set ec aborts the run.
      check(cursor && !cursor->step(ec) && !ec);
    }
    transaction.commit(ec);
    check(!ec);
  }
  // Items are rows, so the reported rate is iterations times kRows per second.
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_RawBulkInsert(benchmark::State& state) {
  RawBulkInsert(state);
}

// A filled table for the look-ups, made once.
Connection& LookupConnection() {
  // Built on first use and kept for the process, so both look-up benchmarks read the same filled
  // file and neither pays for filling it.
  static Connection connection = [] {
    Connection opened = Open("lookup.db");
    Exec(opened.get(), kCreate);
    // The recursive CTE counts i from 0 to 99999, so a single statement inserts 100,000 rows with
    // a = i and b = i * 7.
    Exec(opened.get(),
         "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99999) "
         "INSERT INTO t SELECT i, i * 7, 'row-' || i, i * 0.5, zeroblob(16) FROM n");
    return opened;
  }();
  return connection;
}

void BM_LayerSingleRowQuery(benchmark::State& state) {
  auto db = MakeDatabase(LookupConnection().get());
  std::error_code ec;
  check(db->prepareAll({kLookup}, ec));
  std::int64_t key = 0;
  std::int64_t sum = 0;
  for (auto _ : state) {
    auto cursor = qdb::query(*db, kLookup, ec, {":a", key});
    check(cursor && cursor->step(ec));
    std::int64_t value = 0;
    cursor->readInt64(&value);
    sum += value;
    // The 7919 step spreads successive look-ups over the table rather than reading neighbouring
    // keys: 0, 7919, 15838, 23757, and so on, wrapping at kRows.
    key = (key + 7919) % kRows;
  }
  // Using the running sum here keeps the compiler from dropping the reads as unused.
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}

void BM_RawSingleRowQuery(benchmark::State& state) {
  sqlite3_stmt* lookup = nullptr;
  // The statement is prepared once, outside the loop; -1 tells SQLite that the text ends at its
  // NUL.
  check(sqlite3_prepare_v2(LookupConnection().get(), kLookup, -1, &lookup, nullptr) == SQLITE_OK);
  std::int64_t key = 0;
  std::int64_t sum = 0;
  for (auto _ : state) {
    sqlite3_bind_int64(lookup, 1, key);
    check(sqlite3_step(lookup) == SQLITE_ROW);
    sum += sqlite3_column_int64(lookup, 0);
    // Reset returns the statement to its start so that the next bind and step can run.
    sqlite3_reset(lookup);
    key = (key + 7919) % kRows;
  }
  sqlite3_finalize(lookup);
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}

} // namespace

// UseRealTime reports wall-clock time, which counts waits on file I/O that CPU time would leave
// out.
BENCHMARK(BM_LayerBulkInsert)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawBulkInsert)->Unit(benchmark::kMillisecond)->UseRealTime();
// The look-ups keep the default CPU-time measurement and unit.
BENCHMARK(BM_LayerSingleRowQuery);
BENCHMARK(BM_RawSingleRowQuery);
