//===- BusyTimeout.h - How long a database waits for a lock -----*- C++ -*-===//
//
// The one bound on a wait for a lock that another connection (or an
// unfinished read of the same one) holds. SQLite's busy handler waits up to
// it, and the retries of an exclusive begin and of a prepare stop once it has
// passed since their first attempt; then the operation fails with the busy
// error.
//
// Thread-safety: the constant is immutable; the option is read from the
// debug options, which are filled before other threads exist.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_DATABASE_BUSYTIMEOUT_H
#define QUORVAN_DATABASE_BUSYTIMEOUT_H

#include <cstdint>

namespace quorvan::database {

/// Ten seconds: about as long as a desktop user waits for an answer before
/// taking the program for hung, and many times what another process's write
/// of this library (a scanner's batch, a clean-up, a backup step) holds the
/// lock. A lock held longer than that is reported, not waited for.
inline constexpr std::int32_t kDefaultBusyTimeoutMs = 10000;

/// kDefaultBusyTimeoutMs, or the milliseconds that the debug option
/// "_DatabaseBusyTimeout" gives when it holds a number above 0.
std::int32_t defaultBusyTimeoutMs();

} // namespace quorvan::database

#endif // QUORVAN_DATABASE_BUSYTIMEOUT_H
