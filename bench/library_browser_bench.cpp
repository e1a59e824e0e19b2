// The library browser's database work at library scale:
// - LFileSystem::OpenDatabase of an existing library of 100,000 files
//   (connection, version check, temporary objects, every named statement
//   registered), in ms;
// - the migration of a version-19 library of 10,000 files to the current
//   schema through the browser's open (the chain, the inherited-content
//   marks, then the open of the upgraded file), in s;
// - one sweep batch of 1,000 (TFileDbCleanup::DeleteSomeUnusedFiles, one
//   exclusive transaction with the orphaned metadata and ancestor pairs) on
//   a library of 100,000 rows whose leaves are all marked unused, in ms;
// - two processes opening one new library at the same moment, each keeping
//   it open as a running host does, from a missing file, an empty one, or an
//   empty one whose lock a third process holds shared (an open library's),
//   with a rollback journal or WAL: the slower open, in ms, with both opens
//   as the counters winner_ms and loser_ms.
// The 100,000-file library is written once per run with raw SQL in one
// transaction; files live in a temporary folder removed at exit.

#include "Kestos/environment/TestEnv.h"
#include "Kestos/object/TRefPtr.h"
#include "SqliteBenchSupport.h"

#include "MigrationFixture.h"
#include "quorvan/database/DatabaseFiles.h"
#include "quorvan/vesk_library/TFileDatabase.h"
#include "quorvan/vesk_library/browser/LFileSystem.h"
#include "quorvan/vesk_library/components/TFileDbCleanup.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

using sqlitebench::check;
using sqlitebench::Exec;
using sqlitebench::Run;

