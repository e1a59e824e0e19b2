// The library's search table at 100,000 names: filling it in one transaction
// and answering a one-term MATCH and a two-letter prefix query, with the
// library's tokenizer beside SQLite's "unicode61" on the same names; the
// tokenizer's own throughput; and the two look-ups every written row makes
// (metadata key by id, file kind by type id).

#include "SampleWords.h"

#include "quorvan/vesk_library/FileKinds.h"
#include "quorvan/vesk_library/MetadataKeys.h"
#include "quorvan/vesk_library/filedb/LibrarySqlFunctions.h"
#include "quorvan/vesk_library/filedb/SearchTokenizer.h"

#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace vl = quorvan::vesk_library;

// Names in each table and the factor of the names/s rate; changing it changes every table's size
// and the row counts the queries report.
constexpr int kNameCount = 100000;

// Prints the step that failed (for SQL, the connection's error message) and aborts, so no
// benchmark goes on to time a broken table.
void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "library_search_bench: %s\n", what);
    std::abort();
  }
}

// Names as libraries hold them: words in CamelCase or joined by "_", "-" and
// blanks, digit runs (tempos, numbers, versions), a few capitalised
// abbreviations.
const std::vector<std::string>& libraryNames() {
  // Built once on first call and shared by every benchmark, so each table and the tokenizer text
  // hold the same names; the generator starts from a fixed seed, so the list is the same on every
  // run.
  static const std::vector<std::string> names = [] {
    static const char* const kSeparators[] = {"", "", "_", "-", " ", ""};
    static const char* const kCaps[] = {"BPM", "FX", "DRY", "WET", "MK"};
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    // One linear congruential step on the shared state, reduced to the range 0 to bound - 1 from
    // its upper bits; next(3), for example, gives 0, 1 or 2.
    auto next = [&state](std::uint64_t bound) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      return (state >> 33) % bound;
    };
    std::vector<std::string> result;
    result.reserve(kNameCount);
    for (int n = 0; n < kNameCount; ++n) {
      std::string name;
      // Two to four words per name.
      const int words = 2 + static_cast<int>(next(3));
      for (int w = 0; w < words; ++w) {
        if (w)
          name += kSeparators[next(std::size(kSeparators))];
        name += bench::kSampleWords[next(std::size(bench::kSampleWords))];
        // About one word in four gets a number after it; the inner next(2) picks, with even odds,
        // a number below 200 or a single digit.
        if (next(4) == 0)
          name += std::to_string(next(next(2) ? 200 : 10));
      }
      // About one name in five ends with a blank and an abbreviation.
      if (next(5) == 0)
        name += std::string(" ") + kCaps[next(std::size(kCaps))];
      result.push_back(std::move(name));
    }
    return result;
  }();
  return names;
}

// Lets the unique_ptr close the connection, so a table's database goes away as soon as its
// Connection is destroyed.
struct Closer {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Connection = std::unique_ptr<sqlite3, Closer>;

void exec(sqlite3* db, const char* sql) {
  check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sqlite3_errmsg(db));
}

Connection openWithTokenizer() {
  sqlite3* db = nullptr;
  check(sqlite3_open(":memory:", &db) == SQLITE_OK, "open");
  Connection connection(db);
  SRegisterFileDatabaseSqlFunctions(db);
  // SQLite accepts the two-argument fts3_tokenizer call that registers a module only while this
  // option is on.
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 1, nullptr);
  const sqlite3_tokenizer_module* module = SQuorvanTokenizerModule();
  sqlite3_stmt* statement = nullptr;
  check(sqlite3_prepare_v2(db, "SELECT fts3_tokenizer('QuorvanTokenizer', ?1)", -1, &statement,
                           nullptr) == SQLITE_OK,
        "prepare fts3_tokenizer");
  // The blob holds the bytes of the module pointer itself, not the module; the local variable
  // outlives the step, so SQLITE_STATIC holds.
  sqlite3_bind_blob(statement, 1, &module, sizeof module, SQLITE_STATIC);
  check(sqlite3_step(statement) == SQLITE_ROW, "register tokenizer");
  sqlite3_finalize(statement);
  return connection;
}

