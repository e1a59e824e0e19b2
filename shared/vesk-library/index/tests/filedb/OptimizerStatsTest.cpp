#include "FileDatabaseFixture.h"
#include "UsageDataCapture.h"

#include "Kestos/files/AFileTypes.h"
#include "quorvan/database/DatabaseTransactions.h"
#include "quorvan/database/Transaction.h"
#include "quorvan/logging/LogBackend.h"
#include "quorvan/testing/LogTestSupport.h"
#include "quorvan/vesk_library/TFileRecord.h"
#include "quorvan/vesk_library/TLFileSystemDbStatsTrigger.h"
#include "quorvan/vesk_library/browser/LFileSystem.h"
#include "quorvan/vesk_library/components/TMatchFilesDbComponent.h"
#include "quorvan/vesk_library/components/TOptimizerStatsComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = quorvan::filesystem;

using filedbtest::ScopedEventWriter;

// Lines of "default", "uncond-default" and "Scanner" as "<channel>: <text>",
// from now on.
class ChannelLines {
public:
  ChannelLines()
      : mCollector(
            logtest::configureCollector({{quorvan::logging::kPattern, std::string("%n: %v")}})) {
    quorvan::logging::Configuration scanner;
    scanner.receiver = mCollector;
    scanner.pattern = "%n: %v";
    scanner.level = static_cast<int>(quorvan::logging::Level::debug);
    scanner.useCurrentLogFile = false;
    quorvan::logging::applyConfiguration("Scanner", scanner);
  }
  std::vector<std::string> Take() { return logtest::withoutLineEnds(mCollector->take()); }

private:
  std::shared_ptr<logtest::LineCollector> mCollector;
};

std::string CheckLine(const char* triggerValue, const char* staleFactor) {
  return std::string("Scanner: OptimizeDB: Checking whether we should optimize the database. "
                     "Trigger value: ") +
         triggerValue + " Stale factor: " + staleFactor;
}

// A library of 1,100 files (1,098 leaves, their folder and the root), built
// once per suite through the database.
class OptimizerStatsTest : public filedbtest::LibraryFixture<OptimizerStatsTest> {
protected:
  static void SetUpTestSuite() {
    TRefPtr<TFileDatabase> database = PrepareLibrary("optimizer-stats", "/files.db");
    AddLeaves(*database, 0, 1098);
    database->Close();
  }
  static void AddLeaves(TFileDatabase& database, int from, int to) {
    quorvan::database::Transaction transaction;
    database.BeginTransaction(transaction, true);
    for (int i = from; i < to; ++i) {
      const fs::path path("/stats/f" + std::to_string(i) + ".wav");
      database.AddOrUpdateFileByName(SFileRecordFromDisk(path, AFileTypes::FileTypeOfPath(path)),
                                     std::nullopt);
    }
    SCommitTransaction(transaction);
  }

  TOptimizerStatsComponent& Stats() { return Db().GetOptimizerStats(); }
  // Replaces the recorded statistics by (table, stat) rows.
  void Record(const std::vector<std::pair<std::string, std::string>>& rows) {
    ASSERT_EQ(OwnExec("DELETE FROM sqlite_stat1"), SQLITE_OK);
    for (const auto& [table, stat] : rows)
      ASSERT_EQ(OwnExec("INSERT INTO sqlite_stat1 (tbl, idx, stat) VALUES ('" + table +
                        "', NULL, '" + stat + "')"),
                SQLITE_OK);
  }
  // What ANALYZE would record now (the count of each table that has rows),
  // with \p changes applied.
  std::vector<std::pair<std::string, std::string>>
  CurrentCountsWith(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::map<std::string, std::string> stats;
    for (const char* table : {"files", "metadata", "metadata_values", "ancestors", "fe_values",
                              "keywords", "file_devices"}) {
      const std::string count = OwnRows(std::string("SELECT COUNT(*) FROM ") + table).at(0);
      if (count != "0")
        stats[table] = count;
    }
    for (const auto& [table, stat] : changes) {
      if (stat.empty())
        stats.erase(table);
      else
        stats[table] = stat;
    }
    return {stats.begin(), stats.end()};
  }
  std::string RecordedFiles() {
    const std::vector<std::string> rows =
        OwnRows("SELECT stat FROM sqlite_stat1 WHERE tbl = 'files' ORDER BY stat LIMIT 1");
    return rows.empty() ? std::string("(none)") : rows.front();
  }
};

