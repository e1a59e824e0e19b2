#include "quorvan/vesk_library/TLFileSystemDbStatsTrigger.h"

#include "quorvan/logging/LineFactory.h"
#include "quorvan/vesk_library/TFileDatabase.h"

#include <fmt/format.h>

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
  if (mChangeCount <= static_cast<std::int32_t>(mTriggerValue))
    return;
  mChangeCount = 0;
  quorvan::logging::openLineAt(Level::info, "Scanner")
      << "OptimizeDB: Checking whether we should optimize the database. Trigger value: "
      << mTriggerValue << " Stale factor: " << fmt::format("{}", mStaleFactor);
  if (!mDatabase || !mDatabase->GetOptimizerStats().AreStatisticsStale(mStaleFactor))
    return;
  quorvan::logging::openDefaultLine(Level::info) << "OptimizeDB: Optimizing the database";
  mDatabase->GetOptimizerStats().Analyze();
}

TRefPtr<TLFileSystemDbStatsTrigger> SCreateDbStatsTrigger(const TRefPtr<TFileDatabase>& database,
                                                          std::uint32_t triggerValue,
                                                          float staleFactor) {
  return TRefPtr<TLFileSystemDbStatsTrigger>(
      new TLFileSystemDbStatsTrigger(database, triggerValue, staleFactor));
}
