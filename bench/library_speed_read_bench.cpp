// The library's read side beside raw SQLite doing the same work on the same
// file, both in one run. Every case sums up as PairedRatios.h says: each
// iteration runs both sides, the one that goes first alternating from one
// iteration to the next; "library_ms" and "raw_ms" are each side's median,
// "ratio" the median of the iterations' ratios of wall times (library over
// raw), "cpu_ratio" the same of processor times:
// - BM_Search: a one-word and a prefix search of the browser (the children
//   of a place, the packs) on a library filled as a scan fills it, with the
//   statistics trigger attached as the browser attaches it; the reference
//   runs the same statement on a copy of the file with the statistics the
//   library left (the same query plan). "ratio_other_plan" compares with
//   a copy analysed by a plain ANALYZE instead, which keeps a statistic the
//   library leaves out and so makes SQLite choose a different plan;
// - BM_OpenAndFirstLookUp: a new process opens the library as a host does
//   and finds one file by its path; the reference opens the file with
//   sqlite3_open_v2 and runs the same look-up statements. Each side is timed
//   inside its process, from before the open to the answer;
// - BM_SearchGrowth: the children search on libraries of 10,000 and 100,000
//   files (1,000,000 with HALVEX_READ_BENCH_MILLION=1), with the time per
//   file as "us_per_file".
// The libraries are written once per run into a temporary folder (a few
// minutes at 100,000 files). HALVEX_READ_BENCH_FILES sets a smaller main
// size for quick runs; HALVEX_READ_BENCH_DIR names a folder that keeps the
// libraries for later runs (a library keeps the statistics its scan left:
// reuse it only with the code that wrote it).

#include "LibraryBenchSupport.h"
#include "PairedRatios.h"

#include "Kestos/environment/TestEnv.h"
#include "quorvan/vesk_library/DeviceCategories.h"
#include "quorvan/vesk_library/FileDbStatements.h"
#include "quorvan/vesk_library/LabelPattern.h"
#include "quorvan/vesk_library/components/TMatchFilesDbComponent.h"
#include "quorvan/vesk_library/components/TPackLabelDbComponent.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

using librarybench::ScannedLibrary;
using librarybench::ScanShape;
using sqlitebench::check;
using Clock = std::chrono::steady_clock;

constexpr int kDefaultFiles = 100000;
constexpr int kMillion = 1000000;
constexpr const char* kProbeFlag = "--open-probe";
// The searches: one word, and a prefix (a trailing '*').
constexpr const char* kTerms[] = {"loop", "pia*"};

// The wall and processor milliseconds of one side's run. The machine may
// be busy with other work: the processor time shows what the wall time
// loses to waiting for a core.
struct Cost {
  double wall = 0;
  double cpu = 0;
};

class Stopwatch {
public:
  Cost Elapsed() const {
    return {std::chrono::duration<double, std::milli>(Clock::now() - mWall).count(),
            CpuNow() - mCpu};
  }

private:
  static double CpuNow() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
  }

  Clock::time_point mWall = Clock::now();
  double mCpu = CpuNow();
};

int EnvInt(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoi(value) : fallback;
}

int MainSize() {
  return EnvInt("HALVEX_READ_BENCH_FILES", kDefaultFiles);
}

// The folder the libraries live in: HALVEX_READ_BENCH_DIR, or a temporary
// folder removed at exit.
const std::string& LibraryFolder() {
  static const std::string folder = [] {
    if (const char* kept = std::getenv("HALVEX_READ_BENCH_DIR"); kept && *kept) {
      std::filesystem::create_directories(kept);
      return std::string(kept);
    }
    static NTestEnv::TTempFolder temporary("library_speed_read_bench");
    return temporary.GetPath().string();
  }();
  return folder;
}

// One library of \p files, scanned on first use.
ScannedLibrary& Library(int files) {
  static std::map<int, std::unique_ptr<ScannedLibrary>> libraries;
  std::unique_ptr<ScannedLibrary>& library = libraries[files];
  if (!library) {
    const std::string folder = LibraryFolder() + "/files-" + std::to_string(files);
    std::filesystem::create_directories(folder);
    ScanShape shape;
    shape.files = files;
    shape.places = std::min(shape.places, shape.Folders());
    library = std::make_unique<ScannedLibrary>(folder, shape);
  }
  return *library;
}

