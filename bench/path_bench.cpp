// Normal form, comparison and hashing of library-sized path sets.

#include "quorvan/filesystem/Path.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace fs = quorvan::filesystem;

namespace {

constexpr int kPathCount = 100000;

// Paths as a music library holds them: drive, home and virtual roots, both
// separators, some "." and ".." and trailing separators.
const std::vector<fs::path>& library_paths() {
  // Built on the first call and shared by all three benchmarks, so the 100,000 paths are made
  // before any timed loop.
  static const std::vector<fs::path> paths = [] {
    std::vector<fs::path> result;
    result.reserve(kPathCount);
    for (int i = 0; i < kPathCount; ++i) {
      // Index 5 gives "Artist 5", "Album 5" and "5 Track name.wav", and since 5 % 4 is 1 it takes
      // the home form below.
      std::string artist = "Artist " + std::to_string(i % 997);
      std::string album = "Album " + std::to_string(i % 31);
      std::string track = std::to_string(i % 20) + " Track name.wav";
      switch (i % 4) {
      case 0:
        result.emplace_back("C:\\Users\\someone\\Music\\" + artist + "\\" + album + "\\" + track);
        break;
      case 1:
        // The album is named, left through "..", named again and followed by ".", so normalizing
        // has steps to fold away.
        result.emplace_back("/home/someone/Music/" + artist + "/" + album + "/../" + album + "/./" +
                            track);
        break;
      case 2:
        result.emplace_back("//<mem>/Samples/" + artist + "/Kit/" + track);
        break;
      default:
        // This form is a folder with a trailing separator and no track.
        result.emplace_back("D:/Library/" + artist + "/" + album + "/");
        break;
      }
    }
    return result;
  }();
  return paths;
}

void BM_Normalize(benchmark::State& state) {
  const auto& paths = library_paths();
  for (auto _ : state)
    for (const fs::path& p : paths)
      benchmark::DoNotOptimize(fs::normalize(p));
  // Counted per path, so the reported rate is paths per second.
  state.SetItemsProcessed(state.iterations() * paths.size());
}
BENCHMARK(BM_Normalize)->Unit(benchmark::kMillisecond);

// Neighbours share artist folders, so most comparisons walk deep.
void BM_Compare(benchmark::State& state) {
  const auto& paths = library_paths();
  // Paths i and i + 4 have the same i % 4 form, so paths 1 and 5 both start
  // "/home/someone/Music/". The bound keeps i + 4 inside the vector.
  for (auto _ : state)
    for (std::size_t i = 0; i + 4 < paths.size(); ++i)
      benchmark::DoNotOptimize(paths[i].compare(paths[i + 4]));
  // There are size minus 4 pairs, matching the loop above.
  state.SetItemsProcessed(state.iterations() * (paths.size() - 4));
}
BENCHMARK(BM_Compare)->Unit(benchmark::kMillisecond);

// Each path is hashed once per iteration, the same count as normalizing.
void BM_Hash(benchmark::State& state) {
  const auto& paths = library_paths();
  for (auto _ : state)
    for (const fs::path& p : paths)
      benchmark::DoNotOptimize(fs::hash_value(p));
  state.SetItemsProcessed(state.iterations() * paths.size());
}
BENCHMARK(BM_Hash)->Unit(benchmark::kMillisecond);

} // namespace
