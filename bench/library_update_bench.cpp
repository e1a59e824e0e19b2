// A rescan of an unchanged library through the browser's update interface:
// IFileSystemUpdate::AddOrUpdatePath with an empty update over 10,000 files
// on disk (100 folders of 100 files) that are already in the library, in
// files per second. The counter "rows_written" is the connection's change
// count over the whole run, which must stay 0.
// The tree and the library are made once per run in a temporary folder
// removed at exit.

#include "Kestos/environment/TestEnv.h"
#include "Kestos/object/TRefPtr.h"
#include "quorvan/vesk_library/browser/LFileSystem.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = quorvan::filesystem;

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;

void check(bool condition) {
  if (!condition)
    std::abort();
}

struct TScannedLibrary {
  TScannedLibrary() {
    const std::filesystem::path root =
        std::filesystem::path(mFolder.GetPath().string()) / "library";
    for (int folder = 0; folder < kFolders; ++folder) {
      const std::filesystem::path dir = root / ("folder " + std::to_string(folder));
      std::filesystem::create_directories(dir);
      for (int file = 0; file < kFilesPerFolder; ++file) {
        const std::filesystem::path item = dir / ("sample " + std::to_string(file) + ".wav");
        std::ofstream(item, std::ios::binary) << "RIFF";
        mPaths.emplace_back(item.string());
      }
    }
    mFileSystem = new LFileSystem();
    mFileSystem->OpenDatabase(fs::path(mFolder.GetPath().string() + "/files.db"),
                              TFileDatabase::kOptionWritable | TFileDatabase::kOptionUseWal, 0, 0);
    IFileSystemUpdate& update = *mFileSystem;
    TInterfaceRefPtr<IDatabaseTransaction> transaction = update.BeginTransaction();
    for (const fs::path& path : mPaths)
      check(update.AddOrUpdatePath(path, quorvan::vesk_library::MetadataUpdate()) >= 1);
    transaction->Commit();
  }

  int Changes() const {
    return sqlite3_total_changes(mFileSystem->GetDatabase()->GetConnection()->GetConnection());
  }

  NTestEnv::TTempFolder mFolder{"library_update_bench"};
  std::vector<fs::path> mPaths;
  TRefPtr<LFileSystem> mFileSystem;
};

TScannedLibrary& Library() {
  static TScannedLibrary library;
  return library;
}

void BM_RescanUnchangedLibrary(benchmark::State& state) {
  TScannedLibrary& library = Library();
  IFileSystemUpdate& update = *library.mFileSystem;
  const quorvan::vesk_library::MetadataUpdate empty;
  const int before = library.Changes();
  for (auto _ : state) {
    for (const fs::path& path : library.mPaths)
      benchmark::DoNotOptimize(update.AddOrUpdatePath(path, empty));
  }
  const int written = library.Changes() - before;
  check(written == 0);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(library.mPaths.size()));
  state.counters["rows_written"] = written;
}
BENCHMARK(BM_RescanUnchangedLibrary)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
