// The library database's maintenance of one library of 100,000 files in 20
// places (20 place folders of 50 folders of 100 files; every tenth file
// carries one of 200 keywords), each in ms:
// - TFileDatabase::SetLibraryFolders alternating two lists of 20 folders:
//   all place folders, then the even ones with the first folder of each odd
//   one, so that every call moves the place ids of about 51,000 rows;
// - TFileDatabase::CleanupKeywords with 100 keywords that no file carries;
// - TFileDatabase::CleanupAncestors with a tenth of the pairs copied onto
//   missing rows (about 60,000).
// The library is written once per run through the database's writers in
// one transaction, in a temporary folder removed at exit; each benchmark
// works on a copy. The keywords and pairs to clean up are put back, with
// the timing paused, before every iteration.

#include "Kestos/environment/TestEnv.h"
#include "Kestos/files/AFileTypes.h"
#include "Kestos/object/TRefPtr.h"
#include "quorvan/database/Transaction.h"
#include "quorvan/vesk_library/Metadata.h"
#include "quorvan/vesk_library/TFileDatabase.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = quorvan::filesystem;

constexpr int kPlaces = 20;
constexpr int kFoldersPerPlace = 50;
constexpr int kFilesPerFolder = 100;
constexpr int kKeywords = 200;
constexpr int kStaleKeywords = 100;
constexpr std::uint32_t kKeywordKey = SFourCharCode("Keyw");

void check(bool condition) {
  if (!condition)
    std::abort();
}

const NTestEnv::TTempFolder& Folder() {
  static const NTestEnv::TTempFolder folder("library_maintenance_bench");
  return folder;
}

std::string Root() {
  return Folder().GetPath().string() + "/library";
}
std::string PlacePath(int place) {
  return Root() + "/place " + std::to_string(place);
}
std::string FolderPath(int place, int folder) {
  return PlacePath(place) + "/folder " + std::to_string(folder);
}

TRefPtr<TFileDatabase> OpenDatabase(const std::string& file) {
  TRefPtr<TFileDatabase> database(new TFileDatabase(TFileDatabase::kOptionWritable));
  database->OpenAndFlag(fs::path(file), TUpgradeCallback());
  check(database->GetConnection() != nullptr);
  return database;
}

void Commit(quorvan::database::Transaction& transaction) {
  std::error_code error;
  transaction.commit(error);
  check(!error);
}

void Exec(TFileDatabase& database, const char* sql) {
  check(sqlite3_exec(database.GetConnection()->GetConnection(), sql, nullptr, nullptr, nullptr) ==
        SQLITE_OK);
}

// The folders on disk, the rows through the writers; no places yet.
void WriteLibrary(const std::string& file) {
  for (int place = 0; place < kPlaces; ++place)
    for (int folder = 0; folder < kFoldersPerPlace; ++folder)
      std::filesystem::create_directories(FolderPath(place, folder));
  const std::uint32_t waveType =
      AFileTypes::TypeIdForFileType(AFileTypes::FileTypeOfPath(fs::path("x.wav")));
  TRefPtr<TFileDatabase> database = OpenDatabase(file);
  quorvan::database::Transaction transaction;
  database->BeginTransaction(transaction, true);
  int count = 0;
  for (int place = 0; place < kPlaces; ++place) {
    for (int folder = 0; folder < kFoldersPerPlace; ++folder) {
      const std::uint32_t folderId =
          database->AddOrUpdateFileForPath(fs::path(FolderPath(place, folder)), std::nullopt);
      check(folderId >= 1);
      for (int item = 0; item < kFilesPerFolder; ++item, ++count) {
        std::optional<quorvan::vesk_library::Metadata> metadata;
        if (count % 10 == 0) {
          metadata.emplace();
          metadata->addValue<std::string>(kKeywordKey, "Genre|genre " + std::to_string(count % 20) +
                                                           "|style " +
                                                           std::to_string(count % kKeywords));
        }
        database->InsertFile(0, folderId,
                             TString::FromUtf8("sample " + std::to_string(item) + ".wav"),
                             1600000000, 4096, waveType, 3, true, metadata);
      }
    }
  }
  Commit(transaction);
  Exec(*database, "ANALYZE");
  database->Close();
}

