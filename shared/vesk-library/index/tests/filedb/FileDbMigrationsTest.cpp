// The schema migration chain of the library database: single steps, the
// selection of a chain, and whole upgrades of synthesised older files.
#include "MigrationFixture.h"

#include "Kestos/environment/TestEnv.h"
#include "Kestos/errors/TException.h"
#include "quorvan/database/DbVersionTranslators.h"
#include "quorvan/testing/LogTestSupport.h"
#include "quorvan/testing/SqliteRows.h"
#include "quorvan/vesk_library/FileDbMigrations.h"
#include "quorvan/vesk_library/TFileDatabase.h"
#include "quorvan/vesk_library/browser/LFileSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using migrationtest::Code;

// Fixture files at older versions, each written once per suite on first
// use; a case copies the one it opens.
class MigrationFixture : public ::testing::Test {
protected:
  // One temp folder holds the fixture files of a suite; MigrationStep and MigrationRun each get it
  // anew, since TearDownTestSuite empties the static members.
  static void SetUpTestSuite() {
    sFolder = std::make_unique<NTestEnv::TTempFolder>("migration-suite");
  }
  static void TearDownTestSuite() {
    // The map is cleared first so no entry outlives the folder its files are in.
    sFiles.clear();
    sFolder.reset();
  }

  // The file at \p version with \p sql run on it; never open it writable.
  static const std::string& FixtureFile(std::uint32_t version, const std::string& sql = {}) {
    // Version and SQL together form the key, so one version set up with different SQL gets its own
    // file. Naming files by the map's size keeps them distinct.
    const std::string key = std::to_string(version) + "|" + sql;
    auto found = sFiles.find(key);
    if (found == sFiles.end()) {
      const std::string file =
          sFolder->GetPath().string() + "/fixture-" + std::to_string(sFiles.size()) + ".db";
      migrationtest::WriteFixtureAtVersion(file, version, sql);
      found = sFiles.emplace(key, file).first;
    }
    // A reference into a std::map stays valid when later files are added.
    return found->second;
  }
  // This case's copy ("<case folder>/Database/files.db").
  std::string CopyOf(std::uint32_t version, const std::string& sql = {}) {
    // A fixed path inside the case's temp folder; the loops below call this again for each case.
    const std::string folder = mFolder.GetPath().string() + "/Database";
    std::filesystem::create_directories(folder);
    const std::string file = folder + "/files.db";
    // std::filesystem::copy_file with default options fails when the target exists, so whatever an
    // earlier call left there goes first.
    migrationtest::RemoveDatabaseFiles(file);
    std::filesystem::copy_file(FixtureFile(version, sql), file);
    return file;
  }

  NTestEnv::TTempFolder mFolder{"migration"};

private:
  inline static std::unique_ptr<NTestEnv::TTempFolder> sFolder;
  inline static std::map<std::string, std::string> sFiles;
};

// Steps.

// A file database on a copy of the version-19 file, connected without the
// control's open: the SQL functions are there and no statement is
// registered, as during an upgrade. Everything runs in one transaction that
// is never committed.
class StepDatabase {
public:
  // The order matters: connect, open, attach, register the SQL functions the checks use (such as
  // fourcc2str and str2fourcc), then BEGIN so the steps write into an open transaction.
  explicit StepDatabase(const std::string& file)
      : mDatabase(new TFileDatabase(TFileDatabase::kOptionWritable)) {
    mDatabase->SetBusyTimeout(100);
    mDatabase->CreateConnection(quorvan::filesystem::path(file));
    mDatabase->GetConnection()->Open();
    mDatabase->AttachConnection();
    mDatabase->RegisterFunctions();
    mDatabase->GetConnection()->Exec("BEGIN");
  }
  // ROLLBACK discards everything the steps wrote before the database is closed.
  ~StepDatabase() {
    mDatabase->GetConnection()->Exec("ROLLBACK");
    mDatabase->Close();
  }
  // Not copyable, since a copy would roll back and close the same database twice.
  StepDatabase(const StepDatabase&) = delete;
  StepDatabase& operator=(const StepDatabase&) = delete;

