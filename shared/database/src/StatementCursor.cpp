//===- StatementCursor.cpp - One run of a statement -------------*- C++ -*-===//

#include "quorvan/database/StatementCursor.h"

#include "DatabaseImpl.h"
#include "LockWait.h"
#include "SqliteFailure.h"
#include "quorvan/Assert.h"
#include "quorvan/database/DatabaseErrorCategory.h"
#include "quorvan/logging/LineFactory.h"

#include <utility>

namespace quorvan::database {

// The moved-from cursor loses its database, so its reset and destructor do nothing; the statement
// pointer is copied, not cleared.
StatementCursor::StatementCursor(StatementCursor&& other) noexcept
    : mpDbImpl(std::exchange(other.mpDbImpl, nullptr)), mpSqlStatement(other.mpSqlStatement),
      mColumn(other.mColumn) {}

StatementCursor& StatementCursor::operator=(StatementCursor&& other) noexcept {
  if (this != &other) {
    // The current statement is rewound first, so it is not left mid-run.
    reset();
    mpDbImpl = std::exchange(other.mpDbImpl, nullptr);
    mpSqlStatement = other.mpSqlStatement;
    mColumn = other.mColumn;
  }
  return *this;
}

StatementCursor::~StatementCursor() {
  reset();
}

// Rewinds without finalizing: the statement comes from the statement cache (see runQuery) and
// serves later queries.
void StatementCursor::reset() {
  if (mpDbImpl)
    mpDbImpl->mpApi->sqlite3_reset(mpSqlStatement);
}

bool StatementCursor::step(std::error_code& ec) {
  return step(ec, false);
}

bool StatementCursor::stepTransactionStatement(std::error_code& ec) {
  return step(ec, true);
}

bool StatementCursor::step(std::error_code& ec, bool transactionStatement) {
  // Transaction control still runs: a transaction that met corruption must
  // end and give up its lock.
  if (mpDbImpl->mCorrupted && !transactionStatement) {
    ec = makeErrorCode(SQLITE_CORRUPT);
    return false;
  }
  // SQLite has left the transaction: a statement run now would commit on
  // its own.
  if (mpDbImpl->mTransactionLost) {
    // The failure noted for the lost transaction is answered again, not a generic code.
    ec = mpDbImpl->mFailure;
    return false;
  }
  // Each step starts reading at the first column again.
  mColumn = 0;
  const int result = mpDbImpl->mpApi->sqlite3_step(mpSqlStatement);
  switch (result) {
  case SQLITE_ROW:
    ec.clear();
    return true;
  case SQLITE_DONE:
    ec.clear();
    return false;
  default:
    break;
  }
  ec = makeErrorCode(result);
  // Interrupts, and busy answers to transaction statements, are left out of the error log.
  if (result != SQLITE_INTERRUPT && !(transactionStatement && detail::isBusyResult(result)))
    quorvan::logging::openDefaultLine(quorvan::logging::Level::error)
        << mpDbImpl->mLogPrefix << "Database query failed: " << ec.message() << " ("
        << mpDbImpl->sqliteMessage() << ")";
  // Only statements other than transaction control are noted as failures in the handle, with a
  // text naming the statement and file.
  if (!transactionStatement)
    mpDbImpl->noteFailure(
        result,
        detail::failureText(mpDbImpl->mpConnection, detail::statementName(mpSqlStatement), result));
  // Every failure, of transaction statements too, is checked for corruption.
  mpDbImpl->checkCorruption(result);
  return false;
}

// Asserts the out-pointer and that a column remains at mColumn. Each read then advances mColumn,
// so columns are read in order: readInt then readText take columns 0 and 1.
void StatementCursor::checkColumn(const void* pResult) {
  QUORVAN_ASSERT(pResult);
  QUORVAN_ASSERT(mpDbImpl->mpApi->sqlite3_column_count(mpSqlStatement) > mColumn);
}

void StatementCursor::readInt(std::int32_t* pResult) {
  checkColumn(pResult);
  *pResult = mpDbImpl->mpApi->sqlite3_column_int(mpSqlStatement, mColumn++);
}

void StatementCursor::readInt64(std::int64_t* pResult) {
  checkColumn(pResult);
  *pResult = mpDbImpl->mpApi->sqlite3_column_int64(mpSqlStatement, mColumn++);
}

void StatementCursor::readText(std::string* pResult) {
  checkColumn(pResult);
  const unsigned char* text = mpDbImpl->mpApi->sqlite3_column_text(mpSqlStatement, mColumn++);
  // A null pointer, as SQLite gives for NULL, reads as an empty string.
  if (text)
    pResult->assign(reinterpret_cast<const char*>(text));
  else
    pResult->clear();
}

namespace detail {

// Binds params in order to the cached statement for sqlText and returns a cursor over it; a null
// sqlText looks up the empty text.
std::optional<StatementCursor> runQuery(const StatementCache* cache, const char* sqlText,
                                        std::error_code& ec, Parameter* params, std::size_t count) {
  std::shared_ptr<PreparedStatement> pStmt =
      findCachedStatement(cache, sqlText ? std::string_view(sqlText) : "");
  QUORVAN_ASSERT(pStmt);
  // With no parameters, a failure already in ec stops the query; with parameters, the first bind
  // overwrites ec.
  if (count == 0 && ec)
    return std::nullopt;
  for (std::size_t i = 0; i < count; ++i) {
    pStmt->bind(params[i], ec);
    // Later binds must not clear the failure and run the statement with
    // the previous run's value for this parameter.
    if (ec)
      return std::nullopt;
  }
  // The cursor keeps raw pointers only; the shared pointer pStmt is released on return.
  return StatementCursor(pStmt->dbImpl(), pStmt->sqlStatement());
}

} // namespace detail

std::optional<StatementCursor> query(Database& db, const char* sqlText, std::error_code& ec) {
  return detail::runQuery(db.statementCache(), sqlText, ec, nullptr, 0);
}

std::optional<StatementCursor> query(Database& db, const char* sqlText, std::error_code& ec,
                                     Parameter param1) {
  return detail::runQuery(db.statementCache(), sqlText, ec, &param1, 1);
}

std::optional<StatementCursor> query(Database& db, const char* sqlText, std::error_code& ec,
                                     Parameter param1, Parameter param2) {
  // Moved into an array so runQuery gets them contiguously.
  Parameter params[] = {std::move(param1), std::move(param2)};
  return detail::runQuery(db.statementCache(), sqlText, ec, params, 2);
}

// Empty text gives no pieces; otherwise n bars give n+1 pieces, empty ones kept, each viewing the
// input. Example: "a||b|" gives "a", "", "b", "".
std::vector<std::string_view> splitAtBars(std::string_view text) {
  std::vector<std::string_view> pieces;
  if (text.empty())
    return pieces;
  for (;;) {
    const std::size_t bar = text.find('|');
    pieces.push_back(text.substr(0, bar));
    if (bar == std::string_view::npos)
      return pieces;
    text.remove_prefix(bar + 1);
  }
}

} // namespace quorvan::database
