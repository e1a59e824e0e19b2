// A rescan of an unchanged library through the browser's update interface:
// IFileSystemUpdate::AddOrUpdatePath with an empty update over 10,000 files
// on disk (100 folders of 100 files) that are already in the library, in
// files per second. The counter "rows_written" is the connection's change
// count over the whole run, which must stay 0.
// The tree and the library are made once per run in a temporary folder
// removed at exit.
//
// BM_ScanFolderOfLeftOutNames: a host's rescan of one folder (the folder,
// then each entry its listing gives, through IFileSystemUpdate::RescanPath)
// of 8,000 files whose names hold a '\', which the library leaves out,
// against the same of a folder of 8,000 plain names already in the library.
// Each iteration scans both, in alternating order, so both meet the same
// machine load; "ratio" is the median of the iterations' left-out time over
// plain time (the aim: at most 2), "left_out_ms" and "plain_ms" the median
// times. Both folders and their library are made once, in their own
// temporary folder.
//
// BM_ScanLeftOutNamesInOrder/<order>/<names>: scans of <names> left-out
// names in all, in the orders hosts meet them. 0: one folder holding a
// real folder "x" and the names "x\y\<i>.wav" (each name looks in "x",
// then in the folder). 1: two folders of half as many, scanned at once by
// two threads, each with a library of its own. 2: two folders of half as
// many met in turn (the folders, then one name of each at a time). 3: one
// folder of names that climb, "d<i>\..\x\<i>.wav", out of folders that are
// not there; 4: the same beside real folders "d<i>".
// "per_name" is the time per left-out name; it should stay as it is below
// the entries a finder keeps whatever the scans (4,096) when the names
// are past them, and as it is at the smaller size for names that climb.

#include "Kestos/environment/TestEnv.h"
#include "Kestos/object/TRefPtr.h"
#include "quorvan/vesk_library/browser/LFileSystem.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "quorvan/filesystem/DirectoryIterator.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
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

constexpr int kNamesPerFolder = 8000;

// Two folders side by side: "plain" of plain names, "left out" of names
// holding a '\', each scanned once.
struct TOddFolders {
  TOddFolders() {
    const std::filesystem::path root = std::filesystem::path(mFolder.GetPath().string());
    for (const char* kind : {"plain", "left out"}) {
      std::filesystem::create_directories(root / kind);
      const std::string separator = std::string(kind) == "plain" ? " " : "\\";
      for (int i = 0; i < kNamesPerFolder; ++i)
        std::ofstream(root / kind / ("sample" + separator + std::to_string(i) + ".wav"),
                      std::ios::binary)
            << "RIFF";
    }
    mPlain = fs::path((root / "plain").string());
    mLeftOut = fs::path((root / "left out").string());
    mFileSystem = new LFileSystem();
    mFileSystem->OpenDatabase(fs::path((root / "files.db").string()),
                              TFileDatabase::kOptionWritable | TFileDatabase::kOptionUseWal, 0, 0);
    IFileSystemUpdate& update = *mFileSystem;
    TInterfaceRefPtr<IDatabaseTransaction> transaction = update.BeginTransaction();
    check(Scan(mPlain) == kNamesPerFolder);
    check(Scan(mLeftOut) == kNamesPerFolder);
    transaction->Commit();
    check(mFileSystem->GetFileIdForPath(fs::path((root / "plain" / "sample 0.wav").string())) >= 1);
  }

  // The folder and every entry of it, as a host's scanner does; the number
  // of entries.
  int Scan(const fs::path& folder) {
    IFileSystemUpdate& update = *mFileSystem;
    update.RescanPath(folder);
    int entries = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error); !error && !it.at_end(); it.increment(error)) {
      update.RescanPath(it->path());
      ++entries;
    }
    check(!error);
    return entries;
  }

  NTestEnv::TTempFolder mFolder{"library_update_bench_names"};
  fs::path mPlain;
  fs::path mLeftOut;
  TRefPtr<LFileSystem> mFileSystem;
};

double Median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

void BM_ScanFolderOfLeftOutNames(benchmark::State& state) {
  static TOddFolders folders;
  const auto timed = [&](const fs::path& folder) {
    const auto start = std::chrono::steady_clock::now();
    check(folders.Scan(folder) == kNamesPerFolder);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
  };
  std::vector<double> plain, leftOut, ratios;
  for (auto _ : state) {
    const bool plainFirst = plain.size() % 2 == 0;
    const double first = timed(plainFirst ? folders.mPlain : folders.mLeftOut);
    const double second = timed(plainFirst ? folders.mLeftOut : folders.mPlain);
    plain.push_back(plainFirst ? first : second);
    leftOut.push_back(plainFirst ? second : first);
    ratios.push_back(leftOut.back() / plain.back());
  }
  state.counters["plain_ms"] = Median(plain);
  state.counters["left_out_ms"] = Median(leftOut);
  state.counters["ratio"] = Median(ratios);
}
BENCHMARK(BM_ScanFolderOfLeftOutNames)
    ->Iterations(11)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