// The library, written on first use.
const std::string& Library() {
  static const std::string file = [] {
    const std::string name = Folder().GetPath().string() + "/library.db";
    WriteLibrary(name);
    return name;
  }();
  return file;
}

TRefPtr<TFileDatabase> OpenCopy(const std::string& name) {
  const std::string file = Folder().GetPath().string() + "/" + name;
  std::filesystem::remove(file);
  std::filesystem::copy_file(Library(), file);
  return OpenDatabase(file);
}

std::uint32_t IdOf(TFileDatabase& database, const std::string& path) {
  const std::uint32_t id = database.FindFileIdForPath(fs::path(path));
  check(id >= 1);
  return id;
}

void BM_SetLibraryFolders(benchmark::State& state) {
  TRefPtr<TFileDatabase> database = OpenCopy("places.db");
  std::vector<TLibraryFolder> lists[2];
  for (int place = 0; place < kPlaces; ++place) {
    lists[0].push_back({IdOf(*database, PlacePath(place)), 0, TString("place")});
    const std::string second = place % 2 == 0 ? PlacePath(place) : FolderPath(place, 0);
    lists[1].push_back({IdOf(*database, second), 0, TString("place")});
  }
  database->SetLibraryFolders(lists[0]);
  int next = 1;
  for (auto _ : state) {
    // 20 folders and the plug-in place, all at the top.
    check(database->SetLibraryFolders(lists[next]).size() == kPlaces + 1);
    next = 1 - next;
  }
  database->Close();
}
BENCHMARK(BM_SetLibraryFolders)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CleanupKeywords(benchmark::State& state) {
  TRefPtr<TFileDatabase> database = OpenCopy("keywords.db");
  const fs::path noUserKeywords(Folder().GetPath().string() + "/no user keywords.txt");
  const TString stale("Stale|keyword 0");
  for (auto _ : state) {
    state.PauseTiming();
    {
      quorvan::database::Transaction transaction;
      database->BeginTransaction(transaction, true);
      for (int i = 0; i < kStaleKeywords; ++i)
        database->GetOrCreateKeyword(TString::FromUtf8("Stale|keyword " + std::to_string(i)));
      Commit(transaction);
    }
    check(database->FindFileIdForKeywordPath(stale) >= 1);
    state.ResumeTiming();
    database->CleanupKeywords(noUserKeywords);
    state.PauseTiming();
    check(database->FindFileIdForKeywordPath(stale) == 0);
    check(database->FindFileIdForKeywordPath(TString("Genre|genre 0|style 0")) >= 1);
    state.ResumeTiming();
  }
  database->Close();
}
BENCHMARK(BM_CleanupKeywords)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

std::int64_t CountStalePairs(TFileDatabase& database) {
  sqlite3_stmt* statement = nullptr;
  check(sqlite3_prepare_v2(database.GetConnection()->GetConnection(),
                           "SELECT COUNT(*) FROM ancestors WHERE file_id >= 10000000", -1,
                           &statement, nullptr) == SQLITE_OK);
  check(sqlite3_step(statement) == SQLITE_ROW);
  const std::int64_t count = sqlite3_column_int64(statement, 0);
  sqlite3_finalize(statement);
  return count;
}

void BM_CleanupAncestors(benchmark::State& state) {
  TRefPtr<TFileDatabase> database = OpenCopy("ancestors.db");
  for (auto _ : state) {
    state.PauseTiming();
    // Pairs of rows that are gone; nothing in the writers leaves them.
    Exec(*database, "INSERT INTO ancestors (file_id, ancestor_id)"
                    " SELECT file_id + 10000000, ancestor_id FROM ancestors"
                    " WHERE file_id % 10 = 0");
    check(CountStalePairs(*database) > 0);
    state.ResumeTiming();
    database->CleanupAncestors();
    state.PauseTiming();
    check(CountStalePairs(*database) == 0);
    state.ResumeTiming();
  }
  database->Close();
}
BENCHMARK(BM_CleanupAncestors)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
