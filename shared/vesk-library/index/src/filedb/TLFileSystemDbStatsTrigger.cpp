#include "quorvan/vesk_library/TLFileSystemDbStatsTrigger.h"

#include "quorvan/logging/LineFactory.h"
#include "quorvan/vesk_library/TFileDatabase.h"
#include "quorvan/vesk_library/components/TOptimizerStatsComponent.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

using quorvan::logging::Level;

void TLFileSystemDbStatsTrigger::TObserver::FileRemoved(const std::uint32_t&, const TString&,
                                                        bool) {
  Count();
}

void TLFileSystemDbStatsTrigger::TObserver::FileAdded(const std::uint32_t&, bool) {
  Count();
}

void TLFileSystemDbStatsTrigger::TObserver::MetadataChanged(const std::uint32_t&) {
  Count();
}

void TLFileSystemDbStatsTrigger::TObserver::Count() {
  if (mTrigger)
    mTrigger->CountChange();
}

TLFileSystemDbStatsTrigger::TLFileSystemDbStatsTrigger(const TRefPtr<TFileDatabase>& database,
                                                       std::uint32_t triggerValue,
                                                       float staleFactor)
    : mTriggerValue(triggerValue), mStaleFactor(staleFactor), mDatabase(database),
      mObserver(new TObserver(this)) {}

TLFileSystemDbStatsTrigger::~TLFileSystemDbStatsTrigger() {
  ReleaseObserver();
}

void TLFileSystemDbStatsTrigger::Forget() {
  ReleaseObserver();
  mDatabase = TRefPtr<TFileDatabase>();
  TForgetable::Forget();
}

void TLFileSystemDbStatsTrigger::ReleaseObserver() {
  // Someone else may still hold the observer: it must not call back here.
  if (mObserver)
    mObserver->mTrigger = nullptr;
  mObserver = TRefPtr<TObserver>();
}

void TLFileSystemDbStatsTrigger::CountChange() {
  if (mChangeCount != std::numeric_limits<std::int32_t>::max())
    ++mChangeCount;
  if (mChangeCount <= static_cast<std::int32_t>(mTriggerValue) || !TestIsDue())
    return;
  mChangeCount = 0;
  quorvan::logging::openLineAt(Level::info, "Scanner")
      << "OptimizeDB: Checking whether we should optimize the database. Trigger value: "
      << mTriggerValue << " Stale factor: " << fmt::format("{}", mStaleFactor);
  if (mDatabase)
    TestStatistics();
}

bool TLFileSystemDbStatsTrigger::TestIsDue() const {
  return mRowSpacing == 0 || !mDatabase ||
         mDatabase->GetOptimizerStats().RowsChangedSinceTest() >= mRowSpacing;
}

void TLFileSystemDbStatsTrigger::TestStatistics() {
  TOptimizerStatsComponent& stats = mDatabase->GetOptimizerStats();
  const bool stale = stats.AreStatisticsStale(mStaleFactor);
  // A count drifts by no more rows than were changed. Waiting for a quarter
  // of the drift the factor allows the whole library keeps the tests of a
  // scan in proportion to its writes, and finds a large table stale at most
  // a quarter of that drift late.
  const double spacing = static_cast<double>(stats.GetTestedRows()) * mStaleFactor / 4;
  mRowSpacing = spacing >= 1 ? static_cast<std::uint64_t>(std::min(spacing, 1e18)) : 0;
  if (!stale)
    return;
  quorvan::logging::openDefaultLine(Level::info) << "OptimizeDB: Optimizing the database";
  stats.Analyze();
}

TRefPtr<TLFileSystemDbStatsTrigger> SCreateDbStatsTrigger(const TRefPtr<TFileDatabase>& database,
                                                          std::uint32_t triggerValue,
                                                          float staleFactor) {
  return TRefPtr<TLFileSystemDbStatsTrigger>(
      new TLFileSystemDbStatsTrigger(database, triggerValue, staleFactor));
}
