//===- LockWait.cpp - Bounded retries while SQLite answers busy -*- C++ -*-===//

#include "LockWait.h"

#include "quorvan/database/BusyTimeout.h"

#include "Kestos/diagnostics/OptionsHelper.h"

#include <algorithm>
#include <charconv>
#include <thread>

namespace quorvan::database {

namespace {

// Long enough not to spin, short enough to take a lock soon after it frees.
constexpr std::chrono::milliseconds kLongestPause{64};

} // namespace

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
  const auto left = std::chrono::milliseconds(boundMs) -
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - mStart);
  if (left <= std::chrono::milliseconds::zero())
    return false;
  std::this_thread::sleep_for(std::min(mPause, left));
  mPause = std::min(mPause * 2, kLongestPause);
  return true;
}

std::int64_t LockWait::waitedMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - mStart).count();
}

} // namespace detail

} // namespace quorvan::database