TEST_F(OptimizerStatsTest, TriggerChecksAfterMoreChangesThanItsValue) {
  ChannelLines log;
  struct Case {
    std::uint32_t triggerValue;
    const char* valueText;
    std::int32_t startCount;
    int notifications;
    int checks;
    std::int32_t endCount;
  };
  const std::vector<Case> cases = {
      {100, "100", 0, 100, 0, 100},
      {100, "100", 0, 101, 1, 0},
      {0, "0", 0, 3, 3, 0},
      {2147483647u, "2147483647", 2147483646, 3, 0, 2147483647},
      {2147483648u, "2147483648", 0, 3, 3, 0},
  };
  for (const Case& c : cases) {
    const TRefPtr<TLFileSystemDbStatsTrigger> trigger =
        SCreateDbStatsTrigger(mDatabase, c.triggerValue, 0.1f);
    trigger->SetChangeCount(c.startCount);
    TFileSystemObserver& observer = *trigger->GetObserver();
    for (int i = 0; i < c.notifications; ++i) {
      const std::uint32_t id = 7;
      switch (i % 3) {
      case 0:
        observer.FileAdded(id, false);
        break;
      case 1:
        observer.FileRemoved(id, TString("/a.wav"), false);
        break;
      default:
        observer.MetadataChanged(id);
        break;
      }
      // Notifications that are no change count nothing.
      observer.Reset();
      observer.VolumeAdded(TVolumeChange{fs::path("/Volumes/x"), true});
    }
    EXPECT_EQ(trigger->GetChangeCount(), c.endCount) << c.valueText << " " << c.notifications;
    // The statistics are not available: checks never optimise.
    EXPECT_EQ(log.Take(), std::vector<std::string>(c.checks, CheckLine(c.valueText, "0.1")))
        << c.valueText << " " << c.notifications;
  }
}

TEST_F(OptimizerStatsTest, RegenerationRunsOnlyWithoutStatistics) {
  ScopedEventWriter events;
  ChannelLines log;
  EXPECT_FALSE(Stats().AreStatisticsAvailable());
  EXPECT_NE(Db().FindStatement(KCheckStatTableExistence), nullptr);
  EXPECT_EQ(Db().FindStatement(KCurrentOptimizerStatisticsQuery), nullptr);
  EXPECT_EQ(Db().FindStatement(KCurrentRowCountsQuery), nullptr);
  ASSERT_EQ(OwnExec("DROP TABLE sqlite_stat1"), SQLITE_OK);

  Stats().RegenerateStatsIfAbsent();
  EXPECT_TRUE(Stats().AreStatisticsAvailable());
  EXPECT_NE(Db().FindStatement(KCurrentOptimizerStatisticsQuery), nullptr);
  EXPECT_NE(Db().FindStatement(KCurrentRowCountsQuery), nullptr);
  EXPECT_EQ(RecordedFiles().substr(0, 5), "1100 ");
  const std::vector<std::string> lines = log.Take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      lines[0],
      std::regex("uncond-default: DBStats: DB stats absent; regenerating\\. Time: [0-9]+")))
      << lines[0];
  ASSERT_EQ(events.Lines().size(), 1u);
  EXPECT_TRUE(std::regex_match(events.Lines()[0],
                               std::regex(R"(regen-db-stats \{"time-elapsed-ms":[0-9]+\})")))
      << events.Lines()[0];

  // Present statistics are left alone; only the statements are registered.
  Record({{"files", "5"}});
  Stats().RegenerateStatsIfAbsent();
  EXPECT_EQ(RecordedFiles(), "5");
  EXPECT_TRUE(log.Take().empty());
  EXPECT_EQ(events.Lines().size(), 1u);
  EXPECT_TRUE(Stats().AreStatisticsStale(0.1f));

  Stats().WillClose();
  EXPECT_FALSE(Stats().AreStatisticsAvailable());
  EXPECT_FALSE(Stats().AreStatisticsStale(0.1f));
}

TEST_F(OptimizerStatsTest, StaleWhenACountDriftsBeyondTheFactor) {
  struct Case {
    const char* what;
    int extraFiles;
    // Changes to what ANALYZE would record now; an empty stat: no record.
    std::vector<std::pair<std::string, std::string>> changes;
    float factor;
    bool stale;
  };
  const std::vector<Case> cases = {
      {"150 > 115", 50, {{"files", "1000 1"}}, 0.1f, true},
      {"100 > 110 is false", 0, {{"files", "1000 1"}}, 0.1f, false},
      {"more recorded: 110 > 110 is false", 0, {{"files", "1210"}}, 0.1f, false},
      {"more recorded: 111 > 110", 0, {{"files", "1211"}}, 0.1f, true},
      {"no current rows, any other count", 0, {{"metadata", "1"}}, 1000.0f, true},
      {"empty tables, recorded 0 or not at all", 0, {{"metadata", "0"}}, 0.0f, false},
      {"rows and no record", 0, {{"files", ""}}, 1000.0f, true},
      {"other tables' records are left out", 0, {{"places", "99999"}}, 0.0f, false},
      {"no leading number counts 0", 0, {{"files", "many 1"}}, 0.5f, true},
      {"a signed number", 0, {{"files", "+1100 1"}}, 0.0f, false},
  };
  for (const Case& c : cases) {
    RestoreLibrary();
    Stats().RegenerateStatsIfAbsent();
    AddLeaves(Db(), 1098, 1098 + c.extraFiles);
    Record(CurrentCountsWith(c.changes));
    EXPECT_EQ(Stats().AreStatisticsStale(c.factor), c.stale) << c.what;
  }
}

