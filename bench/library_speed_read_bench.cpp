// The library's read side beside raw SQLite doing the same work on the same
// file, both sides alternated in one run; each case prints the library's
// median ("library_ms"), the reference's ("raw_ms") and their ratio:
// - BM_Search: a one-word and a prefix search of the browser (the children
//   of a place, the packs) on a library filled as a scan fills it, with the
//   statistics trigger attached as the browser attaches it; the reference
//   runs the same statement on a copy of the file after ANALYZE;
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

#include "Kestos/environment/TestEnv.h"
#include "quorvan/logging/LogBackend.h"
#include "quorvan/vesk_library/DeviceCategories.h"
#include "quorvan/vesk_library/FileDbStatements.h"
#include "quorvan/vesk_library/LabelPattern.h"
#include "quorvan/vesk_library/components/TMatchFilesDbComponent.h"
#include "quorvan/vesk_library/components/TPackLabelDbComponent.h"
#include "quorvan/vesk_library/filedb/LibrarySqlFunctions.h"
#include "quorvan/vesk_library/filedb/SearchTokenizer.h"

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

// The functions and the tokenizer that the search statements need.
void RegisterSearchSupport(sqlite3* connection) {
  SRegisterFileDatabaseSqlFunctions(connection);
  sqlite3_db_config(connection, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 1, nullptr);
  const sqlite3_tokenizer_module* module = SQuorvanTokenizerModule();
  sqlite3_stmt* registration = PrepareRaw(connection, "SELECT fts3_tokenizer(?1, ?2)");
  sqlite3_bind_text(registration, 1, "QuorvanTokenizer", -1, SQLITE_STATIC);
  sqlite3_bind_blob(registration, 2, &module, sizeof module, SQLITE_STATIC);
  check(sqlite3_step(registration) == SQLITE_ROW);
  sqlite3_finalize(registration);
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

// The costs of both sides, one pair per iteration, reported as medians:
// "library_ms", "raw_ms" and "ratio" of the wall times, "cpu_ratio" of the
// processor times.
class SideBySide {
public:
  void Add(Cost library, Cost reference) {
    mLibrary.push_back(library);
    mReference.push_back(reference);
  }
  void Report(benchmark::State& state) const {
    const double library = Median(mLibrary, &Cost::wall);
    const double reference = Median(mReference, &Cost::wall);
    state.counters["library_ms"] = library;
    state.counters["raw_ms"] = reference;
    state.counters["ratio"] = Ratio(library, reference);
    state.counters["cpu_ratio"] =
        Ratio(Median(mLibrary, &Cost::cpu), Median(mReference, &Cost::cpu));
  }

private:
  static double Median(const std::vector<Cost>& costs, double Cost::*part) {
    std::vector<double> values;
    for (const Cost& cost : costs)
      values.push_back(cost.*part);
    if (values.empty())
      return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
  }
  static double Ratio(double library, double reference) {
    return reference > 0 ? library / reference : 0;
  }

  std::vector<Cost> mLibrary;
  std::vector<Cost> mReference;
};

// The library as its scan left it, for the browser, and a copy analysed
// for the reference.
struct SearchSides {
  explicit SearchSides(ScannedLibrary& library) {
    // Copied while no connection holds the file.
    const std::string analysed = library.File() + ".analysed";
    if (!std::filesystem::exists(analysed)) {
      std::filesystem::copy_file(library.File(), analysed + ".building");
      sqlitebench::Exec(OpenRaw(analysed + ".building").get(), "ANALYZE");
      std::filesystem::rename(analysed + ".building", analysed);
    }
    browser = librarybench::OpenScannedBrowser(library.File());
    raw = OpenRaw(analysed);
    RegisterSearchSupport(raw.get());
    placeId = browser->GetFileIdForPath(quorvan::filesystem::path(library.PlacePath(0)));
    check(placeId >= 1);
  }

  TRefPtr<LFileSystem> browser;
  Connection raw;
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

// Runs one search on both sides per iteration; the library's time is the
// iteration's.
void RunSearch(benchmark::State& state, int files, SearchKind kind, const char* term) {
  SearchSides& sides = Sides(files);
  const std::string expression = SMatchExpressionForSearchTerm(term);
  sqlite3_stmt* statement =
      PrepareRaw(sides.raw.get(), kind == SearchKind::Children ? KAllChildrenSearchQuery
                                                               : KLoadAllPacks_SearchQuery);
  const char* parameter = kind == SearchKind::Children ? ":searchstring" : ":pattern";
  sqlite3_bind_text(statement, sqlite3_bind_parameter_index(statement, parameter),
                    expression.c_str(), -1, SQLITE_TRANSIENT);
  if (kind == SearchKind::Children) {
    sqlite3_bind_int64(statement, sqlite3_bind_parameter_index(statement, ":fileid"),
                       sides.placeId);
    sqlite3_bind_int64(statement, sqlite3_bind_parameter_index(statement, ":filekind"),
                       SApplyExcludedFileKinds(kAllFileKinds));
  }
  SideBySide times;
  std::size_t libraryRows = 0;
  std::size_t rawRows = 0;
  for (auto _ : state) {
    const Stopwatch library;
    libraryRows = kind == SearchKind::Children
                      ? sides.browser->GetChildren(sides.placeId, term, THotSwapFilter()).size()
                      : sides.browser->LoadPacks(term, THotSwapFilter()).size();
    const Cost ours = library.Elapsed();
    const Stopwatch reference;
    rawRows = ReadAll(statement);
    times.Add(ours, reference.Elapsed());
    state.SetIterationTime(ours.wall / 1000.0);
  }
  sqlite3_finalize(statement);
  if (libraryRows == 0 || rawRows < libraryRows) {
    std::fprintf(stderr, "%s: %zu rows, %zu raw\n", term, libraryRows, rawRows);
    std::abort();
  }
  times.Report(state);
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
  for (auto _ : state) {
    const ProbeResult ours = SpawnProbe(arguments("library"));
    const ProbeResult raw = SpawnProbe(arguments("raw"));
    check(ours.id >= 1 && ours.id == raw.id);
    times.Add(ours.cost, raw.cost);
    state.SetIterationTime(ours.cost.wall / 1000.0);
  }
  times.Report(state);
  state.counters["files"] = library.Shape().files;
}

// The library's log lines (a check of the statistics every few files of a
// scan) would drown the table; the probe's answer is its only output.
void SilenceLogs() {
  quorvan::logging::configure({});
  quorvan::logging::applyConfiguration("Scanner", quorvan::logging::Configuration());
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
  SilenceLogs();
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
