// The device-related labels on one library of 100,000 samples in 1,000
// folders (20 places of 50 folders of 100 samples), with virtual folders of
// groups 1 and 3 named by the folders' names, 10 built-in instruments with
// 50 presets and 30 patching-product device files, each in ms per call,
// without a term and with a usable one: the built-in instruments, the
// patching-product categories, the drum-hit virtual folders and the files of
// one of them. Every tenth sample is a piano (an instrument), the term is
// "piano"; half the built-in instruments are found by it, one by its own
// name and four through their presets, and two of the three categories. The
// library is written once per run through the database's writers in one
// transaction, in a temporary folder removed at exit.

#include "LibraryBenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = quorvan::filesystem;
using librarybench::check;
using librarybench::kFilesPerFolder;
using librarybench::kFoldersPerPlace;
using librarybench::kPlaces;
using quorvan::vesk_library::Metadata;

// Folders are named "Hits 0" to "Hits 24"; group 3 has "Hit 0" to "Hit 9".
constexpr int kFolderNames = 25;
constexpr int kDrumHitFolders = 10;
// Built-in instruments in the first place (of the core library): "Grand
// Piano" and "Synth 1" to "Synth 9", each with presets in a folder named by
// their type; the presets of even synths are pianos.
constexpr int kDevices = 10;
constexpr int kPresetsPerDevice = 5;
// Patching-product device files by turns instrument, audio effect and MIDI
// effect; the MIDI effects are no pianos.
constexpr int kZolFiles = 30;
constexpr const char* kZolCategories[] = {"Zol Instrument", "Zol Audio Effect", "Zol MIDI Effect"};
// The devices label's group for preset folders.
constexpr std::uint32_t kDeviceGroup = 2;
constexpr std::uint32_t kInstrumentType = 1;

std::vector<TVirtualFolderDefinition> VirtualFolders() {
  std::vector<TVirtualFolderDefinition> folders;
  for (int i = 0; i < kDrumHitFolders; ++i) {
    const TString pattern = TString::FromUtf8("Hits " + std::to_string(i));
    folders.push_back({TString::FromUtf8("Hit " + std::to_string(i)), 3, {pattern}});
    folders.push_back({TString::FromUtf8("Tag " + std::to_string(i)), 1, {pattern}});
  }
  return folders;
}

void WriteDeviceFiles(TFileDatabase& database);

librarybench::LibraryShape Shape() {
  return {.folderName =
              [](int folder) {
                return std::to_string(folder) + "/Hits " + std::to_string(folder % kFolderNames);
              },
          .more = WriteDeviceFiles,
          .virtualFolders = VirtualFolders()};
}

librarybench::BenchLibrary& Library() {
  static librarybench::BenchLibrary library("library_devices_bench", Shape());
  return library;
}

// Writes the file (or folder) below the first place with its metadata, as
// the scanner finds it on disk.
void Add(TFileDatabase& database, const std::string& relative, const Metadata& metadata,
         bool folder) {
  const std::string path = Library().PlacePath(0) + "/" + relative;
  if (folder) {
    std::filesystem::create_directories(path);
  } else {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "data";
  }
  check(database.AddOrUpdateFileForPath(fs::path(path), metadata) >= 1);
}

void WriteDeviceFiles(TFileDatabase& database) {
  for (int device = 0; device < kDevices; ++device) {
    const std::string id = "device:quorvan:instr:Bench" + std::to_string(device);
    Metadata row;
    row.mVersion = 1;
    row.mFileType = SFourCharCode("dfld");
    row.setValue<std::string>(SFourCharCode("DvTy"), "Instrument");
    row.setValue<std::string>(SFourCharCode("DvId"), id);
    Add(database,
        "Devices/" + (device == 0 ? std::string("Grand Piano") : "Synth " + std::to_string(device)),
        row, true);
    const bool pianos = device > 0 && device % 2 == 0;
    for (int preset = 0; preset < kPresetsPerDevice; ++preset) {
      Metadata metadata;
      metadata.mVersion = 1;
      metadata.setValue<std::string>(SFourCharCode("DvCI"), id);
      metadata.setValue<std::string>(SFourCharCode("DvCN"), "Pads");
      Add(database,
          "Presets/Pads/" + std::string(pianos ? "piano " : "lead ") + std::to_string(device) +
              "-" + std::to_string(preset) + ".qdv",
          metadata, false);
    }
  }
  for (int i = 0; i < kZolFiles; ++i) {
    Metadata metadata;
    metadata.mVersion = 1;
    metadata.mFileType = SFourCharCode("qzp-");
    metadata.setValue<std::string>(SFourCharCode("DvNm"), kZolCategories[i % 3]);
    Add(database,
        "Zol/" + std::string(i % 3 == 2 ? "arp " : "piano ") + std::to_string(i) + ".qzxd",
        metadata, false);
  }
}

void BM_GetBuiltinDevices(benchmark::State& state, const std::string& term, std::size_t expected) {
  LFileSystem& browser = Library().Browser();
  for (auto _ : state)
    check(browser.GetBuiltinDevices(kDeviceGroup, kInstrumentType, term, {}).size() == expected);
}
BENCHMARK_CAPTURE(BM_GetBuiltinDevices, no_term, std::string(), kDevices)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_GetBuiltinDevices, term, std::string("piano"), kDevices / 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FindZ4VTagFolders(benchmark::State& state, const std::string& term, std::size_t expected) {
  LFileSystem& browser = Library().Browser();
  for (auto _ : state)
    check(browser.FindZ4VTagFolders(term, {}).size() == expected);
}
BENCHMARK_CAPTURE(BM_FindZ4VTagFolders, term, std::string("piano"), 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

constexpr THotSwapFilter kSamples{2, 0, 0x38C4};
// Files of one drum-hit folder: "Hits 0" in 2 folders of each place.
constexpr std::size_t kHitFiles = kPlaces * (kFoldersPerPlace / kFolderNames) * kFilesPerFolder;

void BM_FindVirtualFolders(benchmark::State& state, const std::string& term,
                           THotSwapFilter filter) {
  LFileSystem& browser = Library().Browser();
  for (auto _ : state)
    check(browser.FindVirtualFolders(term, filter).size() == kDrumHitFolders);
}
BENCHMARK_CAPTURE(BM_FindVirtualFolders, no_term, std::string(), THotSwapFilter{})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_FindVirtualFolders, term, std::string("piano"), THotSwapFilter{})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_FindVirtualFolders, samples, std::string(), kSamples)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FindFilesInVirtualFolder(benchmark::State& state, const std::string& term,
                                 THotSwapFilter filter, std::size_t expected) {
  LFileSystem& browser = Library().Browser();
  for (auto _ : state)
    check(browser.FindFilesInVirtualFolder(TString("Hit 0"), term, filter).size() == expected);
}
BENCHMARK_CAPTURE(BM_FindFilesInVirtualFolder, no_term, std::string(), THotSwapFilter{}, kHitFiles)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_FindFilesInVirtualFolder, term, std::string("piano"), THotSwapFilter{},
                  kHitFiles / 10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_FindFilesInVirtualFolder, samples, std::string(), kSamples, kHitFiles)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
