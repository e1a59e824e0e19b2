//===- DatabaseImpl.h - State of a database handle --------------*- C++ -*-===//
//
// The state a Database owns and its statements, cursors and transactions
// point to, with the transaction steps and the corruption check. A
// transaction that an inner rollback or SQLite itself doomed keeps the
// failure that doomed it: its commits, at every depth, report that failure,
// and once SQLite has left the transaction its statements fail with it too,
// so that nothing commits on its own behind the caller's back.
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
  /// The latest failure inside the open transaction, frozen once the
  /// transaction is doomed; a failed begin's own. Kept until the next
  /// outermost begin.
  std::error_code mFailure;
  std::string mFailureText;
  /// SQLite ended the SQL transaction on its own (a full disk, some I/O
  /// errors) while the depth still counts it.
  bool mTransactionLost = false;

  std::shared_ptr<PreparedStatement> prepare(const char* sqlText, std::error_code& ec);
  Transaction begin(bool exclusive, std::error_code& ec);
  void commit(std::error_code& ec);
  void rollback(std::error_code& ec);
  void close();

  /// Runs when a step failed with \p result.
  void checkCorruption(int result);

  /// Any failure of a statement on this connection: inside an open
  /// transaction it is kept (until the transaction is doomed), and when
  /// SQLite has left the transaction because of it, the transaction is lost.
  void noteFailure(int result, const std::string& text);

  /// An inner rollback or SQLite's own means the open transaction cannot
  /// commit.
  bool doomed() const noexcept { return mRollbackRequested || mTransactionLost; }

  /// The text of \p ec when it is the kept failure; else the category's
  /// message for this file.
  std::string describe(const std::error_code& ec) const;

  /// The connection's current error text; null when SQLite gives none.
  const char* sqliteMessage() const;

private:
  /// Runs one cached transaction statement unless \p ec holds an error.
  void runStatement(const char* sqlText, std::error_code& ec);
  /// BEGIN EXCLUSIVE, retried while busy until the busy time-out has
  /// passed; a wait that gives up logs one line.
  void beginExclusive(std::error_code& ec);
  /// The connection's busy time-out in milliseconds.
  std::int32_t busyTimeoutMs() const;
  /// A commit on a handle found corrupted: raises the corruption, and at
  /// the outermost depth ends the SQL transaction first.
  void commitCorrupted(std::error_code& ec);
  void setTransactionLost(bool lost);
  void keepFailure(const std::error_code& ec, std::string text);
};

namespace detail {

/// The query steps over a cache: the statement must be there; binds stop at
/// the first failure.
std::optional<StatementCursor> runQuery(const StatementCache* cache, const char* sqlText,
                                        std::error_code& ec, Parameter* params, std::size_t count);

} // namespace detail

} // namespace quorvan::database

#endif // QUORVAN_DATABASE_DATABASEIMPL_H