  // False when no chain fits from and to, else the result of running the chain.
  bool Run(std::uint32_t from, std::uint32_t to) {
    const auto chain = SSelectTranslatorChain(SFileDatabaseTranslators(), from, to);
    return chain && SRunTranslatorChain(*chain, *mDatabase);
  }
  void Exec(const std::string& sql) { mDatabase->GetConnection()->Exec(sql.c_str()); }
  // Each row as its column texts joined by "|", with SQL NULL shown as "NULL" in the expected
  // rows.
  std::vector<std::string> Rows(const std::string& sql) {
    return quorvan::testing::queryRowsAsText(mDatabase->GetConnection()->GetConnection(), sql, "|");
  }
  // The checks expect 0, showing that the steps run with no statement registered.
  std::size_t RegisteredStatements() { return mDatabase->GetStatementRegistry().GetCount(); }

private:
  TRefPtr<TFileDatabase> mDatabase;
};

class MigrationStep : public MigrationFixture {};

// The steps with logic of their own, each run alone on rows written at its
// from-version (the version-19 rows, ids below 100, are there too).
TEST_F(MigrationStep, CarriesAndChangesRows) {
  struct Check {
    std::string sql;
    std::vector<std::string> rows;
  };
  struct Case {
    std::uint32_t from;
    std::uint32_t to;
    std::string sql; // at `from`, before the step
    std::vector<Check> checks;
  };
  const std::string keyword = std::to_string(Code("keyw"));
  const std::string wav = std::to_string(Code("wav-"));
  // Accepts exactly a four-character literal (five chars with the terminator) and gives Code of it
  // in decimal, ready to splice into SQL.
  const auto code = [](const char(&text)[5]) { return std::to_string(Code(text)); };
  // Per step: 27 to 28 turns colours 0 and 6 into 1 and 13 (twice plus one) and keeps NULL. 30 to
  // 31 sets device_type only from key 2, so value 9 and key 1 give NULL. 42 to 43 drops key ids
  // with no row, no code or a NULL name. 49 to 50 reads device_arch from the device id prefix
  // regardless of case, giving 0 for 'vst3x' and NULL. 1205 to 1206 removes 'qvn:' keywords, upper
  // case too, but keeps the wav named so.
  const Case cases[] = {
      {27,
       28,
       "INSERT INTO files (file_id, parent_id, name, colors) VALUES (100, 0, 'none', 0), "
       "(101, 0, 'red and blue', 6), (102, 0, 'unset', NULL)",
       {{"SELECT file_id, colors FROM files WHERE file_id >= 100 ORDER BY file_id",
         {"100|1", "101|13", "102|NULL"}},
        {"SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master "
         "WHERE type = 'index' AND tbl_name = 'files' ORDER BY name)",
         {"files_aggr_id,files_colors_idx,files_name_filetype,files_parent_name_id,"
          "files_place_id_file_type_flags"}}}},
      // Key 2 is 'device-type', key 1 'title'; value 3 'Instrument', 5 'Midi
      // Effect', 9 'Rack'.
      {30,
       31,
       "INSERT INTO files (file_id, parent_id, name) VALUES (100, 0, 'i'), (101, 0, 'r'), "
       "(102, 0, 'none'), (103, 0, 'm'), (104, 0, 'title');"
       "INSERT INTO metadata (file_id, key_id, value_id) VALUES (100, 2, 3), (101, 2, 9), "
       "(103, 2, 5), (104, 1, 3)",
       {{"SELECT file_id, device_type FROM files WHERE file_id >= 100 ORDER BY file_id",
         {"100|1", "101|NULL", "102|NULL", "103|3", "104|NULL"}},
        {"SELECT group_concat(name, ',') FROM pragma_table_info('files')",
         {"file_id,parent_id,file_type,file_kind,mod_date,file_size,aggr_id,name,colors,"
          "md_version,scanner_version,use_count,place_id,flags,device_type"}}}},
      // Key 3 is 'device-id'; value 4 'device:vst3:synth'.
      {37,
       38,
       "INSERT INTO files (file_id, parent_id, name, device_type, mod_time) VALUES "
       "(100, 0, 'midi', 3, 77), (101, 0, 'audio', 2, 0);"
       "INSERT INTO metadata (file_id, key_id, value_id) VALUES (100, 3, 4)",
       {{"SELECT file_id, device_type, device_id, mod_time FROM files WHERE file_id >= 100 "
         "ORDER BY file_id",
         {"100|4|device:vst3:synth|77", "101|2|NULL|0"}},
        {"SELECT count(*) FROM sqlite_master WHERE name = 'files_deviceid_idx'", {"1"}}}},
      // Keys 6 'uid', 4 'bpm' (no code), 7 'keyword'; key 99 has no row.
      {42,
       43,
       "INSERT INTO metadata_keys (key_id, name) VALUES (50, NULL), (51, 'type');"
       "INSERT INTO metadata (file_id, key_id, value_id) VALUES (100, 6, 1), (100, 4, 2), "
       "(100, 99, 3), (100, 7, 17), (100, 50, 4), (100, 51, 5)",
       {{"SELECT key_id, fourcc2str(key), value_id FROM metadata WHERE file_id = 100 "
         "ORDER BY key_id",
         {"6|UID |1", "7|Keyw|17", "51|DvCN|5"}},
        {"SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'metadata'",
         {"8"}}}},
      {49,
       50,
       "INSERT INTO files (file_id, parent_id, name, device_id) VALUES "
       "(100, 0, 'a', 'device:quorvan:a'), (101, 0, 'b', 'DEVICE:Z4V:b'), "
       "(102, 0, 'c', 'device:au:c'), (103, 0, 'd', 'device:vst:d'), "
       "(104, 0, 'e', 'device:vst3:e'), (105, 0, 'f', 'device:vst3x:f'), (106, 0, 'g', NULL)",
       {{"SELECT file_id, device_arch FROM files WHERE file_id >= 100 ORDER BY file_id",
         {"100|1", "101|2", "102|4", "103|8", "104|16", "105|0", "106|0"}},
        {"SELECT group_concat(name, ',') FROM pragma_table_info('files')",
         {"file_id,parent_id,file_type,subtype,file_kind,mod_date,file_size,aggr_id,name,"
          "colors,md_version,scanner_version,use_count,place_id,flags,device_type,device_arch,"
          "device_id,edit_source,edit_date"}}}},
      // 10 is '<keywords>' and 11 'Mood' below it.
      {1205,
       1206,
       "INSERT INTO files (file_id, parent_id, file_type, name) VALUES (100, 10, " + keyword +
           ", 'qvn:Genre'), (101, 100, " + keyword + ", 'House'), (102, 10, " + keyword +
           ", 'QVN:Upper'), (103, 2, " + wav +
           ", 'qvn:file.wav');"
           "INSERT INTO ancestors VALUES (100, 10), (101, 100), (101, 10), (102, 10), "
           "(103, 2), (103, 1);"
           "INSERT INTO keywords VALUES (3, 100), (3, 101), (5, 102), (5, 11), (103, 11)",
       {{"SELECT file_id FROM files WHERE file_id >= 100", {"103"}},
        {"SELECT file_id, keyw_id FROM keywords ORDER BY file_id", {"5|11", "103|11"}},
        {"SELECT count(*) FROM ancestors WHERE file_id IN (100, 101, 102)", {"0"}}}},
      // 11 'Mood' with 12 'Dark' below it; value 17 is 'Mood|Dark'.
      {1211,
       1212,
       "INSERT INTO metadata_values (id, value) VALUES (100, 'Mood');"
       "INSERT INTO keywords VALUES (4, 12), (5, 12), (6, 11), (7, 11), (8, 11), (9, 11);"
       "INSERT INTO metadata (file_id, key, value_id) VALUES (4, " +
           code("AKey") + ", 17), (5, " + code("AKey") + ", 17), (5, " + code("CKey") +
           ", 17), (6, " + code("AKey") + ", 100), (6, " + code("UKey") + ", 100), (8, " +
           code("AKey") + ", 17), (9, " + code("AKey") +
           ", 100);"
           "UPDATE files SET flags = flags | 512 WHERE file_id = 4",
       {{"SELECT file_id, keyw_id FROM keywords ORDER BY file_id",
         {"5|12", "6|11", "7|11", "8|11"}},
        {"SELECT count(*) FROM metadata WHERE key = str2fourcc('AKey')", {"0"}},
        {"SELECT count(*) FROM files WHERE flags & 512", {"0"}}}},
      // File 6 refers to 'device:vst3:synth' (value 4) already.
      {1216,
       1217,
       "INSERT INTO metadata (file_id, key, value_id) VALUES (100, " + code("DvId") +
           ", 4), (100, " + code("titl") + ", 1)",
       {{"SELECT count(*), count(DISTINCT dev_identifier) FROM devices", {"7|7"}},
        {"SELECT f.file_id FROM file_devices f JOIN devices d ON d.id = f.devices_id "
         "WHERE d.dev_identifier = 'device:vst3:synth' ORDER BY 1",
         {"6", "100"}},
        {"SELECT count(*) FROM file_devices", {"8"}}}},
  };
  // Each case starts from a fresh copy of the version-19 file.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
    logtest::CapturedLines log;
    StepDatabase database(CopyOf(19));
    // The real steps up to c.from run first, so the step under test meets the schema it was
    // written for.
    ASSERT_TRUE(database.Run(19, c.from));
    database.Exec(c.sql);
    ASSERT_TRUE(database.Run(c.from, c.to));
    EXPECT_EQ(database.RegisteredStatements(), 0u);
    // The version table holds exactly one row, the step's target.
    EXPECT_EQ(database.Rows("SELECT version FROM version"),
              std::vector<std::string>{std::to_string(c.to)});
    for (const Check& check : c.checks)
      EXPECT_EQ(database.Rows(check.sql), check.rows) << check.sql;
  }
}

