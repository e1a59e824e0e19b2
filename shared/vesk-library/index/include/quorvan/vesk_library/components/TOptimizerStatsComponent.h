//===- quorvan/vesk_library/components/TOptimizerStatsComponent.h -*- C++ -*-===//
//
// TOptimizerStatsComponent: keeps the query planner's statistics
// (sqlite_stat1) of the file database present, and tells whether the
// recorded row counts have drifted too far from the current ones, and how
// many rows its connection changed since it last counted them. A member of
// its file database, called in the database's component order.
//
// Failures of "ANALYZE" and of the queries are not caught.
//
// Thread-safety: as its database (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_COMPONENTS_TOPTIMIZERSTATSCOMPONENT_H
#define QUORVAN_VESK_LIBRARY_COMPONENTS_TOPTIMIZERSTATSCOMPONENT_H

#include "quorvan/vesk_library/TNoopDatabaseComponent.h"

#include <cstdint>
#include <string_view>

class TFileDatabase;

// Registered with every open.
inline constexpr char KCheckStatTableExistence[] =
    "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'sqlite_stat1'";

// Registered only once sqlite_stat1 exists: a statement that names it does
// not prepare before.
inline constexpr char KCurrentOptimizerStatisticsQuery[] =
    "SELECT tbl, stat   FROM sqlite_stat1   ORDER BY tbl ";

inline constexpr char KCurrentRowCountsQuery[] =
    "SELECT (SELECT COUNT(*) FROM files), (SELECT COUNT(*) FROM metadata),"
    " (SELECT COUNT(*) FROM metadata_values), (SELECT COUNT(*) FROM ancestors),"
    " (SELECT COUNT(*) FROM fe_values), (SELECT COUNT(*) FROM keywords),"
    " (SELECT COUNT(*) FROM file_devices)";

class TOptimizerStatsComponent : public TNoopDatabaseComponent {
public:
  explicit TOptimizerStatsComponent(TFileDatabase& owner);

  void RegisterStatements() override;
  void WillClose() override;

  // Runs "ANALYZE" when sqlite_stat1 is missing; afterwards the statistics
  // are available until the database closes.
  void RegenerateStatsIfAbsent();
  // "ANALYZE" as the library's searches need it: every statistic but the
  // one of the search-row index, in one write transaction.
  void Analyze();
  // True when a table's current row count differs from the recorded one by
  // more than \p staleFactor of the current count, or when a table has rows
  // and no recorded count. False, without touching the database, while the
  // statistics are not available.
  bool AreStatisticsStale(float staleFactor);
  // The sum of the row counts the last staleness test read; 0 before one.
  std::uint64_t GetTestedRows() const { return mTestedRows; }
  // Rows that statements on the connection inserted, changed or deleted
  // since the last staleness test (every change made since the open, before
  // one). A table's count can have moved by no more than this since.
  std::uint64_t RowsChangedSinceTest() const;
  bool AreStatisticsAvailable() const { return mStatsAvailable; }
  bool GetStatsAvailable() const { return mStatsAvailable; }

  TFileDatabase& GetOwner() const { return *mOwner; }

  // The leading number of a sqlite_stat1 "stat" text (up to its first
  // blank); 0 when that is not a decimal number.
  static std::uint32_t SRecordedRowCount(std::string_view stat);

private:
  void RegisterStatisticsQueries();

  TFileDatabase* mOwner;
  bool mStatsAvailable = false;
  std::uint64_t mTestedRows = 0;
  std::int64_t mChangesAtTest = 0;
};

#endif // QUORVAN_VESK_LIBRARY_COMPONENTS_TOPTIMIZERSTATSCOMPONENT_H