// The ANALYZE of a new file records nothing for its empty tables; a scan
// that fills them through the browser must still get statistics, or the
// planner takes every table for a small one.
TEST_F(OptimizerStatsTest, ALibraryScannedFromEmptyIsAnalysedWhenTheTriggerFires) {
  RestoreCopy();
  ASSERT_EQ(Rows("SELECT tbl FROM sqlite_stat1 WHERE tbl = 'files'"), std::vector<std::string>{});
  TRefPtr<LFileSystem> browser(new LFileSystem());
  browser->OpenDatabase(fs::path(File()),
                        TFileDatabase::kOptionWritable | TFileDatabase::kOptionStatsTrigger, 9, 20);
  browser->RegenerateStatsIfAbsent();
  IFileSystemUpdate& update = *browser;
  // Checked at the 10th, 20th and 30th file; each time more than a fifth
  // of the rows is new.
  for (int i = 0; i < 30; ++i) {
    const std::string file = "/scan/f" + std::to_string(i) + ".wav";
    MakeOnDisk(file, false);
    ASSERT_GE(update.AddOrUpdatePath(Path(file), quorvan::vesk_library::MetadataUpdate()), 1u);
  }
  const std::vector<std::string> files = Rows("SELECT COUNT(*) FROM files");
  const std::vector<std::string> recorded =
      Rows("SELECT DISTINCT substr(stat, 1, instr(stat || ' ', ' ') - 1) FROM sqlite_stat1"
           " WHERE tbl = 'files'");
  EXPECT_EQ(recorded, files);
}

// Analysed, the search of a folder's children starts from the folder's
// rows, not from every match in the library.
TEST_F(OptimizerStatsTest, AnalysisLeavesAFoldersSearchToItsOwnRows) {
  // Twenty folders of a hundred rows, each row with its own search row: the
  // planner takes a folder's rows for more than the matches it expects.
  ASSERT_EQ(OwnExec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1999)"
                    " INSERT INTO files (parent_id, name, aggr_id)"
                    " SELECT 100000 + i / 100, 'f' || i, 100000 + i FROM n"),
            SQLITE_OK);
  Stats().Analyze();
  EXPECT_EQ(RecordedFiles().substr(0, 5), "3100 ");
  EXPECT_EQ(OwnRows("SELECT COUNT(*) FROM sqlite_stat1 WHERE idx = 'idx_files_aggr_id'"),
            std::vector<std::string>{"0"});
  const std::string plan = ExpectLabelStatement(KAllChildrenSearchQuery);
  EXPECT_NE(plan.find("SEARCH f USING INDEX idx_files_parent_name_id"), std::string::npos) << plan;
  EXPECT_EQ(plan.find("SEARCH f USING INDEX idx_files_aggr_id"), std::string::npos) << plan;
}

TEST_F(OptimizerStatsTest, RecordedCountIsTheLeadingNumber) {
  struct Case {
    const char* stat;
    std::uint32_t count;
  };
  for (const Case& c : std::vector<Case>{{"1000 3 1", 1000},
                                         {"1000", 1000},
                                         {"+7 1", 7},
                                         {"-5", 0xFFFFFFFBu},
                                         {"", 0},
                                         {" 1000", 0},
                                         {"12a 1", 0},
                                         {"+-5", 0},
                                         {"+", 0},
                                         {"99999999999999999999", 0}})
    EXPECT_EQ(TOptimizerStatsComponent::SRecordedRowCount(c.stat), c.count) << "'" << c.stat << "'";
}

TEST_F(OptimizerStatsTest, TriggerOptimisesOnlyStaleAvailableStatistics) {
  ChannelLines log;
  const TRefPtr<TLFileSystemDbStatsTrigger> trigger = SCreateDbStatsTrigger(mDatabase, 0, 0.25f);
  const std::uint32_t id = 1;
  Record({{"files", "1"}});

  // Not available: the check is logged and nothing runs.
  trigger->GetObserver()->FileAdded(id, false);
  EXPECT_EQ(log.Take(), std::vector<std::string>{CheckLine("0", "0.25")});
  EXPECT_EQ(RecordedFiles(), "1");

  Stats().RegenerateStatsIfAbsent();
  trigger->GetObserver()->MetadataChanged(id);
  EXPECT_EQ(log.Take(), (std::vector<std::string>{CheckLine("0", "0.25"),
                                                  "default: OptimizeDB: Optimizing the database"}));
  EXPECT_EQ(RecordedFiles().substr(0, 5), "1100 ");

  // Fresh statistics, once enough rows changed for a test to be due:
  // checked, not optimised.
  AddLeaves(Db(), 1098, 1348);
  trigger->GetObserver()->FileRemoved(id, TString("/x"), true);
  EXPECT_EQ(log.Take(), std::vector<std::string>{CheckLine("0", "0.25")});
  EXPECT_EQ(RecordedFiles().substr(0, 5), "1100 ");
}

