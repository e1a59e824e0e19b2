//===- DatabaseImpl.h - State of a database handle --------------*- C++ -*-===//
//
// The state a Database owns and its statements, cursors and transactions
// point to, with the transaction steps and the corruption check.
//
// Thread-safety: none; one thread at a time, as the handle.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_DATABASE_DATABASEIMPL_H
#define QUORVAN_DATABASE_DATABASEIMPL_H

#include "quorvan/database/Database.h"
#include "quorvan/database/SqliteApi.h"
#include "quorvan/database/StatementCursor.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quorvan::database {

inline constexpr const char* kBeginExclusiveSql = "BEGIN EXCLUSIVE";
inline constexpr const char* kBeginSql = "BEGIN";
inline constexpr const char* kCommitSql = "COMMIT";
inline constexpr const char* kRollbackSql = "ROLLBACK";

struct DatabaseImpl {
  std::shared_ptr<ISqliteApi> mpApi;
  std::u16string mFileName;
  sqlite3* mpConnection = nullptr;
  bool mOwnsConnection = false;
  std::uint32_t mTransaction = 0;
  bool mRollbackRequested = false;
  std::string mLogPrefix;
  bool mCorrupted = false;
  std::uint32_t mFlags = 0;
  CorruptionCallback mCorruptionCallback;
  std::unique_ptr<StatementCache> mpStatementCache;

  std::shared_ptr<PreparedStatement> prepare(const char* sqlText, std::error_code& ec);
  Transaction begin(bool exclusive, std::error_code& ec);
  void commit(std::error_code& ec);
  void rollback(std::error_code& ec);
  void close();

  /// Runs when a step failed with \p result.
  void checkCorruption(int result);

  /// The connection's current error text; null when SQLite gives none.
  const char* sqliteMessage() const;

private:
  /// Runs one cached transaction statement unless \p ec holds an error.
  void runStatement(const char* sqlText, std::error_code& ec);
};

namespace detail {

/// The query steps over a cache: the statement must be there; binds stop at
/// the first failure.
std::optional<StatementCursor> runQuery(const StatementCache* cache, const char* sqlText,
                                        std::error_code& ec, Parameter* params, std::size_t count);

} // namespace detail

} // namespace quorvan::database

#endif // QUORVAN_DATABASE_DATABASEIMPL_H