// Chain.

std::vector<std::string> Rows(const std::string& file, const std::string& sql) {
  // A plain read-only connection with none of the database's SQL functions registered, used after
  // the database is closed.
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  std::vector<std::string> rows = quorvan::testing::queryRowsAsText(db, sql, "|");
  sqlite3_close_v2(db);
  return rows;
}

// One row's text, or "rows: N" so a failed check shows how many rows came back.
std::string One(const std::string& file, const std::string& sql) {
  const std::vector<std::string> rows = Rows(file, sql);
  return rows.size() == 1 ? rows[0] : "rows: " + std::to_string(rows.size());
}

// "type name" of every schema object and "table.column" of every column.
std::set<std::string> SchemaNames(const std::string& file) {
  // Object and column names together, so comparing two files catches a missing column as well as a
  // missing table or index.
  std::set<std::string> names;
  for (const std::string& row : Rows(file, "SELECT type || ' ' || name FROM sqlite_master"))
    names.insert(row);
  for (const std::string& row : Rows(file, "SELECT m.name || '.' || c.name FROM sqlite_master m, "
                                           "pragma_table_info(m.name) c WHERE m.type = 'table'"))
    names.insert(row);
  return names;
}

// The "from:to" of every "UpdateDB: Running translator" line, and every
// other "UpdateDB: " line up to the exception's message (whose text comes
// from the text resources, which tests do not load).
std::vector<std::string> UpdateLines(const std::vector<std::string>& lines) {
  // "info: UpdateDB: Running translator 19:20: 3 ms" leaves the rest "19:20: 3"; the colon is at 5
  // and only digits follow it, so "19:20" is kept.
  const std::string running = "info: UpdateDB: Running translator ";
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    // rfind at position 0 tests the prefix; the line must also end in " ms" with something
    // between.
    if (line.rfind(running, 0) == 0 && line.size() > running.size() + 3 &&
        line.compare(line.size() - 3, 3, " ms") == 0) {
      // "<from>:<to>: <ms> ms"; a line of another form stays whole.
      const std::string rest = line.substr(running.size(), line.size() - running.size() - 3);
      const std::size_t colon = rest.find(": ");
      const bool digits = colon != std::string::npos && colon + 2 < rest.size() &&
                          rest.find_first_not_of("0123456789", colon + 2) == std::string::npos;
      found.push_back(digits ? rest.substr(0, colon) : line);
    } else if (const auto at = line.find("UpdateDB: "); at != std::string::npos) {
      // A line containing "exception: " is cut right after it, so the untranslated message text
      // does not enter the comparison.
      found.push_back(line.substr(0, line.find("exception: ", at) + 11));
    }
  }
  return found;
}

