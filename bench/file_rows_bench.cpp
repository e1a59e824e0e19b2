// Writing rows of the library database files.db:
// - a scan-like load: AddOrUpdateFileByName of 100,000 files in 1,000
//   folders with a few metadata values each, inside one outer transaction;
//   reports files per second and the share of the time spent inside SQLite
//   statements (summed from SQLite's own profile callback, which counts from
//   a statement's first step to its end or reset: an upper bound);
// - IncreaseUseCount and GetFileData per call on a library of 1,000 files.
// Files live in a temporary folder removed at exit.

#include "Kestos/object/TRefPtr.h"

#include "quorvan/database/Transaction.h"
#include "quorvan/testing/TempFolder.h"
#include "quorvan/vesk_library/TFileData.h"
#include "quorvan/vesk_library/TFileDatabase.h"
#include "quorvan/vesk_library/TFileRecord.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using quorvan::vesk_library::Metadata;

namespace {

// 1,000 folders of 100 files each make the 100,000 files of the scan-like load.
constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;
constexpr std::uint32_t kWaveCode = SFourCharCode("wav-");

// A failed setup step or insert aborts the run.
void check(bool condition) {
  if (!condition)
    std::abort();
}

// The folder is a function-level static, created on the first call and shared by every database
// file.
std::string File(const char* name) {
  static const quorvan::testing::TempFolder folder("file_rows_bench");
  return folder.Root() + "/" + name;
}

void RemoveDatabaseFiles(const std::string& file) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm", "-corrupted.txt"})
    std::filesystem::remove(file + suffix);
}

// Always starts with no file present, so the schema is built fresh and no rows remain from earlier
// runs; it aborts if the open fails.
TRefPtr<TFileDatabase> OpenFresh(const std::string& file) {
  RemoveDatabaseFiles(file);
  TRefPtr<TFileDatabase> database(new TFileDatabase(TFileDatabase::kOptionWritable));
  database->OpenAndFlag(quorvan::filesystem::path(file), TUpgradeCallback());
  check(database->IsOpen());
  return database;
}

// The folder and file numbers alone decide the path, so the same pair gives the same record;
// Record(3, 42) names /, library, folder-3, sample-42.wav.
TFileRecord Record(int folder, int file) {
  TFileRecord record;
  record.mRootName = TString("/");
  record.mFolders = {TString("library"), TString::FromUtf8("folder-" + std::to_string(folder))};
  record.mFileName = TString::FromUtf8("sample-" + std::to_string(file) + ".wav");
  record.mFileType = kWaveCode;
  record.mModDate = 1'600'000'000;
  record.mSize = 123456;
  return record;
}

// Artist repeats every 50 folders and genre every 7 files, so Values(53, 9) gives Take 9, Artist
// 3, Genre 2.
Metadata Values(int folder, int file) {
  Metadata metadata;
  metadata.mVersion = 4;
  metadata.addValue<std::string>(SFourCharCode("titl"), "Take " + std::to_string(file));
  metadata.addValue<std::string>(SFourCharCode("arts"), "Artist " + std::to_string(folder % 50));
  metadata.addValue<std::string>(SFourCharCode("genr"), "Genre " + std::to_string(file % 7));
  return metadata;
}

// Sums the time SQLite reports for every finished statement.
int AddStatementTime(unsigned type, void* context, void*, void* elapsed) {
  if (type == SQLITE_TRACE_PROFILE)
    *static_cast<std::int64_t*>(context) += *static_cast<sqlite3_int64*>(elapsed);
  return 0;
}

void BM_ScanLikeLoad(benchmark::State& state) {
  const std::string file = File("scan.db");
  std::int64_t files = 0;
  double seconds = 0;
  std::int64_t sqliteNanoseconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Opening and attaching the profile callback are untimed; one counter collects the time across
    // all iterations.
    TRefPtr<TFileDatabase> database = OpenFresh(file);
    sqlite3_trace_v2(database->GetConnection()->GetConnection(), SQLITE_TRACE_PROFILE,
                     &AddStatementTime, &sqliteNanoseconds);
    state.ResumeTiming();
    // steady_clock brackets only the insert-and-commit block, and that time is the denominator of
    // both counters.
    const auto start = std::chrono::steady_clock::now();
    {
      quorvan::database::Transaction outer;
      database->BeginTransaction(outer, true);
      for (int folder = 0; folder < kFolders; ++folder)
        for (int item = 0; item < kFilesPerFolder; ++item)
          check(database->AddOrUpdateFileByName(Record(folder, item), Values(folder, item)) >= 1);
      std::error_code error;
      outer.commit(error);
      check(!error);
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    files += kFolders * kFilesPerFolder;
    state.PauseTiming();
    // Untimed: detach the profile callback, then close the database.
    sqlite3_trace_v2(database->GetConnection()->GetConnection(), 0, nullptr, nullptr);
    database->Close();
    state.ResumeTiming();
  }
  // Example: 100,000 files in 2 s gives files_per_s 50,000, and 1.2e9 ns of statement time gives
  // sqlite_share 0.6.
  state.counters["files_per_s"] = static_cast<double>(files) / seconds;
  state.counters["sqlite_share"] = static_cast<double>(sqliteNanoseconds) / 1e9 / seconds;
}
// Exactly one iteration, since each iteration rebuilds the whole database from scratch.
BENCHMARK(BM_ScanLikeLoad)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A library of 1,000 files for the per-call measurements.
struct SmallLibrary {
  TRefPtr<TFileDatabase> database;
  std::vector<std::uint32_t> ids;

  // Writes 1,000 files spread over 10 folders by item % 10 in one transaction, and keeps each
  // returned id in ids.
  explicit SmallLibrary(const char* name) : database(OpenFresh(File(name))) {
    quorvan::database::Transaction outer;
    database->BeginTransaction(outer, true);
    for (int item = 0; item < 1000; ++item)
      ids.push_back(database->AddOrUpdateFileByName(Record(item % 10, item), Values(0, item)));
    std::error_code error;
    outer.commit(error);
    check(!error);
  }
  // The database is closed when the library goes out of scope at the end of the benchmark.
  ~SmallLibrary() { database->Close(); }
};

void BM_IncreaseUseCount(benchmark::State& state) {
  SmallLibrary library("use_count.db");
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(library.database->IncreaseUseCount(library.ids[next]));
    // Cycling through all 1,000 ids spreads the calls over every row instead of repeating one.
    next = (next + 1) % library.ids.size();
  }
}
BENCHMARK(BM_IncreaseUseCount)->Unit(benchmark::kMicrosecond);

void BM_GetFileData(benchmark::State& state) {
  SmallLibrary library("file_data.db");
  std::size_t next = 0;
  for (auto _ : state) {
    TFileData data = library.database->GetFileData(library.ids[next]);
    // Marks the returned data as used so the call is not optimized away.
    benchmark::DoNotOptimize(data);
    next = (next + 1) % library.ids.size();
  }
}
BENCHMARK(BM_GetFileData)->Unit(benchmark::kMicrosecond);

} // namespace

// BENCHMARK_MAIN supplies main, which runs every registered benchmark.
BENCHMARK_MAIN();
