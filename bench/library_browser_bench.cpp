// The library browser's database work at library scale:
// - LFileSystem::OpenDatabase of an existing library of 100,000 files
//   (connection, version check, temporary objects, every named statement
//   registered), in ms;
// - the migration of a version-19 library of 10,000 files to the current
//   schema through the browser's open (the chain, the inherited-content
//   marks, then the open of the upgraded file), in s;
// - one sweep batch of 1,000 (TFileDbCleanup::DeleteSomeUnusedFiles, one
//   exclusive transaction with the orphaned metadata and ancestor pairs) on
//   a library of 100,000 rows whose leaves are all marked unused, in ms.
// The 100,000-file library is written once per run with raw SQL in one
// transaction; files live in a temporary folder removed at exit.

#include "Kestos/environment/TestEnv.h"
#include "Kestos/object/TRefPtr.h"
#include "SqliteBenchSupport.h"

#include "MigrationFixture.h"
#include "quorvan/vesk_library/TFileDatabase.h"
#include "quorvan/vesk_library/browser/LFileSystem.h"
#include "quorvan/vesk_library/components/TFileDbCleanup.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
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

} // namespace
