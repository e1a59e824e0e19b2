//===- LockWait.h - Bounded retries while SQLite answers busy ---*- C++ -*-===//
//
// The retries of an attempt that SQLite answers with busy. SQLite's busy
// handler already waits for locks of other connections; a lock that it
// cannot wait for (an unfinished read of the same connection on an old
// snapshot) answers busy at once. Either way the retries pause, growing from
// a millisecond, and stop when the bound has passed since the first attempt.
// A connection can also be made to wait for all its locks until one
// deadline, however many locks its statements ask for.
//
// Thread-safety: a value used by one thread.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_DATABASE_LOCKWAIT_H
#define QUORVAN_DATABASE_LOCKWAIT_H

#include <chrono>
#include <cstdint>

struct sqlite3;

namespace quorvan::database::detail {

/// True for SQLite's busy result, extended codes included.
constexpr bool isBusyResult(int result) {
  return (result & 0xff) == 5;
}

class LockWait {
public:
  /// Starts the clock: construct it before the first attempt.
  LockWait();

  /// After a busy answer: false once \p boundMs (0 or less: none) has passed
  /// since the start; otherwise sleeps (never past the bound) and answers
  /// true.
  bool retry(std::int32_t boundMs);

  std::int64_t waitedMs() const;

private:
  using Clock = std::chrono::steady_clock;

  Clock::time_point mStart;
  std::chrono::milliseconds mPause{1};
};

/// Makes \p connection's busy handler wait for every lock only until
/// \p deadline, which must outlive the handler (a later busy time-out or
/// handler replaces it).
void waitForLocksUntil(sqlite3* connection, const std::chrono::steady_clock::time_point* deadline);

} // namespace quorvan::database::detail

#endif // QUORVAN_DATABASE_LOCKWAIT_H