// "from:to" of every list entry from \p from on.
std::vector<std::string> StepsFrom(std::uint32_t from) {
  std::vector<std::string> names;
  for (const auto& entry : SFileDatabaseTranslators())
    if (entry.from >= from)
      names.push_back(std::to_string(entry.from) + ":" + std::to_string(entry.to));
  return names;
}

// The upgrade a browser installs: the chain, else recreation with a rescan.
bool UpgradeByChain(void* context, std::uint32_t storedVersion, std::uint32_t targetVersion) {
  // The context is the database OpenWithUpgrade passes in.
  auto* database = static_cast<TFileDatabase*>(context);
  bool upgraded = false;
  // An exception from selecting or running the chain counts as a failed upgrade.
  try {
    const auto chain =
        SSelectTranslatorChain(SFileDatabaseTranslators(), storedVersion, targetVersion);
    upgraded = chain && SRunTranslatorChain(*chain, *database);
  } catch (const TException&) {
  }
  // Only a failed chain falls back to HandleUpgradeFailure; the opening test expects that path to
  // leave no files and GetRescanNeeded true.
  return upgraded || database->HandleUpgradeFailure(storedVersion, targetVersion);
}

// Opens writable and upgrades through the chain; the callback's context is the database being
// opened.
TRefPtr<TFileDatabase> OpenWithUpgrade(const std::string& file) {
  TRefPtr<TFileDatabase> database(new TFileDatabase(TFileDatabase::kOptionWritable));
  database->SetBusyTimeout(100);
  database->OpenAndFlag(quorvan::filesystem::path(file),
                        TUpgradeCallback{&UpgradeByChain, database.Get()});
  return database;
}

