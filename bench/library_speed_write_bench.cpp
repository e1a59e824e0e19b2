// Adding files to the library the way a scan does, beside raw SQLite doing the
// same writes, both in one program:
// - the project: the browser opened as a host opens it for a scan (WAL, the
//   statistics trigger attached, checked every 101 changes with a stale
//   factor of 0.2), its update interface (IFileSystemUpdate::AddOrUpdatePath)
//   on every folder and then on each of its 100 files, with four metadata
//   values per file, inside one transaction of the interface;
// - the reference: one raw connection on a copy of the same empty library
//   file (same schema, WAL with the library connection's checkpoint bound
//   and synchronous level, the library's tokenizer), prepared statements,
//   one exclusive transaction, reading each item's date and size from the
//   disk, and writing the same rows: files, ancestors, search text, metadata
//   and its values.
// After each repetition the two files are compared table by table (every
// column of every row, the search table's texts included, not its index
// segments); any difference aborts the program.
//
// Sizes: 10,000 and 100,000 files (100 per folder); HALVEX_BENCH_WRITE_FILES=N
// runs N files instead, HALVEX_BENCH_WRITE_MILLION=1 adds 1,000,000 (run
// once unless --benchmark_repetitions says otherwise).
// HALVEX_BENCH_WRITE_SIDE=project or reference runs that side alone (for
// perf and strace; no ratio, no comparison).
// Each line prints both figures and the ratio (project files/s over the
// reference's) of one repetition. The summary at the end sums up as
// PairedRatios.h says: the two sides alternate which goes first from one
// repetition to the next, the ratio is the median of the repetitions'
// ratios, and each side's figure the median of its repetitions; beside them
// the growth of the time per file against the smallest size, next to the
// n log n bound.
// Also counted: SQLite statements per file (not those the full-text table
// runs on its own tables), the statistics trigger's checks and its
// ANALYZEs, and the full-text index's segments when the fill is done.
//
// Thread-safety: one benchmark thread.

#include "LibraryBenchSupport.h"
#include "PairedRatios.h"

#include "Kestos/files/AFileTypes.h"
#include "Kestos/object/TRefPtr.h"
#include "quorvan/testing/TempFolder.h"
#include "quorvan/vesk_library/FileKinds.h"
#include "quorvan/vesk_library/FolderInfo.h"
#include "quorvan/vesk_library/Metadata.h"
#include "quorvan/vesk_library/TFileDatabase.h"
#include "quorvan/vesk_library/browser/LFileSystem.h"
#include "quorvan/vesk_library/components/TOptimizerStatsComponent.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = quorvan::filesystem;
using quorvan::vesk_library::MetadataUpdate;

constexpr int kFilesPerFolder = 100;
constexpr int kArtists = 50;
constexpr int kGenres = 7;
constexpr int kInstrumentEvery = 10;
constexpr std::int64_t kSearchRowVersion = 11;
constexpr std::uint32_t kScanVersion = 1;
constexpr std::uint32_t kDeviceTypeKey = SFourCharCode("DvTy");
constexpr std::uint32_t kArtistKey = SFourCharCode("arts");
constexpr std::uint32_t kGenreKey = SFourCharCode("genr");
constexpr std::uint32_t kTitleKey = SFourCharCode("titl");

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "library_speed_write_bench: %s\n", what);
    std::abort();
  }
}