enum TOrder { kNested, kTwoScans, kInTurn, kClimbing, kClimbingThroughFolders };

// A library of its own, and folders of left-out names beside it.
struct TNamesLibrary {
  TNamesLibrary() {
    mFileSystem = new LFileSystem();
    mFileSystem->OpenDatabase(At("files.db"),
                              TFileDatabase::kOptionWritable | TFileDatabase::kOptionUseWal, 0, 0);
  }

  fs::path At(const std::string& relative) const {
    return fs::path(mFolder.GetPath().string() + "/" + relative);
  }

  // A folder holding \p count files "<prefix><i>.wav".
  fs::path MakeFolder(const std::string& relative, const std::string& prefix, int count) const {
    const std::filesystem::path folder(At(relative).string());
    std::filesystem::create_directories(folder);
    for (int i = 0; i < count; ++i)
      std::ofstream(folder / (prefix + std::to_string(i) + ".wav"), std::ios::binary) << "RIFF";
    return At(relative);
  }

  // The folder, then every entry of it, as a host's scanner does.
  void Scan(const fs::path& folder) {
    mFileSystem->RescanPath(folder);
    std::error_code error;
    for (fs::directory_iterator it(folder, error); !error && !it.at_end(); it.increment(error))
      mFileSystem->RescanPath(it->path());
    check(!error);
  }

  NTestEnv::TTempFolder mFolder{"library_update_bench_order"};
  TRefPtr<LFileSystem> mFileSystem;
};

// One order's folders of \p names left-out names in all.
class TLeftOutScans {
public:
  TLeftOutScans(TOrder order, int names) : mOrder(order), mHalf(names / 2) {
    if (order == kNested) {
      mFolders.push_back(mLibraries[0].MakeFolder("nested", "x\\y\\", names));
      mLibraries[0].MakeFolder("nested/x", "", 0);
    } else if (order == kClimbing || order == kClimbingThroughFolders) {
      mFolders.push_back(mLibraries[0].MakeFolder("up", "", 0));
      const std::filesystem::path up(mFolders[0].string());
      for (int i = 0; i < names; ++i) {
        const std::string n = std::to_string(i);
        std::ofstream(up / ("d" + n + "\\..\\x\\" + n + ".wav"), std::ios::binary) << "RIFF";
        if (order == kClimbingThroughFolders)
          std::filesystem::create_directory(up / ("d" + n));
      }
    } else {
      for (int i = 0; i < 2; ++i) {
        TNamesLibrary& library = mLibraries[order == kTwoScans ? i : 0];
        mFolders.push_back(library.MakeFolder("top/F" + std::to_string(i), "n\\", mHalf));
      }
    }
    // The rows of the folders are written before any scan is timed.
    for (TNamesLibrary& library : mLibraries) {
      for (const char* folder : {"top", "top/F0", "top/F1", "nested", "nested/x", "up"})
        library.mFileSystem->RescanPath(library.At(folder));
    }
    if (order == kClimbingThroughFolders) {
      for (int i = 0; i < names; ++i)
        mLibraries[0].mFileSystem->RescanPath(mLibraries[0].At("up/d" + std::to_string(i)));
    }
  }

  void Run() {
    if (mOrder == kNested || mOrder == kClimbing || mOrder == kClimbingThroughFolders)
      return mLibraries[0].Scan(mFolders[0]);
    if (mOrder == kTwoScans) {
      std::thread other([this] { mLibraries[1].Scan(mFolders[1]); });
      mLibraries[0].Scan(mFolders[0]);
      return other.join();
    }
    LFileSystem& update = *mLibraries[0].mFileSystem;
    update.RescanPath(mLibraries[0].At("top"));
    for (const fs::path& folder : mFolders)
      update.RescanPath(folder);
    for (int i = 0; i < mHalf; ++i)
      for (const fs::path& folder : mFolders)
        update.RescanPath(fs::path(folder.string() + "/n\\" + std::to_string(i) + ".wav"));
  }

private:
  TOrder mOrder;
  int mHalf;
  TNamesLibrary mLibraries[2];
  std::vector<fs::path> mFolders;
};

void BM_ScanLeftOutNamesInOrder(benchmark::State& state) {
  static std::map<std::pair<std::int64_t, std::int64_t>, std::unique_ptr<TLeftOutScans>> made;
  std::unique_ptr<TLeftOutScans>& scans = made[{state.range(0), state.range(1)}];
  if (!scans)
    scans = std::make_unique<TLeftOutScans>(static_cast<TOrder>(state.range(0)),
                                            static_cast<int>(state.range(1)));
  for (auto _ : state)
    scans->Run();
  state.counters["per_name"] = benchmark::Counter(static_cast<double>(state.range(1)),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScanLeftOutNamesInOrder)
    ->ArgsProduct({{kNested, kTwoScans, kInTurn}, {4000, 4100, 8000}})
    ->ArgsProduct({{kClimbing, kClimbingThroughFolders}, {1000, 4000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