// The search table declared as the library declares it, with either
// tokenizer, filled with every name in one transaction.
Connection filledTable(const char* tokenizer) {
  Connection db = openWithTokenizer();
  // The prefix option keeps indexes of 2-, 4- and 6-character prefixes, which the "ab*" query can
  // use.
  const std::string create = std::string("CREATE VIRTUAL TABLE search_aggregation USING fts4 "
                                         "(sys, tags, tokenize=") +
                             tokenizer + ", prefix=\"2,4,6\")";
  exec(db.get(), create.c_str());
  // All inserts share one transaction; without it each insert would commit on its own.
  exec(db.get(), "BEGIN");
  sqlite3_stmt* insert = nullptr;
  check(sqlite3_prepare_v2(db.get(), "INSERT INTO search_aggregation (sys, tags) VALUES (?1, '')",
                           -1, &insert, nullptr) == SQLITE_OK,
        "prepare insert");
  for (const std::string& name : libraryNames()) {
    sqlite3_bind_text(insert, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    check(sqlite3_step(insert) == SQLITE_DONE, "insert");
    // Reset lets the same statement take the next name; the bound text is not copied, but each
    // name outlives its step.
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  exec(db.get(), "COMMIT");
  return db;
}

const char* tokenizerName(int index) {
  return index == 0 ? "QuorvanTokenizer" : "unicode61";
}

// Each table is filled on first use, index 0 with the library's tokenizer and 1 with unicode61,
// and kept for the rest of the process.
sqlite3* sharedTable(int index) {
  static Connection tables[2];
  if (!tables[index])
    tables[index] = filledTable(tokenizerName(index));
  return tables[index].get();
}

void BM_FillSearchTable(benchmark::State& state) {
  const char* tokenizer = tokenizerName(static_cast<int>(state.range(0)));
  // Builds the names before timing starts, so the first iteration does not pay for them.
  libraryNames();
  for (auto _ : state)
    benchmark::DoNotOptimize(filledTable(tokenizer));
  state.SetLabel(tokenizer);
  // As a rate the count is divided by the elapsed time: 3 iterations of 100,000 names in 1.5 s
  // give 200,000 names/s.
  state.counters["names/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kNameCount, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FillSearchTable)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

void runQuery(benchmark::State& state, const char* pattern) {
  const int index = static_cast<int>(state.range(0));
  sqlite3* db = sharedTable(index);
  sqlite3_stmt* query = nullptr;
  check(sqlite3_prepare_v2(db, "SELECT rowid FROM search_aggregation WHERE sys MATCH ?1", -1,
                           &query, nullptr) == SQLITE_OK,
        "prepare query");
  sqlite3_bind_text(query, 1, pattern, -1, SQLITE_STATIC);
  std::int64_t rows = 0;
  for (auto _ : state) {
    rows = 0;
    while (sqlite3_step(query) == SQLITE_ROW)
      rows += sqlite3_column_int64(query, 0) != 0;
    // Reset rewinds the query but keeps its binding, so the next iteration runs the same match
    // again.
    sqlite3_reset(query);
  }
  sqlite3_finalize(query);
  state.SetLabel(tokenizerName(index));
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_MatchOneTerm(benchmark::State& state) {
  runQuery(state, "loop");
}
BENCHMARK(BM_MatchOneTerm)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MatchTwoLetterPrefix(benchmark::State& state) {
  runQuery(state, "ab*");
}
BENCHMARK(BM_MatchTwoLetterPrefix)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_TokenizerThroughput(benchmark::State& state) {
  std::string text;
  // All names joined by newlines into one text, so a single cursor tokenizes the whole library per
  // iteration.
  for (const std::string& name : libraryNames())
    text += name + '\n';
  const sqlite3_tokenizer_module* module = SQuorvanTokenizerModule();
  sqlite3_tokenizer* tokenizer = nullptr;
  module->xCreate(0, nullptr, &tokenizer);
  for (auto _ : state) {
    sqlite3_tokenizer_cursor* cursor = nullptr;
    module->xOpen(tokenizer, text.data(), static_cast<int>(text.size()), &cursor);
    const char* token;
    int size, start, end, position;
    // Any result other than SQLITE_OK, including the end of the text, ends the pass.
    while (module->xNext(cursor, &token, &size, &start, &end, &position) == SQLITE_OK)
      benchmark::DoNotOptimize(token);
    module->xClose(cursor);
  }
  module->xDestroy(tokenizer);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_TokenizerThroughput)->Unit(benchmark::kMillisecond);

void BM_KeyForId(benchmark::State& state) {
  std::vector<std::uint32_t> ids;
  // Every known key id plus one that matches none, visited in turn so successive calls look up
  // different keys.
  for (const vl::MetadataKey& key : vl::metadataKeys().keys())
    ids.push_back(key.mId);
  ids.push_back(0x61626364u); // one miss
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(&vl::metadataKeys().keyForId(ids[i]));
    i = i + 1 == ids.size() ? 0 : i + 1;
  }
}
BENCHMARK(BM_KeyForId);

void BM_FileKindForFileType(benchmark::State& state) {
  static const char* const kTypes[] = {"wav-", "aiff", "qvs-", "qvc-", "qdg-", "mp3-", "flac",
                                       "fldr", "dfld", "plug", "keyw", "tmpl", "qzp-", "png-"};
  std::vector<std::uint32_t> ids;
  for (const char* type : kTypes)
    ids.push_back(std::uint32_t(std::uint8_t(type[0])) << 24 |
                  std::uint32_t(std::uint8_t(type[1])) << 16 |
                  std::uint32_t(std::uint8_t(type[2])) << 8 | std::uint8_t(type[3]));
  std::size_t i = 0;
  for (auto _ : state) {
    // Cycles through the fourteen type ids, wrapping back to the first after the last.
    benchmark::DoNotOptimize(vl::fileKindForFileType(ids[i]));
    i = i + 1 == ids.size() ? 0 : i + 1;
  }
}
BENCHMARK(BM_FileKindForFileType);

} // namespace
