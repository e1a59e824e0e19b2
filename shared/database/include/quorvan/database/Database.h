//===- Database.h - Database handle -----------------------------*- C++ -*-===//
//
// The handle of the newer database layer over an SQLite connection that
// another object opened and keeps: a cache of prepared statements keyed by
// their SQL text, nestable write transactions, errors of the "database"
// category and corruption handling (a marker file beside the database and a
// callback to the owner).
//
// Thread-safety: none. A handle, its transactions, statements and cursors are
// used by one thread at a time.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_DATABASE_DATABASE_H
#define QUORVAN_DATABASE_DATABASE_H

#include "quorvan/database/Transaction.h"

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace quorvan::database {

class PreparedStatement;
struct DatabaseImpl;

/// Bit 0 of the handle's flags: leave a marker file when corruption is met.
inline constexpr std::uint32_t kWriteCorruptionMarker = 1;

/// Called once per handle with the error that showed the corruption; may
/// throw, and the exception then leaves the operation that met it.
using CorruptionCallback = std::function<void(std::error_code)>;

struct StatementTextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
};

/// SQL text, compared byte for byte, to its compiled statement.
using StatementCache = std::unordered_map<std::string, std::shared_ptr<PreparedStatement>,
                                          StatementTextHash, std::equal_to<>>;

class Database {
public:
  /// Builds the handle over the open \p connection without owning it and
  /// prepares the four transaction statements. On failure \p ec holds the
  /// error and the handle has no statement cache: it must not be used.
  Database(sqlite3* connection, std::error_code& ec, std::uint32_t flags,
           CorruptionCallback callback, std::string_view name);
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  virtual ~Database();

  /// Drops the statement cache; closes the connection only when owned.
  void close();
  bool isOpen() const noexcept;

  /// Compiles the first statement of \p sqlText; empty on failure (11 on a
  /// corrupted handle, 29 without a connection).
  std::shared_ptr<PreparedStatement> prepare(const char* sqlText, std::error_code& ec);

  /// Null when the handle has no state or no cache.
  StatementCache* statementCache() const noexcept;

  /// Prepares and caches every text not cached yet, in order; false with
  /// the first failure in \p ec.
  bool prepareAll(const std::vector<const char*>& sqlTexts, std::error_code& ec);

  /// 29 and an inactive transaction without a connection. An exclusive
  /// begin that meets a lock retries until the connection's busy time-out
  /// has passed since its first attempt, then fails with 5.
  Transaction beginTransaction(bool exclusive, std::error_code& ec);

  /// True while a transaction of this handle is open.
  bool inTransaction() const noexcept;

  /// A sqlite3_trace_v2 callback whose context is the handle's state: logs
  /// each statement's expanded SQL on "dev". Always 0.
  static int statementTraceHook(unsigned mask, void* context, void* statement, void* extra);

private:
  friend struct DatabaseTestPeer;

  std::unique_ptr<DatabaseImpl> mpImpl;
};

/// The statement cached under exactly \p sqlText, or empty (also for a null
/// cache).
std::shared_ptr<PreparedStatement> findCachedStatement(const StatementCache* cache,
                                                       std::string_view sqlText);

/// Caches a present statement under a text not cached yet; an existing entry
/// stays.
void cacheStatement(StatementCache* cache, std::string_view sqlText,
                    std::shared_ptr<PreparedStatement> statement);

} // namespace quorvan::database

#endif // QUORVAN_DATABASE_DATABASE_H