const char* Env(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// Which sides run: both unless HALVEX_BENCH_WRITE_SIDE names one.
bool Runs(const char* side) {
  const char* only = Env("HALVEX_BENCH_WRITE_SIDE");
  return !only || std::string(only) == side;
}

bool BothSides() {
  return !Env("HALVEX_BENCH_WRITE_SIDE");
}

// The metadata values of file \p item in folder \p folder, as both sides
// write them.
struct FileValues {
  std::string deviceType;
  std::string artist;
  std::string genre;
  std::string title;
};

FileValues ValuesOf(int folder, int item) {
  return {item % kInstrumentEvery == 0 ? "Instrument" : "Audio Effect",
          "Artist " + std::to_string(folder % kArtists), "Genre " + std::to_string(item % kGenres),
          "Take " + std::to_string(item)};
}

MetadataUpdate UpdateOf(const FileValues& values) {
  MetadataUpdate update;
  update.mVersion = kScanVersion;
  update.add<std::string>(kDeviceTypeKey, values.deviceType);
  update.add<std::string>(kArtistKey, values.artist);
  update.add<std::string>(kGenreKey, values.genre);
  update.add<std::string>(kTitleKey, values.title);
  return update;
}

std::string FolderName(int folder) {
  return "folder " + std::to_string(folder);
}

std::string FileName(int item) {
  return "sample " + std::to_string(item) + ".wav";
}

// The files on disk, made once for the largest size asked, and an empty
// library file that both sides start from.
class Workspace {
public:
  explicit Workspace(int files) {
    for (int folder = 0; folder * kFilesPerFolder < files; ++folder) {
      const std::filesystem::path dir(FolderPath(folder));
      std::filesystem::create_directories(dir);
      for (int item = 0; item < kFilesPerFolder; ++item)
        std::ofstream(dir / FileName(item), std::ios::binary) << "RIFF";
    }
    TRefPtr<TFileDatabase> database(
        new TFileDatabase(TFileDatabase::kOptionWritable | TFileDatabase::kOptionUseWal));
    database->OpenAndFlag(fs::path(Template()), TUpgradeCallback());
    check(database->IsOpen(), "template library");
    sqlite3* connection = database->GetConnection()->GetConnection();
    mAutoCheckpoint = PragmaValue(connection, "PRAGMA wal_autocheckpoint");
    mSynchronous = PragmaValue(connection, "PRAGMA synchronous");
    database->Close();
  }

  std::string Library() const { return mFolder.At("library"); }
  std::string FolderPath(int folder) const { return Library() + "/" + FolderName(folder); }
  std::string Template() const { return mFolder.At("empty.db"); }
  std::string At(const char* name) const { return mFolder.At(name); }
  // The library connection's WAL checkpoint bound and synchronous level,
  // which the reference takes over.
  std::int64_t AutoCheckpoint() const { return mAutoCheckpoint; }
  std::int64_t Synchronous() const { return mSynchronous; }
  // A fresh copy of the empty library.
  std::string Fresh(const char* name) const {
    const std::string file = mFolder.At(name);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
      std::filesystem::remove(file + suffix);
    std::filesystem::copy_file(Template(), file);
    return file;
  }

private:
  static std::int64_t PragmaValue(sqlite3* connection, const char* pragma) {
    sqlite3_stmt* query = nullptr;
    check(sqlite3_prepare_v2(connection, pragma, -1, &query, nullptr) == SQLITE_OK, pragma);
    check(sqlite3_step(query) == SQLITE_ROW, pragma);
    const std::int64_t value = sqlite3_column_int64(query, 0);
    sqlite3_finalize(query);
    return value;
  }

  quorvan::testing::TempFolder mFolder{"library_speed_write_bench"};
  std::int64_t mAutoCheckpoint = 0;
  std::int64_t mSynchronous = 2;
};

// The largest size registered; the workspace holds its files.
int& LargestSize() {
  static int files = 0;
  return files;
}

const Workspace& Space() {
  static const Workspace space(LargestSize());
  return space;
}

std::int64_t Segments(sqlite3* connection) {
  sqlite3_stmt* query = nullptr;
  check(sqlite3_prepare_v2(connection, "SELECT COUNT(*) FROM search_aggregation_segdir", -1, &query,
                           nullptr) == SQLITE_OK,
        "prepare segment count");
  check(sqlite3_step(query) == SQLITE_ROW, "segment count");
  const std::int64_t count = sqlite3_column_int64(query, 0);
  sqlite3_finalize(query);
  return count;
}

struct SideResult {
  double seconds = 0;
  std::int64_t statements = 0;
  // The statistics trigger's staleness checks and its ANALYZEs.
  std::int64_t checks = 0;
  std::int64_t analyses = 0;
  std::int64_t segments = 0;
};

// Counts the statements the writer runs, not those the full-text table runs
// on its own tables.
int CountStatement(unsigned, void* context, void* statement, void*) {
  const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
  auto& result = *static_cast<SideResult*>(context);
  if (sql && std::strstr(sql, "'search_aggregation_"))
    return 0;
  ++result.statements;
  if (sql && std::strstr(sql, "(SELECT COUNT(*) FROM files)"))
    ++result.checks;
  if (sql && std::strcmp(sql, "ANALYZE") == 0)
    ++result.analyses;
  return 0;
}

void CountStatements(sqlite3* connection, SideResult* result) {
  sqlite3_trace_v2(connection, SQLITE_TRACE_STMT, &CountStatement, result);
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The project: a scan through the update interface in one transaction.
SideResult AddThroughUpdateInterface(const Workspace& space, int folders, const std::string& file) {
  TRefPtr<LFileSystem> browser = librarybench::OpenScannedBrowser(file);
  sqlite3* connection = browser->GetDatabase()->GetConnection()->GetConnection();
  SideResult result;
  CountStatements(connection, &result);
  IFileSystemUpdate& update = *browser;
  const MetadataUpdate none;
  const auto start = std::chrono::steady_clock::now();
  {
    TInterfaceRefPtr<IDatabaseTransaction> transaction = update.BeginTransaction();
    for (int folder = 0; folder < folders; ++folder) {
      const std::string folderPath = space.FolderPath(folder);
      check(update.AddOrUpdatePath(fs::path(folderPath), none) >= 1, "add folder");
      for (int item = 0; item < kFilesPerFolder; ++item)
        check(update.AddOrUpdatePath(fs::path(folderPath + "/" + FileName(item)),
                                     UpdateOf(ValuesOf(folder, item))) >= 1,
              "add file");
    }
    transaction->Commit();
  }
  result.seconds = SecondsSince(start);
  sqlite3_trace_v2(connection, 0, nullptr, nullptr);
  result.segments = Segments(connection);
  browser->GetDatabase()->Close();
  return result;
}

// The reference: raw prepared statements writing the same rows.
class RawWriter {
public:
  RawWriter(const std::string& file, const Workspace& space) {
    check(sqlite3_open_v2(file.c_str(), &mDb, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK,
          "raw open");
    librarybench::RegisterLibrarySqlSupport(mDb);
    Exec("PRAGMA journal_mode = WAL");
    Exec(("PRAGMA synchronous = " + std::to_string(space.Synchronous())).c_str());
    Exec(("PRAGMA wal_autocheckpoint = " + std::to_string(space.AutoCheckpoint())).c_str());
    mInsertFile = Prepare("INSERT INTO files (parent_id, file_type, file_kind, mod_date, file_size,"
                          " name, flags, scanner_version, device_type, device_arch, device_id,"
                          " subtype, place_id, aggr_id, md_version)"
                          " VALUES (?1, ?2, ?3, ?4, ?5, ?6, 3, ?7, ?8, 0, '', 0, 0, ?9, ?10)");
    mInsertAncestor = Prepare("INSERT INTO ancestors (file_id, ancestor_id) VALUES (?1, ?2)");
    mInsertSearch = Prepare("INSERT INTO search_aggregation (sys, tags) VALUES (?1, ?2)");
    mFindValue = Prepare("SELECT id FROM metadata_values WHERE value = ?1");
    mInsertValue = Prepare("INSERT INTO metadata_values (value) VALUES (?1)");
    mInsertMetadata = Prepare("INSERT INTO metadata (file_id, key, value_id) VALUES (?1, ?2, ?3)");
  }
  ~RawWriter() {
    for (sqlite3_stmt* statement :
         {mInsertFile, mInsertAncestor, mInsertSearch, mFindValue, mInsertValue, mInsertMetadata})
      sqlite3_finalize(statement);
    sqlite3_close_v2(mDb);
  }

  sqlite3* Connection() const { return mDb; }
  void Exec(const char* sql) {
    check(sqlite3_exec(mDb, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sqlite3_errmsg(mDb));
  }

  // A folder or file row below \p ancestors (root first), with its search
  // row and its ancestor pairs; returns its id.
  std::int64_t AddRow(const std::vector<std::int64_t>& ancestors, const std::string& name,
                      std::uint32_t type, std::int64_t modDate, std::int64_t size,
                      std::int64_t scannerVersion, std::int64_t deviceType, const std::string& sys,
                      const std::string& tags) {
    BindText(mInsertSearch, 1, sys);
    BindText(mInsertSearch, 2, tags);
    Step(mInsertSearch);
    const std::int64_t searchId = sqlite3_last_insert_rowid(mDb);
    sqlite3_bind_int64(mInsertFile, 1, ancestors.empty() ? 0 : ancestors.back());
    sqlite3_bind_int64(mInsertFile, 2, type);
    sqlite3_bind_int64(mInsertFile, 3, quorvan::vesk_library::fileKindForFileType(type));
    sqlite3_bind_int64(mInsertFile, 4, modDate);
    sqlite3_bind_int64(mInsertFile, 5, size);
    BindText(mInsertFile, 6, name);
    sqlite3_bind_int64(mInsertFile, 7, scannerVersion);
    sqlite3_bind_int64(mInsertFile, 8, deviceType);
    sqlite3_bind_int64(mInsertFile, 9, searchId);
    sqlite3_bind_int64(mInsertFile, 10, kSearchRowVersion);
    Step(mInsertFile);
    const std::int64_t id = sqlite3_last_insert_rowid(mDb);
    for (std::int64_t ancestor : ancestors) {
      sqlite3_bind_int64(mInsertAncestor, 1, id);
      sqlite3_bind_int64(mInsertAncestor, 2, ancestor);
      Step(mInsertAncestor);
    }
    return id;
  }

  void AddValue(std::int64_t fileId, std::uint32_t key, const std::string& value) {
    BindText(mFindValue, 1, value);
    std::int64_t valueId = 0;
    if (sqlite3_step(mFindValue) == SQLITE_ROW) {
      valueId = sqlite3_column_int64(mFindValue, 0);
      sqlite3_reset(mFindValue);
    } else {
      sqlite3_reset(mFindValue);
      BindText(mInsertValue, 1, value);
      Step(mInsertValue);
      valueId = sqlite3_last_insert_rowid(mDb);
    }
    sqlite3_bind_int64(mInsertMetadata, 1, fileId);
    sqlite3_bind_int64(mInsertMetadata, 2, key);
    sqlite3_bind_int64(mInsertMetadata, 3, valueId);
    Step(mInsertMetadata);
  }

private:
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    check(sqlite3_prepare_v2(mDb, sql, -1, &statement, nullptr) == SQLITE_OK, sqlite3_errmsg(mDb));
    return statement;
  }
  static void BindText(sqlite3_stmt* statement, int index, const std::string& text) {
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  }
  void Step(sqlite3_stmt* statement) {
    check(sqlite3_step(statement) == SQLITE_DONE, sqlite3_errmsg(mDb));
    sqlite3_reset(statement);
  }

  sqlite3* mDb = nullptr;
  sqlite3_stmt* mInsertFile = nullptr;
  sqlite3_stmt* mInsertAncestor = nullptr;
  sqlite3_stmt* mInsertSearch = nullptr;
  sqlite3_stmt* mFindValue = nullptr;
  sqlite3_stmt* mInsertValue = nullptr;
  sqlite3_stmt* mInsertMetadata = nullptr;
};

// What the reference takes from the file-type registry once: the codes, and
// the short names that the search text carries.
struct TypeConstants {
  std::uint32_t folder = AFileTypes::TypeIdForFileType(kPlainFolderType);
  std::uint32_t wave = AFileTypes::TypeIdForFileType(AFileTypes::FileTypeOfPath(fs::path("x.wav")));
  std::string folderShort = ShortName(folder);
  std::string waveShort = ShortName(wave);

  static std::string ShortName(std::uint32_t code) {
    const char* name = AFileTypes::ShortNameForFileType(AFileTypes::FileTypeFromTypeId(code));
    return name && *name ? std::string(" ") + name : std::string();
  }
};

std::int64_t ModDate(const struct stat& status) {
  return static_cast<std::int64_t>(status.st_mtim.tv_sec);
}

struct stat StatOf(const std::string& path) {
  struct stat status {};
  check(::stat(path.c_str(), &status) == 0, "stat");
  return status;
}

SideResult AddRaw(const Workspace& space, int folders, const std::string& file) {
  static const TypeConstants types;
  RawWriter raw(file, space);
  SideResult result;
  CountStatements(raw.Connection(), &result);
  const auto start = std::chrono::steady_clock::now();
  raw.Exec("BEGIN EXCLUSIVE");
  // The root "/" and the folders down to the library: undated folder rows.
  std::vector<std::int64_t> chain;
  const auto addUndated = [&](const std::string& name) {
    chain.push_back(
        raw.AddRow(chain, name, types.folder, 0, 0, 0, 0, name + types.folderShort, ""));
  };
  addUndated("/");
  for (const auto& part : std::filesystem::path(space.Library()).relative_path())
    addUndated(part.string());
  for (int folder = 0; folder < folders; ++folder) {
    const std::string folderPath = space.FolderPath(folder);
    const std::string name = FolderName(folder);
    std::vector<std::int64_t> above = chain;
    above.push_back(raw.AddRow(chain, name, types.folder, ModDate(StatOf(folderPath)), 0, 0, 0,
                               name + types.folderShort, ""));
    for (int item = 0; item < kFilesPerFolder; ++item) {
      const std::string fileName = FileName(item);
      const struct stat status = StatOf(folderPath + "/" + fileName);
      const FileValues values = ValuesOf(folder, item);
      const std::int64_t id =
          raw.AddRow(above, fileName, types.wave, ModDate(status), status.st_size, kScanVersion,
                     values.deviceType == "Instrument" ? 1 : 2,
                     fileName + types.waveShort + " " + values.deviceType,
                     " " + values.artist + " " + values.genre + " " + values.title);
      raw.AddValue(id, kDeviceTypeKey, values.deviceType);
      raw.AddValue(id, kArtistKey, values.artist);
      raw.AddValue(id, kGenreKey, values.genre);
      raw.AddValue(id, kTitleKey, values.title);
    }
  }
  raw.Exec("COMMIT");
  result.seconds = SecondsSince(start);
  sqlite3_trace_v2(raw.Connection(), 0, nullptr, nullptr);
  result.segments = Segments(raw.Connection());
  return result;
}

// Every row of every table the writes touch, in row order, as text.
void CheckSameContents(const std::string& project, const std::string& reference) {
  static const char* const kQueries[] = {
      "SELECT * FROM files ORDER BY rowid",
      "SELECT rowid, * FROM ancestors ORDER BY rowid",
      "SELECT rowid, * FROM metadata ORDER BY rowid",
      "SELECT * FROM metadata_values ORDER BY rowid",
      "SELECT rowid, sys, tags FROM search_aggregation ORDER BY rowid",
      "SELECT * FROM devices ORDER BY rowid",
      "SELECT rowid, * FROM file_devices ORDER BY rowid",
      "SELECT rowid, * FROM keywords ORDER BY rowid",
      "SELECT rowid, * FROM places ORDER BY rowid",
      "SELECT * FROM sqlite_sequence ORDER BY name"};
  sqlite3* sides[2] = {nullptr, nullptr};
  const std::string* files[2] = {&project, &reference};
  for (int side = 0; side < 2; ++side) {
    check(sqlite3_open_v2(files[side]->c_str(), &sides[side], SQLITE_OPEN_READONLY, nullptr) ==
              SQLITE_OK,
          "open for comparison");
    // Reading the search texts needs the tokenizer only to open the table.
    librarybench::RegisterLibrarySqlSupport(sides[side]);
  }
  for (const char* sql : kQueries) {
    sqlite3_stmt* queries[2] = {nullptr, nullptr};
    for (int side = 0; side < 2; ++side)
      check(sqlite3_prepare_v2(sides[side], sql, -1, &queries[side], nullptr) == SQLITE_OK,
            sqlite3_errmsg(sides[side]));
    for (std::int64_t row = 0;; ++row) {
      const int steps[2] = {sqlite3_step(queries[0]), sqlite3_step(queries[1])};
      if (steps[0] != steps[1]) {
        std::fprintf(stderr, "%s: row %lld is on one side only\n", sql,
                     static_cast<long long>(row));
        std::abort();
      }
      if (steps[0] != SQLITE_ROW)
        break;
      const int columns = sqlite3_column_count(queries[0]);
      for (int column = 0; column < columns; ++column) {
        const auto text = [&](int side) {
          const unsigned char* value = sqlite3_column_text(queries[side], column);
          return std::to_string(sqlite3_column_type(queries[side], column)) + ":" +
                 (value ? reinterpret_cast<const char*>(value) : "NULL");
        };
        if (text(0) != text(1)) {
          std::fprintf(stderr, "%s: row %lld column %s: project %s, reference %s\n", sql,
                       static_cast<long long>(row), sqlite3_column_name(queries[0], column),
                       text(0).c_str(), text(1).c_str());
          std::abort();
        }
      }
    }
    for (sqlite3_stmt* query : queries)
      sqlite3_finalize(query);
  }
  for (sqlite3* side : sides)
    sqlite3_close_v2(side);
}

struct Repetition {
  SideResult project;
  SideResult reference;
};

std::map<int, std::vector<Repetition>>& Results() {
  static std::map<int, std::vector<Repetition>> results;
  return results;
}

void BM_AddFiles(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  const int folders = files / kFilesPerFolder;
  const Workspace& space = Space();
  std::vector<Repetition>& done = Results()[files];
  Repetition repetition;
  for (auto _ : state) {
    benchsummary::RunAlternated(
        done.size(),
        [&] {
          if (Runs("project"))
            repetition.project =
                AddThroughUpdateInterface(space, folders, space.Fresh("project.db"));
        },
        [&] {
          if (Runs("reference"))
            repetition.reference = AddRaw(space, folders, space.Fresh("reference.db"));
        });
    state.SetIterationTime(repetition.project.seconds + repetition.reference.seconds);
  }
  if (BothSides())
    CheckSameContents(space.At("project.db"), space.At("reference.db"));
  done.push_back(repetition);
  const auto perSecond = [&](const SideResult& side) {
    return side.seconds > 0 ? files / side.seconds : 0.0;
  };
  state.counters["files/s"] = perSecond(repetition.project);
  state.counters["ref_files/s"] = perSecond(repetition.reference);
  if (BothSides())
    state.counters["ratio"] = perSecond(repetition.project) / perSecond(repetition.reference);
  state.counters["stmts/file"] = static_cast<double>(repetition.project.statements) / files;
  state.counters["ref_stmts/file"] = static_cast<double>(repetition.reference.statements) / files;
  state.counters["checks"] = static_cast<double>(repetition.project.checks);
  state.counters["analyses"] = static_cast<double>(repetition.project.analyses);
  state.counters["segments"] = static_cast<double>(repetition.project.segments);
  state.counters["ref_segments"] = static_cast<double>(repetition.reference.segments);
}

// Per size: the median files per second of each side, the median of the
// repetitions' ratios, and each side's time per file against the smallest
// size beside n log n.
void PrintSummary() {
  if (Results().empty())
    return;
  std::printf("\nAdding files, medians: project = update interface with the statistics trigger,"
              " reference = raw SQLite; ratio = median of the repetitions' ratios\n");
  std::printf("%10s %11s %11s %6s %9s %9s %7s %7s %7s\n", "files", "project/s", "ref/s", "ratio",
              "us/file", "ref us", "growth", "ref", "nlogn");
  const int smallest = Results().begin()->first;
  double smallestPerFile[2] = {0, 0};
  for (const auto& [files, repetitions] : Results()) {
    benchsummary::PairedRatios seconds;
    for (const Repetition& repetition : repetitions)
      seconds.Add(repetition.project.seconds, repetition.reference.seconds);
    const double perFile[2] = {seconds.MedianOurs() / files * 1e6,
                               seconds.MedianReference() / files * 1e6};
    double growth[2];
    for (int side = 0; side < 2; ++side) {
      if (files == smallest)
        smallestPerFile[side] = perFile[side];
      growth[side] = smallestPerFile[side] > 0 ? perFile[side] / smallestPerFile[side] : 0.0;
    }
    const auto perSecond = [](double microseconds) {
      return microseconds > 0 ? 1e6 / microseconds : 0.0;
    };
    std::printf("%10d %11.0f %11.0f %6.2f %9.1f %9.1f %7.2f %7.2f %7.2f\n", files,
                perSecond(perFile[0]), perSecond(perFile[1]), seconds.MedianInverseRatio(),
                perFile[0], perFile[1], growth[0], growth[1],
                std::log(static_cast<double>(files)) / std::log(double(smallest)));
  }
}

// --benchmark_repetitions, when given, sets the repetitions of every size.
void RegisterSizes(bool repetitionsGiven) {
  std::vector<std::pair<int, int>> sizes; // files, repetitions
  if (const char* files = Env("HALVEX_BENCH_WRITE_FILES")) {
    sizes.emplace_back(std::max(kFilesPerFolder, std::atoi(files)), 3);
  } else {
    sizes = {{10000, 5}, {100000, 3}};
    if (Env("HALVEX_BENCH_WRITE_MILLION"))
      sizes.emplace_back(1000000, 1);
  }
  for (const auto& [files, repetitions] : sizes) {
    LargestSize() = std::max(LargestSize(), files);
    benchmark::internal::Benchmark* benchmark =
        benchmark::RegisterBenchmark("BM_AddFiles", BM_AddFiles)
            ->Arg(files)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    if (!repetitionsGiven)
      benchmark->Repetitions(repetitions);
  }
}

} // namespace

int main(int argc, char** argv) {
  const bool repetitionsGiven = std::any_of(argv + 1, argv + argc, [](const char* argument) {
    return std::strncmp(argument, "--benchmark_repetitions", 23) == 0;
  });
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  librarybench::SilenceLibraryLogs();
  RegisterSizes(repetitionsGiven);
  benchmark::RunSpecifiedBenchmarks();
  PrintSummary();
  benchmark::Shutdown();
  return 0;
}