namespace {

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;
constexpr int kMigratedFiles = 10000;
constexpr std::uint32_t kSweepBatch = 1000;

std::string File(const std::string& name) {
  static const NTestEnv::TTempFolder folder("library_browser_bench");
  return folder.GetPath().string() + "/" + name;
}

// A current library: the place "/library" with 1,000 folders of 100 sound
// files, each file with a title and an artist, the closure complete. Made by
// the database itself, filled with raw SQL, analysed as a library in use.
void WriteLibrary(const std::string& file) {
  migrationtest::RemoveDatabaseFiles(file);
  {
    TRefPtr<TFileDatabase> database(new TFileDatabase(TFileDatabase::kOptionWritable));
    database->OpenAndFlag(quorvan::filesystem::path(file), TUpgradeCallback());
    database->Close();
  }
  sqlite3* db = nullptr;
  check(sqlite3_open(file.c_str(), &db) == SQLITE_OK);
  Exec(db, "PRAGMA synchronous = OFF; BEGIN");
  const std::string root = "INSERT INTO files (file_id, parent_id, file_type, file_kind, name) "
                           "VALUES (1, 0, " +
                           std::to_string(migrationtest::Code("fldr")) +
                           ", 512, 'library'); INSERT INTO places VALUES (1, 2, 0, 'library')";
  Exec(db, root.c_str());
  sqlite3_stmt* row = nullptr;
  sqlite3_stmt* ancestor = nullptr;
  sqlite3_stmt* metadata = nullptr;
  sqlite3_stmt* value = nullptr;
  check(sqlite3_prepare_v2(db,
                           "INSERT INTO files (file_id, parent_id, file_type, file_kind, mod_date, "
                           "file_size, name, place_id) VALUES (?1, ?2, ?3, ?4, 1600000000, 4096, "
                           "'item-' || ?1, 1)",
                           -1, &row, nullptr) == SQLITE_OK);
  check(sqlite3_prepare_v2(db, "INSERT INTO ancestors VALUES (?1, ?2)", -1, &ancestor, nullptr) ==
        SQLITE_OK);
  check(sqlite3_prepare_v2(db, "INSERT INTO metadata VALUES (?1, ?2, ?3)", -1, &metadata,
                           nullptr) == SQLITE_OK);
  check(sqlite3_prepare_v2(db, "INSERT INTO metadata_values (id, value) VALUES (?1, 'v' || ?1)", -1,
                           &value, nullptr) == SQLITE_OK);
  const std::int64_t folderType = migrationtest::Code("fldr");
  const std::int64_t waveType = migrationtest::Code("wav-");
  const std::int64_t keys[] = {migrationtest::Code("titl"), migrationtest::Code("arts")};
  std::int64_t id = 1;
  std::int64_t valueId = 0;
  for (int folder = 0; folder < kFolders; ++folder) {
    const std::int64_t folderId = ++id;
    Run(row, {folderId, 1, folderType, 512});
    Run(ancestor, {folderId, 1});
    for (int item = 0; item < kFilesPerFolder; ++item) {
      ++id;
      Run(row, {id, folderId, waveType, 4});
      Run(ancestor, {id, folderId});
      Run(ancestor, {id, 1});
      for (std::int64_t key : keys) {
        ++valueId;
        Run(value, {valueId});
        Run(metadata, {id, key, valueId});
      }
    }
  }
  for (sqlite3_stmt* statement : {row, ancestor, metadata, value})
    sqlite3_finalize(statement);
  Exec(db, "COMMIT; ANALYZE");
  sqlite3_close(db);
}

// The 100,000-file library, written on first use.
const std::string& Library() {
  static const std::string file = [] {
    const std::string name = File("library.db");
    WriteLibrary(name);
    return name;
  }();
  return file;
}

void CopyLibrary(const std::string& target) {
  migrationtest::RemoveDatabaseFiles(target);
  std::filesystem::copy_file(Library(), target);
}

void BM_OpenLibraryOf100000Files(benchmark::State& state) {
  const std::string file = File("open.db");
  CopyLibrary(file);
  for (auto _ : state) {
    TRefPtr<LFileSystem> browser(new LFileSystem());
    browser->OpenDatabase(quorvan::filesystem::path(file), TFileDatabase::kOptionWritable, 0, 0);
    check(browser->IsDatabaseUsable());
    state.PauseTiming();
    browser = TRefPtr<LFileSystem>();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenLibraryOf100000Files)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_MigrateVersion19LibraryOf10000Files(benchmark::State& state) {
  const std::string source = File("version19.db");
  const std::string file = File("migrated.db");
  migrationtest::WriteVersion19Fixture(source, kMigratedFiles);
  for (auto _ : state) {
    state.PauseTiming();
    migrationtest::RemoveDatabaseFiles(file);
    std::filesystem::copy_file(source, file);
    state.ResumeTiming();
    TRefPtr<LFileSystem> browser(new LFileSystem());
    browser->OpenDatabase(quorvan::filesystem::path(file), TFileDatabase::kOptionWritable, 0, 0);
    state.PauseTiming();
    check(browser->GetSchemaVersion() == TFileDatabase::kSchemaVersion);
    check(!browser->GetDatabase()->GetRescanNeeded());
    browser = TRefPtr<LFileSystem>();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MigrateVersion19LibraryOf10000Files)
    ->Iterations(3)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void BM_SweepBatchOf1000On100000Rows(benchmark::State& state) {
  const std::string file = File("sweep.db");
  CopyLibrary(file);
  {
    sqlite3* db = nullptr;
    check(sqlite3_open(file.c_str(), &db) == SQLITE_OK);
    Exec(db, "UPDATE files SET flags = flags | 136 WHERE file_kind & 768 = 0");
    sqlite3_close(db);
  }
  TRefPtr<TFileDatabase> database(new TFileDatabase(TFileDatabase::kOptionWritable));
  database->OpenAndFlag(quorvan::filesystem::path(file), TUpgradeCallback());
  // 100,000 marked leaves: every batch finds a full 1,000.
  for (auto _ : state)
    check(database->GetFileDbCleanup().DeleteSomeUnusedFiles(kSweepBatch) == kSweepBatch);
  database->Close();
}
BENCHMARK(BM_SweepBatchOf1000On100000Rows)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// In a child: waits until \p go closes, opens \p file, writes to \p told what
// the open took in ms (-1 when it failed) and keeps the library open until
// \p release closes.
[[noreturn]] void OpenAndKeepOpen(const std::string& file, std::uint32_t options, int go, int told,
                                  int release) {
  char ignored;
  while (::read(go, &ignored, 1) > 0) {
  }
  double ms = -1;
  const auto start = std::chrono::steady_clock::now();
  TRefPtr<LFileSystem> browser(new LFileSystem());
  try {
    browser->OpenDatabase(quorvan::filesystem::path(file), options, 0, 0);
    if (browser->IsDatabaseUsable())
      ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
               .count();
  } catch (...) {
  }
  if (::write(told, &ms, sizeof ms) != sizeof ms)
    ::_exit(2);
  while (::read(release, &ignored, 1) > 0) {
  }
  browser = TRefPtr<LFileSystem>();
  ::_exit(0);
}

enum class NewLibrary { missing, empty, emptyLockHeld };

void BM_TwoProcessesOpenOneNewLibrary(benchmark::State& state) {
  const auto start = static_cast<NewLibrary>(state.range(0));
  const std::uint32_t options =
      TFileDatabase::kOptionWritable | (state.range(1) ? TFileDatabase::kOptionUseWal : 0);
  const std::string file = File("new-" + std::to_string(state.range(0)) + "-" +
                                std::to_string(state.range(1)) + "/files.db");
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  double winner = 0;
  double loser = 0;
  for (auto _ : state) {
    migrationtest::RemoveDatabaseFiles(file);
    std::filesystem::remove(file + ".lock");
    if (start != NewLibrary::missing)
      std::ofstream(file, std::ios::trunc).flush();
    quorvan::database::DatabaseFileLock held;
    std::error_code error;
    if (start == NewLibrary::emptyLockHeld)
      check(held.lock(quorvan::filesystem::path(file), quorvan::database::LockMode::shared, 0,
                      error));
    int go[2], told[2], release[2];
    check(::pipe(go) == 0 && ::pipe(told) == 0 && ::pipe(release) == 0);
    pid_t children[2];
    for (pid_t& child : children) {
      child = ::fork();
      if (child == 0) {
        ::close(go[1]), ::close(told[0]), ::close(release[1]);
        OpenAndKeepOpen(file, options, go[0], told[1], release[0]);
      }
    }
    ::close(go[0]), ::close(told[1]), ::close(release[0]);
    ::close(go[1]);
    double times[2];
    for (double& ms : times)
      check(::read(told[0], &ms, sizeof ms) == sizeof ms);
    ::close(release[1]);
    ::close(told[0]);
    for (const pid_t child : children)
      ::waitpid(child, nullptr, 0);
    const auto [first, second] = std::minmax(times[0], times[1]);
    if (first < 0) {
      state.SkipWithError("an open failed");
      break;
    }
    state.SetIterationTime(second / 1000);
    winner += first;
    loser += second;
  }
  state.counters["winner_ms"] = benchmark::Counter(winner, benchmark::Counter::kAvgIterations);
  state.counters["loser_ms"] = benchmark::Counter(loser, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TwoProcessesOpenOneNewLibrary)
    ->ArgNames({"start", "wal"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

} // namespace
