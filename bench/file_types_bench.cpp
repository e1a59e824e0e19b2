// Typing library paths by extension, as listings and scans do for every entry.

#include "Kestos/files/AFileTypes.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace fs = quorvan::filesystem;

namespace {

constexpr int kPathCount = 4096;

// Names as a user library and a project folder hold them: mostly audio, some
// sets, presets, images and documents, capitals, several dots, names
// without an extension, a few unregistered extensions and non-ASCII names.
const std::vector<fs::path>& LibraryPaths() {
  static const std::vector<fs::path> paths = [] {
    static const char* const kLeaves[] = {
        "Kick 01.wav",
        "Snare Tight.WAV",
        "Bass Loop 120bpm.aif",
        "Pad Texture.aiff",
        "Vocal Take 3.flac",
        "Field Recording.mp3",
        "Drum Rack.qdg",
        "Reverb Hall.qdv",
        "Live Set.qvs",
        "Live Set [2024-01-05 101010].qvs",
        "Groove Swing 16.qgr",
        "Clip.qvc",
        "cover.jpg",
        "Artwork.PNG",
        "readme.txt",
        "notes.md",
        "Icon",
        "LICENSE",
        "loop.wav.asd",
        "archive.tar.gz",
        "Sample Pack.qvp",
        "Gr\xc3\xbcn Kl\xc3\xa4nge.ogg",
        "Device.qzxd",
        "Tuning.scl",
        "video.mov",
        "Lesson.json",
        "Preset.vstpreset",
        "Bundle.qvnbundle",
    };
    std::vector<fs::path> result;
    result.reserve(kPathCount);
    for (int i = 0; i < kPathCount; ++i) {
      const char* leaf = kLeaves[i % (sizeof(kLeaves) / sizeof(kLeaves[0]))];
      result.emplace_back("/home/someone/Music/Vesk/User Library/Samples/Folder " +
                          std::to_string(i % 53) + "/" + leaf);
    }
    return result;
  }();
  return paths;
}

void BM_FileTypeOfPath(benchmark::State& state) {
  const std::vector<fs::path>& paths = LibraryPaths();
  AFileTypes::Registry(); // filled outside the timing
  for (auto _ : state)
    for (const fs::path& path : paths)
      benchmark::DoNotOptimize(AFileTypes::FileTypeOfPath(path));
  state.SetItemsProcessed(state.iterations() * paths.size());
}
BENCHMARK(BM_FileTypeOfPath);

void BM_FileTypeOfPathText(benchmark::State& state) {
  const std::vector<fs::path>& paths = LibraryPaths();
  AFileTypes::Registry();
  for (auto _ : state)
    for (const fs::path& path : paths)
      benchmark::DoNotOptimize(AFileTypes::FileTypeOfPath(path.c_str()));
  state.SetItemsProcessed(state.iterations() * paths.size());
}
BENCHMARK(BM_FileTypeOfPathText);

} // namespace