TEST(MigrationChainSelection, FollowsTheListToTheTargetExactly) {
  const std::vector<TTranslatorEntry>& list = SFileDatabaseTranslators();
  // 54 contiguous entries from 18 to 1218, each starting where the previous ended.
  ASSERT_EQ(list.size(), 54u);
  EXPECT_EQ(list.front().from, 18u);
  EXPECT_EQ(list.back().to, 1218u);
  for (std::size_t i = 1; i < list.size(); ++i)
    EXPECT_EQ(list[i].from, list[i - 1].to);
  struct Case {
    std::uint32_t from;
    std::uint32_t target;
    std::size_t steps; // 0: no chain
    std::uint32_t firstFrom;
  };
  // A start below the first entry (0 or 5) starts at 18, so {5, 19} is the single step 18:19. A
  // start inside the gap after 53 (100, 1199), a target that no entry ends at (1100) and a start
  // equal to the target all give no chain.
  const Case cases[] = {
      {19, 1218, 53, 19}, {53, 1218, 19, 53}, {1217, 1218, 1, 1217}, {18, 1218, 54, 18},
      {5, 1218, 54, 18},  {100, 1218, 0, 0},  {1199, 1218, 0, 0},    {19, 1100, 0, 0},
      {19, 53, 34, 19},   {5, 19, 1, 18},     {1218, 1218, 0, 0},    {1200, 1201, 1, 1200},
      {0, 1218, 54, 18},  {19, 19, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.target));
    const auto chain = SSelectTranslatorChain(list, c.from, c.target);
    if (c.steps == 0) {
      EXPECT_FALSE(chain.has_value());
      continue;
    }
    ASSERT_TRUE(chain.has_value());
    ASSERT_EQ(chain->size(), c.steps);
    EXPECT_EQ(chain->front().from, c.firstFrom);
    EXPECT_EQ(chain->back().to, c.target);
    for (std::size_t i = 1; i < chain->size(); ++i)
      EXPECT_EQ((*chain)[i].from, (*chain)[i - 1].to);
  }
  // An empty list has no chain at all.
  EXPECT_FALSE(SSelectTranslatorChain({}, 19, 1218).has_value());
}

