// The library database files.db:
// - opening a fresh file (schema, temporary objects, every named statement
//   and the keyword query prepared) and an existing one, in ms;
// - SQueryToFileDataVector over the 10,000 siblings that KSiblingsQuery
//   yields, the hot path of every browser query, per row; beside it the same
//   statement only stepped, which is what SQLite alone costs.
// Files live in a temporary folder removed at exit.

#include "Kestos/environment/TestEnv.h"
#include "Kestos/object/TRefPtr.h"

#include "quorvan/database/DatabaseTransactions.h"
#include "quorvan/vesk_library/FileDataReaders.h"
#include "quorvan/vesk_library/FileDbStatements.h"
#include "quorvan/vesk_library/FileKinds.h"
#include "quorvan/vesk_library/TFileDatabase.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Number of files that SiblingsDatabase puts into its one folder, and the row count both sibling
// benchmarks require.
constexpr int kSiblings = 10000;
// Passed as filetype: kFolderCode marks folder rows and kWaveCode marks the files inside them.
constexpr std::uint32_t kWaveCode = SFourCharCode("wav-");
constexpr std::uint32_t kFolderCode = SFourCharCode("fldr");

// A failed setup step aborts, so no run ever times a partial result.
void check(bool condition) {
  if (!condition)
    std::abort();
}

// The folder is a function-level static, created on the first call and shared by every later name.
std::string File(const char* name) {
  static const NTestEnv::TTempFolder folder("file_database_bench");
  return folder.GetPath().string() + "/" + name;
}

// Removes the database together with any journal, WAL, shared-memory and corruption-report file
// beside it; removing a file that does not exist just returns false.
void RemoveDatabaseFiles(const std::string& file) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm", "-corrupted.txt"})
    std::filesystem::remove(file + suffix);
}

// Opens the file with the writable option and a default upgrade callback.
TRefPtr<TFileDatabase> OpenDatabase(const std::string& file) {
  TRefPtr<TFileDatabase> database(new TFileDatabase(TFileDatabase::kOptionWritable));
  database->OpenAndFlag(quorvan::filesystem::path(file), TUpgradeCallback());
  return database;
}

// Adds one file row under parent with fixed date, size and flags, and returns the new row's id so
// that later rows can use it as their parent.
std::uint32_t Insert(TFileDatabase& database, std::uint32_t parent, const std::string& name,
                     std::uint32_t type) {
  TDbStatementGuard insert(database.FindStatement(KInsertFileStmt));
  // filekind is derived from type, so it always matches the filetype bound beside it.
  insert->BindInt64(":parentid", parent)
      .BindInt64(":filetype", type)
      .BindInt64(":filekind", quorvan::vesk_library::fileKindForFileType(type))
      .BindInt(":moddate", 1'600'000'000)
      .BindInt64(":filesize", 123456)
      .BindUtf8(":name", name)
      .BindInt64(":flags", 3)
      .BindInt(":scannerversion", 1)
      .BindInt(":devicetype", 0)
      .BindInt(":device_arch", 0)
      .BindUtf8(":deviceid", "")
      .BindInt(":subtype", 0);
  insert->Exec();
  // Read straight after Exec, the last rowid is this row's id; it is narrowed to 32 bits.
  return static_cast<std::uint32_t>(database.GetConnection()->LastInsertRowId());
}

void BM_OpenFreshFileDatabase(benchmark::State& state) {
  const std::string file = File("fresh.db");
  for (auto _ : state) {
    // Deleting the files is untimed, so every timed open starts with no file present.
    state.PauseTiming();
    RemoveDatabaseFiles(file);
    state.ResumeTiming();
    TRefPtr<TFileDatabase> database = OpenDatabase(file);
    check(database->IsOpen());
    database->Close();
  }
}

void BM_OpenExistingFileDatabase(benchmark::State& state) {
  const std::string file = File("existing.db");
  // Created once, untimed, before the loop, so each timed open finds an existing file.
  RemoveDatabaseFiles(file);
  OpenDatabase(file)->Close();
  for (auto _ : state) {
    TRefPtr<TFileDatabase> database = OpenDatabase(file);
    check(database->IsOpen());
    database->Close();
  }
}

// A library with one folder of kSiblings files below a place, made once;
// answers the id of one of the files.
TFileDatabase& SiblingsDatabase(std::uint32_t& fileId) {
  // Written inside the initializer below, so once sDatabase exists it holds the id of the last of
  // the kSiblings files.
  static std::uint32_t sFileId = 0;
  static TRefPtr<TFileDatabase> sDatabase = [] {
    const std::string file = File("siblings.db");
    RemoveDatabaseFiles(file);
    TRefPtr<TFileDatabase> database = OpenDatabase(file);
    // One transaction covers the root, Library, Samples and 10,000 file rows (10,003 inserts), so
    // there is a single commit.
    quorvan::database::Transaction transaction;
    database->BeginTransaction(transaction, true);
    const std::uint32_t root = Insert(*database, 0, "/", kFolderCode);
    const std::uint32_t library = Insert(*database, root, "Library", kFolderCode);
    // Registers the Library row as a place of kind 0; Samples and its files lie below it.
    TDbStatementGuard place(database->FindStatement(KInsertLibraryFolderStmt));
    place->BindInt64(":fileid", library).BindInt(":kind", 0).BindUtf8(":name", "Library");
    place->Exec();
    const std::uint32_t folder = Insert(*database, library, "Samples", kFolderCode);
    for (int i = 0; i < kSiblings; ++i)
      sFileId = Insert(*database, folder, "sample-" + std::to_string(i) + ".wav", kWaveCode);
    SCommitTransaction(transaction);
    return database;
  }();
  fileId = sFileId;
  return *sDatabase;
}

void BM_SiblingsToFileData(benchmark::State& state) {
  std::uint32_t fileId = 0;
  TFileDatabase& database = SiblingsDatabase(fileId);
  for (auto _ : state) {
    // Bound to one file's id, the query yields every file in that folder, that file included,
    // which is why the check below expects exactly kSiblings rows.
    TRefPtr<TDbStatement> statement = database.FindStatement(KSiblingsQuery);
    statement->BindInt64(":fileid", fileId);
    // Converting every row to TFileData is the part that BM_SiblingsStepOnly leaves out.
    const std::vector<TFileData> rows = SQueryToFileDataVector(statement);
    check(rows.size() == kSiblings);
    benchmark::DoNotOptimize(rows.data());
  }
  // kIsIterationInvariantRate gives rows per second (kSiblings times iterations over time);
  // kInvert turns that into seconds per row.
  state.counters["per_row"] = benchmark::Counter(
      kSiblings, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SiblingsStepOnly(benchmark::State& state) {
  std::uint32_t fileId = 0;
  TFileDatabase& database = SiblingsDatabase(fileId);
  for (auto _ : state) {
    TDbStatementGuard statement(database.FindStatement(KSiblingsQuery));
    statement->BindInt64(":fileid", fileId);
    int rows = 0;
    // Only steps; no column is read, so this is the SQLite-only baseline.
    while (statement->Step())
      ++rows;
    check(rows == kSiblings);
  }
  state.counters["per_row"] = benchmark::Counter(
      kSiblings, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_OpenFreshFileDatabase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenExistingFileDatabase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SiblingsToFileData)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SiblingsStepOnly)->Unit(benchmark::kMillisecond);

} // namespace
