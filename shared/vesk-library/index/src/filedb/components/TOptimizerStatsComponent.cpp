#include "quorvan/vesk_library/components/TOptimizerStatsComponent.h"

#include "filedb/RegisteredStatements.h"

#include "Kestos/diagnostics/UsageData.h"
#include "Kestos/time/TMilliSecondsStamp.h"
#include "quorvan/logging/LineFactory.h"
#include "quorvan/vesk_library/TFileDatabase.h"

#include <rapidjson/document.h>
#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <map>
#include <string>

using filedb::Registered;

namespace {

// The tables whose counts are compared, in the column order of
// KCurrentRowCountsQuery.
constexpr const char* kCountedTables[] = {"files",     "metadata", "metadata_values", "ancestors",
                                          "fe_values", "keywords", "file_devices"};

std::map<std::string, std::uint32_t> CurrentRowCounts(const TFileDatabase& database) {
  std::map<std::string, std::uint32_t> counts;
  for (const char* table : kCountedTables)
    counts[table] = 0;
  TDbStatementGuard guard(Registered(database, KCurrentRowCountsQuery));
  if (!guard->Step())
    return counts;
  guard->CheckColumnCount(7);
  std::int64_t value = 0;
  int column = 0;
  for (const char* table : kCountedTables)
    counts[table] = static_cast<std::uint32_t>(guard->GetInt64(column++, value));
  return counts;
}

// Each table's first row in table order.
std::map<std::string, std::uint32_t> RecordedRowCounts(const TFileDatabase& database) {
  std::map<std::string, std::uint32_t> counts;
  TDbStatementGuard guard(Registered(database, KCurrentOptimizerStatisticsQuery));
  std::string previous;
  bool first = true;
  std::string table;
  std::string stat;
  while (guard->Step()) {
    guard->CheckColumnCount(2);
    guard->GetUtf8(0, table);
    guard->GetUtf8(1, stat);
    if (!first && table == previous)
      continue;
    first = false;
    previous = table;
    counts[table] = TOptimizerStatsComponent::SRecordedRowCount(stat);
  }
  return counts;
}

// SQLite prices the rows of any "x IN (SELECT ...)" at 25, while a
// full-text match yields thousands. Told that each search row belongs to
// one file, the planner finds the matched children of a folder by looking
// up every match of the library; priced by SQLite's default instead, the
// search-row index loses to the folder's own rows, and still drives the
// searches that have no narrower index.
constexpr char kWithholdSearchRowStatistic[] =
    "DELETE FROM sqlite_stat1 WHERE idx = 'idx_files_aggr_id'";
// Loads the statistics into the connection again without measuring.
constexpr char kReloadStatistics[] = "ANALYZE sqlite_master";

// What every INSERT, UPDATE and DELETE on the connection changed since the
// open, in rows.
std::int64_t TotalChanges(const TFileDatabase& database) {
  IDatabase* connection = database.GetConnection();
  return connection && connection->GetConnection()
             ? sqlite3_total_changes64(connection->GetConnection())
             : 0;
}

void SendRegenerationEvent(std::uint32_t elapsedMs) {
  rapidjson::Document event(rapidjson::kObjectType);
  event.AddMember("time-elapsed-ms", elapsedMs, event.GetAllocator());
  SSendUsageDataEvent("regen-db-stats", event);
}

} // namespace

TOptimizerStatsComponent::TOptimizerStatsComponent(TFileDatabase& owner) : mOwner(&owner) {}

void TOptimizerStatsComponent::RegisterStatements() {
  mOwner->GetStatementRegistry().Register(
      TNamedStatement{"KCheckStatTableExistence", KCheckStatTableExistence});
}

void TOptimizerStatsComponent::WillClose() {
  mStatsAvailable = false;
  mTestedRows = 0;
  mChangesAtTest = 0;
}

void TOptimizerStatsComponent::RegisterStatisticsQueries() {
  TDbStatementRegistry& registry = mOwner->GetStatementRegistry();
  registry.Register(
      TNamedStatement{"KCurrentOptimizerStatisticsQuery", KCurrentOptimizerStatisticsQuery});
  registry.Register(TNamedStatement{"KCurrentRowCountsQuery", KCurrentRowCountsQuery});
  mStatsAvailable = true;
}

void TOptimizerStatsComponent::RegenerateStatsIfAbsent() {
  bool exists = false;
  {
    TDbStatementGuard guard(Registered(*mOwner, KCheckStatTableExistence));
    std::int64_t count = 0;
    exists = guard->Step() && guard->GetInt64(0, count) > 0;
  }
  if (!exists) {
    const TMilliSecondsStamp start;
    Analyze();
    const std::uint32_t elapsedMs = start.ElapsedMilliSeconds();
    SendRegenerationEvent(elapsedMs);
    quorvan::logging::openUnconditionalInfoLine()
        << "DBStats: DB stats absent; regenerating. Time: " << elapsedMs;
  }
  RegisterStatisticsQueries();
}

void TOptimizerStatsComponent::Analyze() {
  filedb::TWriteTransaction transaction(*mOwner);
  IDatabase* connection = mOwner->GetConnection();
  connection->Exec("ANALYZE");
  connection->Exec(kWithholdSearchRowStatistic);
  connection->Exec(kReloadStatistics);
  transaction.Commit();
}

bool TOptimizerStatsComponent::AreStatisticsStale(float staleFactor) {
  if (!mStatsAvailable)
    return false;
  const std::map<std::string, std::uint32_t> current = CurrentRowCounts(*mOwner);
  const std::map<std::string, std::uint32_t> recorded = RecordedRowCounts(*mOwner);
  mChangesAtTest = TotalChanges(*mOwner);
  mTestedRows = 0;
  for (const auto& [table, count] : current)
    mTestedRows += count;
  for (const auto& [table, currentCount] : current) {
    const auto found = recorded.find(table);
    // ANALYZE records nothing for an empty table: one that has rows since
    // has never been measured, and the planner guesses its size.
    if (found == recorded.end()) {
      if (currentCount > 0)
        return true;
      continue;
    }
    const auto difference = static_cast<std::int32_t>(currentCount - found->second);
    if (std::fabs(static_cast<float>(difference)) > static_cast<float>(currentCount) * staleFactor)
      return true;
  }
  return false;
}

std::uint64_t TOptimizerStatsComponent::RowsChangedSinceTest() const {
  const std::int64_t changed = TotalChanges(*mOwner) - mChangesAtTest;
  return changed > 0 ? static_cast<std::uint64_t>(changed) : 0;
}

std::uint32_t TOptimizerStatsComponent::SRecordedRowCount(std::string_view stat) {
  std::string_view number = stat.substr(0, stat.find(' '));
  const bool negative = !number.empty() && number.front() == '-';
  if (!number.empty() && (number.front() == '+' || negative))
    number.remove_prefix(1);
  std::uint64_t magnitude = 0;
  const auto [end, error] =
      std::from_chars(number.data(), number.data() + number.size(), magnitude);
  // No digits, an overflow or anything after the digits: no count.
  if (error != std::errc() || end != number.data() + number.size())
    return 0;
  const auto count = static_cast<std::uint32_t>(magnitude);
  return negative ? 0u - count : count;
}