class MigrationRun : public MigrationFixture {};

// A run stops at a refusing step without a line, and at a throwing step
// with one error line; the steps before stay applied.
TEST_F(MigrationRun, StopsAtARefusalOrAnExceptionWithItsLines) {
  const std::string file = CopyOf(1217);
  TRefPtr<TFileDatabase> database = OpenWithUpgrade(file);
  ASSERT_TRUE(database->IsOpen());
  // Wraps one SQL text as a translator; an empty text changes nothing.
  const auto step = [](const char* sql) {
    return TInterfaceRefPtr<IVersionTranslator>(new TFunctorVersionTranslator(
        [sql](TFileDatabase* db) { db->GetConnection()->Exec(sql); }));
  };
  // This translator refuses: the refusal case expects false with version 5 left and no line for
  // 5:6.
  const TInterfaceRefPtr<IVersionTranslator> refuse(new TDbVersionTranslatorRecreateDb());
  struct Case {
    const char* name;
    std::vector<TTranslatorEntry> chain;
    bool result;
    std::vector<std::string> lines;
    std::string version;
  };
  const Case cases[] = {
      {"all pass",
       {{1, 2, step("UPDATE files SET use_count = 1")}, {2, 3, step("")}},
       true,
       {"1:2", "2:3"},
       "3"},
      {"refusal", {{4, 5, step("")}, {5, 6, refuse}, {6, 7, step("")}}, false, {"4:5"}, "5"},
      {"exception",
       {{7, 8, step("")}, {8, 9, step("DELETE FROM no_such_table")}, {9, 10, step("")}},
       false,
       {"7:8", "error: UpdateDB: translator 9 failed with exception: "},
       "8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logtest::CapturedLines log;
    EXPECT_EQ(SRunTranslatorChain(c.chain, *database), c.result);
    EXPECT_EQ(UpdateLines(log.Lines()), c.lines);
    EXPECT_EQ(quorvan::testing::queryRowsAsText(database->GetConnection()->GetConnection(),
                                                "SELECT version FROM version", "|"),
              std::vector<std::string>{c.version});
  }
}

// Whole opens of older files through the browser: which steps run, and
// whether the file is kept or made anew with a rescan flagged.
TEST_F(MigrationRun, OpeningAnOlderFileRunsItsChainOrRecreatesIt) {
  struct Case {
    const char* name;
    std::uint32_t version;
    std::string sql;
    // "none" stands for no line at all, since an empty list already means every step from the
    // version on.
    std::vector<std::string> lines; // empty: the steps from `version` to 1218
    bool recreated;
  };
  const Case cases[] = {
      {"19", 19, "", {}, false},
      {"27 with colours", 27, "UPDATE files SET colors = 5 WHERE file_id = 3", {}, false},
      {"53", 53, "", {}, false},
      {"1205", 1205, "", {}, false},
      {"1217", 1217, "", {}, false},
      {"18", 18, "", {"none"}, true},
      {"5", 5, "", {"none"}, true},
      {"100", 100, "", {"none"}, true},
      {"1199", 1199, "", {"none"}, true},
      {"19 without volumes",
       19,
       "DROP TABLE volumes",
       {"19:20", "20:21", "21:22", "22:23", "23:24", "24:25",
        "error: UpdateDB: translator 26 failed with exception: "},
       true},
  };
  const std::string fresh = mFolder.GetPath().string() + "/fresh.db";
  // The file does not exist yet, so this open makes the fresh schema every case is compared
  // against.
  OpenWithUpgrade(fresh)->Close();
  const std::set<std::string> freshNames = SchemaNames(fresh);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = CopyOf(c.version, c.sql);
    // Turns the case's line list into the expected one: empty becomes the steps from its version,
    // "none" becomes no line.
    std::vector<std::string> expected = c.lines;
    if (expected.empty())
      expected = StepsFrom(c.version);
    else if (expected == std::vector<std::string>{"none"})
      expected.clear();
    {
      logtest::CapturedLines log;
      TRefPtr<LFileSystem> browser(new LFileSystem());
      browser->OpenDatabase(quorvan::filesystem::path(file), TFileDatabase::kOptionWritable, 0, 0);
      ASSERT_TRUE(browser->IsDatabaseUsable());
      EXPECT_EQ(browser->GetSchemaVersion(), 1218u);
      EXPECT_EQ(UpdateLines(log.Lines()), expected);
      EXPECT_EQ(browser->GetDatabase()->GetRescanNeeded(), c.recreated);
    }
    EXPECT_EQ(One(file, "SELECT version, platform FROM version"), "1218|1");
    // 14 is the row count of the version-19 fixture, carried by every kept file; a recreated file
    // starts empty.
    EXPECT_EQ(One(file, "SELECT count(*) FROM files"), c.recreated ? "0" : "14");
    // Migrated and recreated files alike must end with exactly the fresh schema.
    EXPECT_EQ(SchemaNames(file), freshNames);
  }
}