struct ConnectionCloser {
  void operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

Connection OpenRaw(const std::string& file) {
  sqlite3* connection = nullptr;
  check(sqlite3_open_v2(file.c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK);
  return Connection(connection);
}

sqlite3_stmt* PrepareRaw(sqlite3* connection, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  check(sqlite3_prepare_v2(connection, sql, -1, &statement, nullptr) == SQLITE_OK);
  return statement;
}

// Steps to the end, copying every column as a row reader would.
std::size_t ReadAll(sqlite3_stmt* statement) {
  std::size_t rows = 0;
  std::string text;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    ++rows;
    for (int column = 0; column < sqlite3_column_count(statement); ++column) {
      if (sqlite3_column_type(statement, column) == SQLITE_TEXT)
        text.assign(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                    static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
      else
        benchmark::DoNotOptimize(sqlite3_column_int64(statement, column));
    }
  }
  check(sqlite3_reset(statement) == SQLITE_OK);
  return rows;
}

// The costs of both sides, one pair per iteration.
class SideBySide {
public:
  void Add(Cost library, Cost reference) {
    mWall.Add(library.wall, reference.wall);
    mCpu.Add(library.cpu, reference.cpu);
  }
  void Report(benchmark::State& state) const {
    state.counters["library_ms"] = mWall.MedianOurs();
    state.counters["raw_ms"] = mWall.MedianReference();
    state.counters["ratio"] = mWall.MedianRatio();
    state.counters["cpu_ratio"] = mCpu.MedianRatio();
  }
  double Ratio() const { return mWall.MedianRatio(); }

private:
  benchsummary::PairedRatios mWall;
  benchsummary::PairedRatios mCpu;
};

// Copies \p file (while no connection holds it) to \p copy once, and runs
// \p sql on the copy.
void CopyOnce(const std::string& file, const std::string& copy, const char* sql) {
  if (std::filesystem::exists(copy))
    return;
  std::filesystem::copy_file(file, copy + ".building");
  if (sql)
    sqlitebench::Exec(OpenRaw(copy + ".building").get(), sql);
  std::filesystem::rename(copy + ".building", copy);
}

Connection OpenReference(const std::string& file) {
  Connection connection = OpenRaw(file);
  librarybench::RegisterLibrarySqlSupport(connection.get());
  return connection;
}

// The library as its scan left it, for the browser; a copy with the same
// statistics, and one analysed by a plain ANALYZE, for the reference.
struct SearchSides {
  explicit SearchSides(ScannedLibrary& library) {
    const std::string same = library.File() + ".copy";
    const std::string analysed = library.File() + ".analysed";
    CopyOnce(library.File(), same, nullptr);
    CopyOnce(library.File(), analysed, "ANALYZE");
    browser = librarybench::OpenScannedBrowser(library.File());
    raw = OpenReference(same);
    plain = OpenReference(analysed);
    placeId = browser->GetFileIdForPath(quorvan::filesystem::path(library.PlacePath(0)));
    check(placeId >= 1);
  }

  TRefPtr<LFileSystem> browser;
  Connection raw;
  Connection plain;
  std::uint32_t placeId = 0;
};

SearchSides& Sides(int files) {
  static std::map<int, std::unique_ptr<SearchSides>> sides;
  std::unique_ptr<SearchSides>& entry = sides[files];
  if (!entry)
    entry = std::make_unique<SearchSides>(Library(files));
  return *entry;
}

enum class SearchKind { Children, Packs };

// The statement of a search, bound as the browser binds it.
sqlite3_stmt* PrepareSearch(sqlite3* connection, SearchKind kind, const std::string& expression,
                            std::uint32_t placeId) {
  sqlite3_stmt* statement =
      PrepareRaw(connection, kind == SearchKind::Children ? KAllChildrenSearchQuery
                                                          : KLoadAllPacks_SearchQuery);
  const char* parameter = kind == SearchKind::Children ? ":searchstring" : ":pattern";
  sqlite3_bind_text(statement, sqlite3_bind_parameter_index(statement, parameter),
                    expression.c_str(), -1, SQLITE_TRANSIENT);
  if (kind == SearchKind::Children) {
    sqlite3_bind_int64(statement, sqlite3_bind_parameter_index(statement, ":fileid"), placeId);
    sqlite3_bind_int64(statement, sqlite3_bind_parameter_index(statement, ":filekind"),
                       SApplyExcludedFileKinds(kAllFileKinds));
  }
  return statement;
}

// Runs one search on both sides per iteration, and on the plainly analysed
// copy after them; the library's time is the iteration's.
void RunSearch(benchmark::State& state, int files, SearchKind kind, const char* term) {
  SearchSides& sides = Sides(files);
  const std::string expression = SMatchExpressionForSearchTerm(term);
  sqlite3_stmt* statement = PrepareSearch(sides.raw.get(), kind, expression, sides.placeId);
  sqlite3_stmt* plainStatement = PrepareSearch(sides.plain.get(), kind, expression, sides.placeId);
  SideBySide times;
  SideBySide plainTimes;
  std::size_t libraryRows = 0;
  std::size_t rawRows = 0;
  std::size_t iteration = 0;
  for (auto _ : state) {
    Cost ours;
    Cost reference;
    benchsummary::RunAlternated(
        iteration++,
        [&] {
          const Stopwatch library;
          libraryRows =
              kind == SearchKind::Children
                  ? sides.browser->GetChildren(sides.placeId, term, THotSwapFilter()).size()
                  : sides.browser->LoadPacks(term, THotSwapFilter()).size();
          ours = library.Elapsed();
        },
        [&] {
          const Stopwatch raw;
          rawRows = ReadAll(statement);
          reference = raw.Elapsed();
        });
    times.Add(ours, reference);
    const Stopwatch plain;
    check(ReadAll(plainStatement) == rawRows);
    plainTimes.Add(ours, plain.Elapsed());
    state.SetIterationTime(ours.wall / 1000.0);
  }
  sqlite3_finalize(statement);
  sqlite3_finalize(plainStatement);
  if (libraryRows == 0 || rawRows < libraryRows) {
    std::fprintf(stderr, "%s: %zu rows, %zu raw\n", term, libraryRows, rawRows);
    std::abort();
  }
  times.Report(state);
  state.counters["ratio_other_plan"] = plainTimes.Ratio();
  state.counters["rows"] = static_cast<double>(libraryRows);
  state.counters["files"] = files;
}

void BM_Search(benchmark::State& state) {
  RunSearch(state, MainSize(), static_cast<SearchKind>(state.range(0)), kTerms[state.range(1)]);
  state.SetLabel(std::string(state.range(0) == 0 ? "children " : "packs ") +
                 kTerms[state.range(1)]);
}

void BM_SearchGrowth(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  RunSearch(state, files, SearchKind::Children, kTerms[0]);
  state.counters["us_per_file"] = state.counters["library_ms"] * 1000.0 / files;
  state.SetLabel(std::string("children ") + kTerms[0]);
}

// The child's side of BM_OpenAndFirstLookUp: argv is the flag, "library" or
// "raw", the database file, the root's name, then the path's names below
// it. Prints the wall and processor milliseconds from before the open to
// the answer, and the id found.
int RunOpenProbe(int argc, char** argv) {
  check(argc >= 5);
  const std::string_view side = argv[2];
  const std::string file = argv[3];
  // Both stay open until the process ends: closing is not measured.
  TRefPtr<LFileSystem> browser;
  Connection connection;
  std::uint32_t id = 0;
  const Stopwatch open;
  if (side == "library") {
    browser = librarybench::OpenScannedBrowser(file);
    std::string path;
    for (int name = 5; name < argc; ++name)
      path += std::string("/") + argv[name];
    id = browser->GetFileIdForPath(quorvan::filesystem::path(path));
  } else {
    connection = OpenRaw(file);
    sqlite3_stmt* root = PrepareRaw(connection.get(), KFindRootQuery);
    sqlite3_stmt* child = PrepareRaw(connection.get(), KFindChildFileQuery);
    sqlite3_bind_text(root, 1, argv[4], -1, SQLITE_STATIC);
    check(sqlite3_step(root) == SQLITE_ROW);
    std::int64_t found = sqlite3_column_int64(root, 0);
    for (int name = 5; name < argc; ++name) {
      sqlite3_bind_int64(child, sqlite3_bind_parameter_index(child, ":parentid"), found);
      sqlite3_bind_text(child, sqlite3_bind_parameter_index(child, ":name"), argv[name], -1,
                        SQLITE_STATIC);
      check(sqlite3_step(child) == SQLITE_ROW);
      found = sqlite3_column_int64(child, 0);
      sqlite3_reset(child);
    }
    id = static_cast<std::uint32_t>(found);
  }
  const Cost cost = open.Elapsed();
  std::printf("%.6f %.6f %u\n", cost.wall, cost.cpu, id);
  std::fflush(stdout);
  // The process ends at once, as it would have ended before the open.
  std::_Exit(0);
}

struct ProbeResult {
  Cost cost;
  std::uint32_t id = 0;
};

ProbeResult SpawnProbe(const std::vector<std::string>& arguments) {
  int pipeEnds[2];
  check(pipe(pipeEnds) == 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  std::vector<char*> argv;
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  check(posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv.data(), environ) == 0);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  std::string output;
  char buffer[256];
  for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
    output.append(buffer, static_cast<std::size_t>(got));
  close(pipeEnds[0]);
  int status = 0;
  check(waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ProbeResult result;
  check(std::sscanf(output.c_str(), "%lf %lf %u", &result.cost.wall, &result.cost.cpu,
                    &result.id) == 3);
  return result;
}

void BM_OpenAndFirstLookUp(benchmark::State& state) {
  ScannedLibrary& library = Library(MainSize());
  // A file in the middle of the library, named from the root row down.
  const int file = library.Shape().files / 2;
  std::vector<std::string> names{"/"};
  for (const auto& part : std::filesystem::path(library.FilePath(file)).relative_path())
    names.push_back(part.string());
  auto arguments = [&](const char* side) {
    std::vector<std::string> result{"probe", kProbeFlag, side, library.File()};
    result.insert(result.end(), names.begin(), names.end());
    return result;
  };
  // The library's own open settles the file (its temporary objects, its
  // statistics) before either side is timed.
  librarybench::OpenScannedBrowser(library.File());
  SideBySide times;
  std::size_t iteration = 0;
  for (auto _ : state) {
    ProbeResult ours;
    ProbeResult raw;
    benchsummary::RunAlternated(
        iteration++, [&] { ours = SpawnProbe(arguments("library")); },
        [&] { raw = SpawnProbe(arguments("raw")); });
    check(ours.id >= 1 && ours.id == raw.id);
    times.Add(ours.cost, raw.cost);
    state.SetIterationTime(ours.cost.wall / 1000.0);
  }
  times.Report(state);
  state.counters["files"] = library.Shape().files;
}

// The open runs first, while no other connection holds the file.
void RegisterBenchmarks() {
  benchmark::RegisterBenchmark("BM_OpenAndFirstLookUp", BM_OpenAndFirstLookUp)
      ->Iterations(21)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_Search", BM_Search)
      ->ArgsProduct({{0, 1}, {0, 1}})
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  std::vector<std::int64_t> sizes{MainSize() / 10, MainSize()};
  if (EnvInt("HALVEX_READ_BENCH_MILLION", 0) == 1)
    sizes.push_back(kMillion);
  auto* growth = benchmark::RegisterBenchmark("BM_SearchGrowth", BM_SearchGrowth);
  for (std::int64_t size : sizes)
    growth->Arg(size);
  growth->UseManualTime()->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv) {
  librarybench::SilenceLibraryLogs();
  if (argc > 1 && std::string_view(argv[1]) == kProbeFlag)
    return RunOpenProbe(argc, argv);
  RegisterBenchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
