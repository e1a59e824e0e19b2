// The process-wide state of the exception report, shared by its source
// files and its tests: the report mode and the repeat table under one lock.
#pragma once

#include "Kestos/text/TString.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace NExceptionReport {

// Recursive: an exception built while a report logs reports nothing, but is
// built on the same thread with the lock held.
struct TState {
  std::recursive_mutex mLock;
  std::uint32_t mReportMode = 2;
  std::map<TString, std::int32_t> mRepeatCounts;
};

TState& SState();

// Holds the lock and the report mode at 0 for its life, then writes the
// saved mode back.
class TQuietScope {
public:
  TQuietScope();
  ~TQuietScope();
  TQuietScope(const TQuietScope&) = delete;
  TQuietScope& operator=(const TQuietScope&) = delete;

private:
  std::lock_guard<std::recursive_mutex> mGuard;
  std::uint32_t mSavedMode;
};

// Report modes only change through suppressors; tests reach the others here.
void SSetReportModeForTesting(std::uint32_t mode);

} // namespace NExceptionReport