// The rows of the version-19 file after the whole chain.
TEST_F(MigrationRun, Version19RowsAreCarriedToTheCurrentSchema) {
  const std::string file = CopyOf(19);
  OpenWithUpgrade(file)->Close();
  // The rows that carried device metadata at version 19 get device_type, device_arch and
  // device_id; the others keep NULL device ids and arch 0.
  EXPECT_EQ(Rows(file, "SELECT file_id, parent_id, name, file_kind, colors, flags, "
                       "scanner_version, use_count, place_id, device_type, device_arch, "
                       "device_id FROM files ORDER BY file_id"),
            (std::vector<std::string>{
                "1|0|Library|512|1|3|0|0|0|NULL|0|NULL",
                "2|1|Drums|512|1|3|0|0|1|NULL|0|NULL",
                "3|2|kick.wav|4|1|3|3|5|1|NULL|0|NULL",
                "4|1|Lead.qvs|1|1|3|0|0|1|NULL|0|NULL",
                "5|1|Pad.qvc|2|1|3|7|0|1|NULL|0|NULL",
                "6|1|Synth.qdv|32|1|3|2|0|1|1|16|device:vst3:synth",
                "7|1|Arp.qdv|32|1|3|2|0|1|4|4|device:au:arp",
                "8|1|Echo.qdv|32|1|3|2|0|1|2|1|device:quorvan:echo",
                "9|1|Rack.qdg|32|1|3|2|0|1|NULL|2|device:z4v:rack",
                "10|0|<keywords>|512|1|3|0|0|0|NULL|0|NULL",
                "11|10|Mood|0|1|3|0|0|0|NULL|0|NULL",
                "12|11|Dark|0|1|3|0|0|0|NULL|0|NULL",
                "13|1|Plain.qdv|32|1|3|2|0|1|NULL|8|device:vst:plain",
                "14|1|Odd.qdv|32|1|3|2|0|1|NULL|0|other:thing",
            }));
  // Key ids become codes; 'bpm' and the key id without a key row go.
  struct Kept {
    // code holds four characters and the terminator, the form Code takes.
    int file;
    char code[5];
    int valueId;
  };
  const Kept kept[] = {{3, "titl", 1},  {3, "Keyw", 17},  {5, "titl", 13}, {6, "DvTy", 3},
                       {6, "DvId", 4},  {7, "DvTy", 5},   {7, "DvId", 6},  {8, "DvTy", 7},
                       {8, "DvId", 8},  {9, "DvTy", 9},   {9, "DvId", 10}, {9, "DvCI", 11},
                       {9, "UID ", 12}, {13, "DvId", 14}, {14, "DvId", 15}};
  std::vector<std::string> metadata;
  for (const Kept& row : kept)
    metadata.push_back(std::to_string(row.file) + "|" + std::to_string(Code(row.code)) + "|" +
                       std::to_string(row.valueId));
  // Sorted by file and value id so the comparison does not depend on the order the rows were
  // stored in.
  EXPECT_EQ(Rows(file, "SELECT file_id, key, value_id FROM metadata ORDER BY file_id, value_id"),
            metadata);
  // File 9 ends with two devices, and 'other:thing' is carried although its prefix matches no
  // arch.
  EXPECT_EQ(
      Rows(file, "SELECT f.file_id, d.dev_identifier FROM file_devices f JOIN devices d "
                 "ON d.id = f.devices_id ORDER BY 1, 2"),
      (std::vector<std::string>{"6|device:vst3:synth", "7|device:au:arp", "8|device:quorvan:echo",
                                "9|device:vst:inner", "9|device:z4v:rack", "13|device:vst:plain",
                                "14|other:thing"}));
  EXPECT_EQ(One(file, "SELECT count(*) FROM devices"), "7");
  EXPECT_EQ(Rows(file, "SELECT * FROM places"), std::vector<std::string>{"1|2|0|NULL"});
  EXPECT_EQ(Rows(file, "SELECT * FROM vfolders"), std::vector<std::string>{"1|7|Kicks"});
  EXPECT_EQ(Rows(file, "SELECT * FROM vfolder_patterns"), std::vector<std::string>{"1|kick*"});
  EXPECT_EQ(One(file, "SELECT count(*) FROM ancestors"), "14");
  // All 17 values are kept, the highest id being 17.
  EXPECT_EQ(One(file, "SELECT count(*), max(id) FROM metadata_values"), "17|17");
  // The search text is gone (read beside the table: this connection has no
  // tokenizer).
  EXPECT_EQ(One(file, "SELECT count(*) FROM search_aggregation_content"), "0");
}

