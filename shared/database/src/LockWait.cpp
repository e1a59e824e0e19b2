//===- LockWait.cpp - Bounded retries while SQLite answers busy -*- C++ -*-===//

#include "LockWait.h"

#include "quorvan/database/BusyTimeout.h"

#include "Kestos/diagnostics/OptionsHelper.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <thread>

namespace quorvan::database {

namespace {

// Long enough not to spin, short enough to take a lock soon after it frees.
constexpr std::chrono::milliseconds kLongestPause{64};

} // namespace

// Reads _DatabaseBusyTimeout as whole milliseconds. A missing, empty, partly numeric, zero,
// negative or overflowing value gives kDefaultBusyTimeoutMs. Example: "250" gives 250, while
// "250ms" and "0" give the default.
std::int32_t defaultBusyTimeoutMs() {
  const LOptionsHelper::TOption* option =
      LOptionsHelper::IsLoaded() ? LOptionsHelper::FindLoadedOption("_DatabaseBusyTimeout")
                                 : nullptr;
  if (!option || option->mValues.empty())
    return kDefaultBusyTimeoutMs;
  const std::string& text = option->mValues.front();
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  const bool whole = error == std::errc() && end == text.data() + text.size();
  return whole && value > 0 ? value : kDefaultBusyTimeoutMs;
}

namespace detail {

LockWait::LockWait() : mStart(Clock::now()) {}

bool LockWait::retry(std::int32_t boundMs) {
  // The time left is measured from construction, not from the previous retry.
  const auto left = std::chrono::milliseconds(boundMs) -
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - mStart);
  if (left <= std::chrono::milliseconds::zero())
    return false;
  // No sleep runs past the bound; mPause doubles 1, 2, 4 … up to 64 ms.
  std::this_thread::sleep_for(std::min(mPause, left));
  mPause = std::min(mPause * 2, kLongestPause);
  return true;
}

std::int64_t LockWait::waitedMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - mStart).count();
}

namespace {

// SQLite's busy handler: pauses as LockWait does, until the deadline.
int waitUntilDeadline(void* deadline, int tries) {
  const auto left = *static_cast<const std::chrono::steady_clock::time_point*>(deadline) -
                    std::chrono::steady_clock::now();
  // Returning 0 makes SQLite stop waiting and answer busy.
  if (left <= std::chrono::steady_clock::duration::zero())
    return 0;
  // Pauses 1, 2, 4 … 64 ms by SQLite's try count, starting at 0; the inner min keeps the shift
  // from overflowing.
  const auto pause = std::min(std::chrono::milliseconds(1 << std::min(tries, 6)), kLongestPause);
  std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, left));
  return 1;
}

} // namespace

void waitForLocksUntil(sqlite3* connection, const std::chrono::steady_clock::time_point* deadline) {
  ::sqlite3_busy_handler(connection, &waitUntilDeadline,
                         const_cast<std::chrono::steady_clock::time_point*>(deadline));
}

} // namespace detail

} // namespace quorvan::database