// How far the recorded statistics are from the tables on \p connection: the
// largest |current - recorded| / current of the seven counted tables (a
// table with rows and no record, or recorded rows and none now: 1000).
double Drift(sqlite3* connection) {
  std::map<std::string, double> recorded;
  for (const std::string& row :
       filedbtest::QueryRows(connection, "SELECT tbl || ' ' || stat FROM sqlite_stat1"))
    recorded[row.substr(0, row.find(' '))] = std::stod(row.substr(row.find(' ') + 1));
  double drift = 0;
  for (const char* table : {"files", "metadata", "metadata_values", "ancestors", "fe_values",
                            "keywords", "file_devices"}) {
    const double current = std::stod(
        filedbtest::QueryRows(connection, std::string("SELECT COUNT(*) FROM ") + table).at(0));
    const auto found = recorded.find(table);
    const double record = found == recorded.end() ? 0 : found->second;
    if (current > 0)
      drift = std::max(drift, std::abs(current - record) / current);
    else if (record > 0)
      drift = 1000;
  }
  return drift;
}

// Each test of the statistics counts every row, so a scan that tested them
// every few files would cost more per file the larger the library. The
// tests of a scan come once a share of the library's rows changed, and
// still analyse once a count drifted beyond the factor: not before, and not
// long after.
TEST_F(OptimizerStatsTest, AScanTestsTheStatisticsOnceAShareOfTheRowsChanged) {
  Stats().Analyze();
  CloseDatabase();
  ChannelLines log;
  TRefPtr<LFileSystem> browser(new LFileSystem());
  browser->OpenDatabase(fs::path(File()),
                        TFileDatabase::kOptionWritable | TFileDatabase::kOptionStatsTrigger, 0, 20);
  browser->RegenerateStatsIfAbsent();
  sqlite3* connection = browser->GetDatabase()->GetConnection()->GetConnection();
  const auto recorded = [connection] {
    return filedbtest::QueryRows(connection, "SELECT tbl, idx, stat FROM sqlite_stat1");
  };
  IFileSystemUpdate& update = *browser;
  TInterfaceRefPtr<IDatabaseTransaction> transaction = update.BeginTransaction();
  constexpr int kFiles = 300;
  int analyses = 0;
  for (int i = 0; i < kFiles; ++i) {
    const double drift = Drift(connection);
    const std::vector<std::string> before = recorded();
    const std::string file = "/scan/f" + std::to_string(i) + ".wav";
    MakeOnDisk(file, false);
    ASSERT_GE(update.AddOrUpdatePath(Path(file), quorvan::vesk_library::MetadataUpdate()), 1u);
    if (recorded() != before) {
      ++analyses;
      EXPECT_GT(drift, 0.18) << "analysed fresh statistics at file " << i;
    } else {
      EXPECT_LT(Drift(connection), 0.28) << "left stale at file " << i;
    }
  }
  transaction->Commit();
  EXPECT_GE(analyses, 1);
  // The trigger value alone would test at every file.
  const std::vector<std::string> lines = log.Take();
  EXPECT_LE(std::count(lines.begin(), lines.end(), CheckLine("0", "0.2")), kFiles / 10);
}

TEST_F(OptimizerStatsTest, TriggerOwnsItsObserverAndTheDatabase) {
  TRefPtr<TLFileSystemDbStatsTrigger> trigger = SCreateDbStatsTrigger(mDatabase, 3, 0.2f);
  EXPECT_EQ(trigger->GetTriggerValue(), 3u);
  EXPECT_FLOAT_EQ(trigger->GetStaleFactor(), 0.2f);
  EXPECT_EQ(trigger->GetFileDatabase().Get(), mDatabase.Get());
  EXPECT_EQ(trigger->GetChangeCount(), 0);
  ASSERT_NE(trigger->GetObserver(), nullptr);

  // An observer kept beyond its trigger no longer counts into it.
  TRefPtr<TFileSystemObserver> observer(trigger->GetObserver());
  const std::uint32_t references = mDatabase->GetReferenceCount();
  trigger = TRefPtr<TLFileSystemDbStatsTrigger>();
  EXPECT_EQ(mDatabase->GetReferenceCount(), references - 1);
  const std::uint32_t id = 1;
  observer->FileAdded(id, false);
  observer->MetadataChanged(id);
}

} // namespace