// Colours written at version 27 move up one bit with bit 0 set, and mark
// the file for export.
TEST_F(MigrationRun, ColoursAreShiftedAndMarkedForExport) {
  // Colours 5 become 11 (5 times 2 plus 1) and flags 3 become 35 (3 with 32 set); rows 2 and 4
  // only get the default colour 1.
  const std::string file = CopyOf(27, "UPDATE files SET colors = 5 WHERE file_id = 3");
  OpenWithUpgrade(file)->Close();
  EXPECT_EQ(Rows(file, "SELECT file_id, colors, flags FROM files WHERE file_id IN (2, 3, 4) "
                       "ORDER BY file_id"),
            (std::vector<std::string>{"2|1|3", "3|11|35", "4|1|3"}));
}

// Keyword rows named 'qvn:...' go with their subtrees and assignments; the
// step runs before any statement is registered.
TEST_F(MigrationRun, QvnKeywordTreesAreRemoved) {
  // Rows 20 to 22 go with the 'qvn:' tree, 'House' and the nested 'qvn:Deep' included, while the
  // wav 23 named 'qvn:odd.wav' stays with its keyword row.
  const std::string keyword = std::to_string(Code("keyw"));
  const std::string file = CopyOf(
      1205, "INSERT INTO files (file_id, parent_id, file_type, name, place_id) VALUES "
            "(20, 10, " +
                keyword + ", 'qvn:Genre', 0), (21, 20, " + keyword + ", 'House', 0), (22, 21, " +
                keyword + ", 'qvn:Deep', 0), (23, 2, " + std::to_string(Code("wav-")) +
                ", 'qvn:odd.wav', 1);"
                "INSERT INTO ancestors VALUES (20, 10), (21, 20), (21, 10), (22, 21), "
                "(22, 20), (22, 10), (23, 2), (23, 1);"
                "INSERT INTO keywords VALUES (3, 20), (3, 21), (5, 22), (3, 12), (23, 11);");
  OpenWithUpgrade(file)->Close();
  EXPECT_EQ(One(file, "SELECT group_concat(file_id) FROM files WHERE file_id >= 10"),
            "10,11,12,13,14,23");
  EXPECT_EQ(Rows(file, "SELECT * FROM keywords ORDER BY file_id"),
            (std::vector<std::string>{"3|12", "23|11"}));
  EXPECT_EQ(One(file, "SELECT count(*) FROM ancestors WHERE file_id IN (20, 21, 22) "
                      "OR ancestor_id IN (20, 21, 22)"),
            "0");
  // The 14 ancestor rows of the fixture plus the 2 of row 23; none of the removed rows keeps an
  // ancestor row.
  EXPECT_EQ(One(file, "SELECT count(*) FROM ancestors"), "16");
}

} // namespace
