//===- StatementCursor.h - One run of a statement ---------------*- C++ -*-===//
//
// The cursor through which one run of a cached statement is stepped and
// read, and the queries that take a statement from the handle's cache, bind
// its parameters and hand out a cursor. Destroying an engaged cursor resets
// its statement so that it can run again; bindings stay until bound anew.
//
// Thread-safety: as its handle. A cursor must be destroyed (or reset) before
// its statement runs again.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_DATABASE_STATEMENTCURSOR_H
#define QUORVAN_DATABASE_STATEMENTCURSOR_H

#include "quorvan/database/PreparedStatement.h"

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quorvan::database {

class Database;
struct DatabaseImpl;

class StatementCursor {
public:
  StatementCursor(DatabaseImpl* pDbImpl, sqlite3_stmt* pSqlStatement) noexcept
      : mpDbImpl(pDbImpl), mpSqlStatement(pSqlStatement) {}
  StatementCursor(StatementCursor&& other) noexcept;
  StatementCursor& operator=(StatementCursor&& other) noexcept;
  StatementCursor(const StatementCursor&) = delete;
  StatementCursor& operator=(const StatementCursor&) = delete;
  ~StatementCursor();

  /// True when a row is ready. 11 without running on a corrupted handle,
  /// and the transaction's first failure without running once SQLite has
  /// ended the handle's open transaction on its own; 9 (interrupted)
  /// unlogged; other failures logged, kept by the open transaction and
  /// checked for corruption, whose callback may throw out of here.
  bool step(std::error_code& ec);

  /// Read column mColumn of the row, then move to the next column.
  void readInt(std::int32_t* pResult);
  void readInt64(std::int64_t* pResult);
  /// Up to the first NUL; empty for SQL NULL.
  void readText(std::string* pResult);

  void reset();

  /// The index of the next column to read.
  std::int32_t column() const noexcept { return mColumn; }

private:
  friend struct DatabaseImpl;

  /// A step of the handle's own BEGIN, COMMIT or ROLLBACK: the handle keeps
  /// and logs their failures itself, a busy one only once per wait.
  bool stepTransactionStatement(std::error_code& ec);
  bool step(std::error_code& ec, bool transactionStatement);
  void checkColumn(const void* pResult);

  DatabaseImpl* mpDbImpl;
  sqlite3_stmt* mpSqlStatement;
  std::int32_t mColumn = 0;
};

/// Run the statement cached under exactly \p sqlText (it must have been
/// prepared and cached). A cursor only when \p ec is clear on entry and
/// every bind succeeded; the first failed bind stops the query with its
/// code.
std::optional<StatementCursor> query(Database& db, const char* sqlText, std::error_code& ec);
std::optional<StatementCursor> query(Database& db, const char* sqlText, std::error_code& ec,
                                     Parameter param1);
std::optional<StatementCursor> query(Database& db, const char* sqlText, std::error_code& ec,
                                     Parameter param1, Parameter param2);

/// The pieces between the '|' separators: "a|" gives "a" and "", an empty
/// text no piece.
std::vector<std::string_view> splitAtBars(std::string_view text);

} // namespace quorvan::database

#endif // QUORVAN_DATABASE_STATEMENTCURSOR_H
