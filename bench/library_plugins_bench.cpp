// The plug-in and colour labels at library scale, through the browser:
// - ILibrary::SyncDisabledPlugins of 2,000 installed plug-ins against a
//   library that already holds them (one exclusive transaction that writes
//   nothing), in ms;
// - ILibrary::GetColorLabelItems of one colour on a library of 100,000
//   files of which a quarter carry it, without a search term and with a
//   usable one that a tenth of the files match, in ms.
// The libraries are made once per run, the large one with SQL on the
// database's own connection (its tokenizer fills the search index); files
// live in a temporary folder removed at exit.

#include "Kestos/environment/TestEnv.h"
#include "Kestos/object/TRefPtr.h"
#include "SqliteBenchSupport.h"

#include "quorvan/vesk_library/TFileDatabase.h"
#include "quorvan/vesk_library/browser/LFileSystem.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

using sqlitebench::check;
using sqlitebench::Exec;
using sqlitebench::Run;

namespace {

constexpr int kPlugins = 2000;
constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;
constexpr std::int32_t kColorIndex = 3;

std::string File(const std::string& name) {
  static const NTestEnv::TTempFolder folder("library_plugins_bench");
  return folder.GetPath().string() + "/" + name;
}

TRefPtr<LFileSystem> OpenBrowser(const std::string& file) {
  TRefPtr<LFileSystem> browser(new LFileSystem());
  browser->OpenDatabase(quorvan::filesystem::path(file), TFileDatabase::kOptionWritable, 0, 0);
  check(browser->IsDatabaseUsable());
  return browser;
}

std::vector<TPluginInfo> InstalledPlugins() {
  static const char* const kCategories[] = {"instr", "audiofx", "midifx"};
  std::vector<TPluginInfo> plugins;
  for (int i = 0; i < kPlugins; ++i) {
    const std::string n = std::to_string(i);
    plugins.push_back(
        {TString::FromUtf8("Plugin " + n),
         TString::FromUtf8("Vendor " + std::to_string(i % 40) + "::Line"),
         TString::FromUtf8(std::string("device:vst3:") + kCategories[i % 3] + ":p" + n),
         TString::FromUtf8("Vendor " + std::to_string(i % 40))});
  }
  return plugins;
}

void BM_SyncDisabledPluginsOf2000Installed(benchmark::State& state) {
  const std::vector<TPluginInfo> plugins = InstalledPlugins();
  TRefPtr<LFileSystem> browser = OpenBrowser(File("plugins.db"));
  NFileSystemLibrary::ILibrary& library = *browser;
  library.SyncDisabledPlugins(plugins);
  check(library.LoadEnabledPlugins("", {}).size() == plugins.size());
  for (auto _ : state)
    library.SyncDisabledPlugins(plugins);
}
BENCHMARK(BM_SyncDisabledPluginsOf2000Installed)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The place "/library" (kind 0) with 1,000 folders of 100 sound files; every
// fourth file has colour kColorIndex, every tenth the word "warm" in its
// search text.
void WriteColoredLibrary(const std::string& file) {
  TRefPtr<TFileDatabase> database(new TFileDatabase(TFileDatabase::kOptionWritable));
  database->OpenAndFlag(quorvan::filesystem::path(file), TUpgradeCallback());
  sqlite3* db = database->GetConnection()->GetConnection();
  Exec(db, "BEGIN");
  const std::string root = "INSERT INTO files (file_id, parent_id, file_type, file_kind, name) "
                           "VALUES (1, 0, " +
                           std::to_string(SFourCharCode("fldr")) +
                           ", 512, 'library'); INSERT INTO places VALUES (1, 0, 0, 'library')";
  Exec(db, root.c_str());
  sqlite3_stmt* row = nullptr;
  sqlite3_stmt* ancestor = nullptr;
  sqlite3_stmt* search = nullptr;
  check(sqlite3_prepare_v2(db,
                           "INSERT INTO files (file_id, parent_id, file_type, file_kind, mod_date,"
                           " file_size, name, place_id, colors, aggr_id)"
                           " VALUES (?1, ?2, ?3, ?4, 1600000000, 4096, 'item-' || ?1, 1, ?5, ?1)",
                           -1, &row, nullptr) == SQLITE_OK);
  check(sqlite3_prepare_v2(db, "INSERT INTO ancestors VALUES (?1, ?2)", -1, &ancestor, nullptr) ==
        SQLITE_OK);
  check(sqlite3_prepare_v2(db,
                           "INSERT INTO search_aggregation (rowid, sys, tags) VALUES (?1,"
                           " 'item ' || ?1 || CASE WHEN ?1 % 10 = 0 THEN ' warm' ELSE '' END, '')",
                           -1, &search, nullptr) == SQLITE_OK);
  const std::int64_t folderType = SFourCharCode("fldr");
  const std::int64_t waveType = SFourCharCode("wav-");
  const std::int64_t colored = (std::int64_t(1) << kColorIndex) | 1;
  std::int64_t id = 1;
  for (int folder = 0; folder < kFolders; ++folder) {
    const std::int64_t folderId = ++id;
    Run(row, {folderId, 1, folderType, 512, 1});
    Run(search, {folderId});
    Run(ancestor, {folderId, 1});
    for (int item = 0; item < kFilesPerFolder; ++item) {
      ++id;
      Run(row, {id, folderId, waveType, 4, id % 4 == 0 ? colored : 1});
      Run(search, {id});
      Run(ancestor, {id, folderId});
      Run(ancestor, {id, 1});
    }
  }
  for (sqlite3_stmt* statement : {row, ancestor, search})
    sqlite3_finalize(statement);
  Exec(db, "COMMIT; ANALYZE");
  database->Close();
}

LFileSystem& ColoredLibrary() {
  static const TRefPtr<LFileSystem> browser = [] {
    const std::string file = File("colors.db");
    WriteColoredLibrary(file);
    return OpenBrowser(file);
  }();
  return *browser;
}

void BM_ColorLabelItemsOf100000Files(benchmark::State& state) {
  NFileSystemLibrary::ILibrary& library = ColoredLibrary();
  const std::string term = state.range(0) ? "warm" : "";
  std::size_t items = 0;
  for (auto _ : state)
    items = library.GetColorLabelItems(kColorIndex, term, {}).size();
  state.counters["items"] = static_cast<double>(items);
  check(items > 0);
}
BENCHMARK(BM_ColorLabelItemsOf100000Files)
    ->ArgName("term")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
