// The pack label and the children of a folder on one library of 100,000
// files in 1,000 folders (20 places, each a pack folder of 50 folders of 100
// files), with 200 packs, each in ms per call: LoadPacks and GetChildren of
// one folder of 100 files, each without a term and with a usable one. Every
// tenth file is a piano (an instrument), the term is "piano". The library is
// written once per run through the database's writers in one transaction,
// in a temporary folder removed at exit.

#include "LibraryBenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

namespace fs = quorvan::filesystem;
using librarybench::check;
using librarybench::kFilesPerFolder;
using librarybench::kFoldersPerPlace;
using librarybench::kPlaces;
using quorvan::vesk_library::Metadata;

constexpr int kPacks = 200;

void WritePacks(TFileDatabase& database) {
  for (int i = 0; i < kPacks; ++i) {
    TPackData pack;
    pack.mName = TString::FromUtf8("Pack " + std::to_string(i));
    pack.mPackId = TString::FromUtf8("id." + std::to_string(i));
    pack.mVendor = TString("Maker");
    pack.mFileType = SFourCharCode(i % 2 == 0 ? "apck" : "upck");
    check(database.AddOrUpdatePack(pack) >= 1);
  }
}

librarybench::LibraryShape Shape() {
  return {.folderName = [](int folder) { return "folder " + std::to_string(folder); },
          // A pack folder as the scanner writes it.
          .placeMetadata = [](int place) -> std::optional<Metadata> {
            Metadata pack;
            pack.mVersion = 8;
            pack.mFileType = SFourCharCode("lfld");
            pack.setValue<std::string>(SFourCharCode("PaId"), "pack." + std::to_string(place));
            return pack;
          },
          .more = WritePacks};
}

librarybench::BenchLibrary& Library() {
  static librarybench::BenchLibrary library("library_labels_bench", Shape());
  return library;
}

void BM_LoadPacks(benchmark::State& state, const std::string& term, THotSwapFilter filter,
                  std::size_t expected) {
  LFileSystem& browser = Library().Browser();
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
  LFileSystem& browser = Library().Browser();
  const std::uint32_t folderId =
      browser.GetDatabase()->FindFileIdForPath(fs::path(Library().FolderPath(kPlaces / 2, 0)));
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
