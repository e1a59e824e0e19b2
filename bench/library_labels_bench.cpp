// The pack label and the children of a folder on one library of 100,000
// files in 1,000 folders (20 places, each a pack folder of 50 folders of 100
// files), with 200 packs, each in ms per call: LoadPacks and GetChildren of
// one folder of 100 files, each without a term and with a usable one. Every
// tenth file is a piano (an instrument), the term is "piano". The library is
// written once per run through the database's writers in one transaction,
// in a temporary folder removed at exit.

#include "Kestos/environment/TestEnv.h"
#include "Kestos/files/AFileTypes.h"
#include "Kestos/object/TRefPtr.h"
#include "quorvan/database/Transaction.h"
#include "quorvan/vesk_library/Metadata.h"
#include "quorvan/vesk_library/TFileDatabase.h"
#include "quorvan/vesk_library/browser/LFileSystem.h"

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
using quorvan::vesk_library::Metadata;

constexpr int kPlaces = 20;
constexpr int kFoldersPerPlace = 50;
constexpr int kFilesPerFolder = 100;
constexpr int kPacks = 200;

void check(bool condition) {
  if (!condition)
    std::abort();
}

const NTestEnv::TTempFolder& Folder() {
  static const NTestEnv::TTempFolder folder("library_labels_bench");
  return folder;
}

std::string PlacePath(int place) {
  return Folder().GetPath().string() + "/library/place " + std::to_string(place);
}
std::string FolderPath(int place, int folder) {
  return PlacePath(place) + "/folder " + std::to_string(folder);
}

void Commit(quorvan::database::Transaction& transaction) {
  std::error_code error;
  transaction.commit(error);
  check(!error);
}

void WriteLibrary(TFileDatabase& database) {
  const std::uint32_t waveType =
      AFileTypes::TypeIdForFileType(AFileTypes::FileTypeOfPath(fs::path("x.wav")));
  quorvan::database::Transaction transaction;
  database.BeginTransaction(transaction, true);
  std::vector<TLibraryFolder> places;
  for (int place = 0; place < kPlaces; ++place) {
    std::filesystem::create_directories(PlacePath(place));
    // A pack folder as the scanner writes it.
    Metadata pack;
    pack.mVersion = 8;
    pack.mFileType = SFourCharCode("lfld");
    pack.setValue<std::string>(SFourCharCode("PaId"), "pack." + std::to_string(place));
    const std::uint32_t placeId = database.AddOrUpdateFileForPath(fs::path(PlacePath(place)), pack);
    check(placeId >= 1);
    places.push_back({placeId, place % 2 == 0 ? 0u : 6u, TString("place")});
    for (int folder = 0; folder < kFoldersPerPlace; ++folder) {
      std::filesystem::create_directories(FolderPath(place, folder));
      const std::uint32_t folderId =
          database.AddOrUpdateFileForPath(fs::path(FolderPath(place, folder)), std::nullopt);
      check(folderId >= 1);
      for (int item = 0; item < kFilesPerFolder; ++item) {
        const bool piano = item % 10 == 0;
        Metadata metadata;
        metadata.mVersion = 1;
        metadata.setValue<std::string>(SFourCharCode("DvTy"),
                                       piano ? "Instrument" : "Audio Effect");
        database.InsertFile(
            0, folderId,
            TString::FromUtf8((piano ? "piano " : "sample ") + std::to_string(item) + ".wav"),
            1600000000, 4096, waveType, 3, true, metadata);
      }
    }
  }
  for (int i = 0; i < kPacks; ++i) {
    TPackData pack;
    pack.mName = TString::FromUtf8("Pack " + std::to_string(i));
    pack.mPackId = TString::FromUtf8("id." + std::to_string(i));
    pack.mVendor = TString("Maker");
    pack.mFileType = SFourCharCode(i % 2 == 0 ? "apck" : "upck");
    check(database.AddOrUpdatePack(pack) >= 1);
  }
  database.SetLibraryFolders(places);
  Commit(transaction);
  check(sqlite3_exec(database.GetConnection()->GetConnection(), "ANALYZE", nullptr, nullptr,
                     nullptr) == SQLITE_OK);
}

// The browser on the library, written on first use.
LFileSystem& Browser() {
  static TRefPtr<LFileSystem> fileSystem = [] {
    const std::string file = Folder().GetPath().string() + "/db/files.db";
    std::filesystem::create_directories(Folder().GetPath().string() + "/db");
    {
      TRefPtr<TFileDatabase> database(new TFileDatabase(TFileDatabase::kOptionWritable));
      database->OpenAndFlag(fs::path(file), TUpgradeCallback());
      WriteLibrary(*database);
      database->Close();
    }
    TRefPtr<LFileSystem> browser(new LFileSystem());
    browser->OpenDatabase(fs::path(file), 1, 0, 0);
    return browser;
  }();
  return *fileSystem;
}

void BM_LoadPacks(benchmark::State& state, const std::string& term, THotSwapFilter filter,
                  std::size_t expected) {
  LFileSystem& browser = Browser();
  for (auto _ : state)
    check(browser.LoadPacks(term, filter).size() == expected);
}
BENCHMARK_CAPTURE(BM_LoadPacks, no_term, std::string(), THotSwapFilter{}, kPacks + kPlaces)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_LoadPacks, term, std::string("piano"), THotSwapFilter{}, kPlaces)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_LoadPacks, instrument_no_term, std::string(), THotSwapFilter{0, 1, 0}, kPlaces)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_LoadPacks, instrument_term, std::string("piano"), THotSwapFilter{0, 1, 0},
                  kPlaces)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_GetChildren(benchmark::State& state, const std::string& term, std::size_t expected) {
  LFileSystem& browser = Browser();
  const std::uint32_t folderId =
      browser.GetDatabase()->FindFileIdForPath(fs::path(FolderPath(kPlaces / 2, 0)));
  check(folderId >= 1);
  for (auto _ : state)
    check(browser.GetChildren(folderId, term, {}).size() == expected);
}
BENCHMARK_CAPTURE(BM_GetChildren, no_term, std::string(), kFilesPerFolder)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_GetChildren, term, std::string("piano"), kFilesPerFolder / 10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
