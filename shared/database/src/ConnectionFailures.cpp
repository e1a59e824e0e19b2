/*
 * Judges and reports statements on a connection that is marked corrupted or whose transaction
 * SQLite ended on its own. A scan of the statement's first keyword tells transaction control from
 * a read, since SQLite reports both as read-only; sqlite3_stmt_readonly then tells reads from
 * writes. SRefuseCommits installs a commit hook that vetoes every commit. STriedToCommit and
 * SThrowCommitRefused turn a vetoed or silent commit into a rollback and a corruption exception.
 * The other helpers build exception texts from the connection's file name and its last SQLite
 * failure, and SThrowIfTransactionLost raises the first failure kept by a handle that lost its
 * transaction.
 */
#include "ConnectionFailures.h"

#include "DatabaseImpl.h"
#include "HandleRegistry.h"
#include "SqliteFailure.h"
#include "quorvan/database/DatabaseErrorCategory.h"
#include "quorvan/database/DatabaseFiles.h"
#include "quorvan/database/IDatabase.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>

namespace {

// The statement's first word after white space, comments and the empty
// statements SQLite passes over, upper-cased.
std::string FirstKeyword(const char* sql) {
  std::string_view text(sql ? sql : "");
  for (;;) {
    // Blanks and semicolons are skipped together, so ";; -- note\n begin" reaches the comment
    // first and then "begin".
    const std::size_t start = text.find_first_not_of(" \t\r\n\f\v;");
    if (start == std::string_view::npos)
      return {};
    text.remove_prefix(start);
    // "--" runs to the end of its line, "/*" to its "*/" or the end of the text.
    std::size_t end = std::string_view::npos;
    // A "--" comment with no newline gives npos, which the clamp below turns into the whole rest,
    // so the next pass returns an empty keyword.
    if (text.starts_with("--")) {
      end = text.find('\n');
    } else if (text.starts_with("/*")) {
      if (const std::size_t close = text.find("*/", 2); close != std::string_view::npos)
        end = close + 2;
    } else {
      break;
    }
    text.remove_prefix(std::min(end, text.size()));
  }
  std::string keyword;
  // Only leading letters are taken, so "Commit;" yields "COMMIT"; the unsigned char casts keep
  // bytes above 127 valid for isalpha and toupper.
  for (const char c : text) {
    if (!std::isalpha(static_cast<unsigned char>(c)))
      break;
    keyword += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return keyword;
}

bool IsTransactionControl(const char* sql) {
  static constexpr std::array<std::string_view, 6> kKeywords{"BEGIN",    "COMMIT",    "END",
                                                             "ROLLBACK", "SAVEPOINT", "RELEASE"};
  // The whole keyword must match, so "ENDING" does not count as END.
  return std::find(kKeywords.begin(), kKeywords.end(), FirstKeyword(sql)) != kKeywords.end();
}

int RefuseCommit(void*) {
  // A nonzero return from a commit hook makes SQLite turn the commit into a rollback, so every
  // commit is refused.
  return 1;
}

} // namespace

// For example, "COMMIT on 'a.db'" becomes "COMMIT on 'a.db' failed: " followed by the message of
// kDatabaseNotOpen.
std::string SNotOpenText(const std::string& what) {
  return what + " failed: " +
         quorvan::database::makeErrorCode(quorvan::database::kDatabaseNotOpen).message();
}

std::string SShownDatabaseName(const IDatabase& database) {
  // A file path is escaped and then quoted; the in-memory database gets a fixed unquoted name.
  return database.IsInMemory()
             ? std::string("the in-memory database")
             : "'" + quorvan::database::shownDatabasePath(database.GetPath()) + "'";
}

void SThrowNotOpen(const std::string& what) {
  throw IDatabase::TDatabaseException(SDatabaseErrorCode(quorvan::database::kDatabaseNotOpen),
                                      TString::FromUtf8(SNotOpenText(what)));
}

void SThrowCorruptedWrite(sqlite3* connection) {
  throw IDatabase::TDatabaseException(11, SCorruptedDatabaseText(connection));
}

void SThrowPrepareFailure(sqlite3* connection, const char* sql) {
  namespace detail = quorvan::database::detail;
  throw TException(
      NDatabaseTexts::sErrorDatabaseError,
      TString::FromUtf8(detail::failureText(connection, detail::sqlName(sql ? sql : ""),
                                            detail::lastFailure(connection))));
}

TString SCorruptedDatabaseText(sqlite3* connection) {
  return TString::FromUtf8(quorvan::database::detail::databaseName(connection) + ": ") +
         NDatabaseTexts::sErrorCorruptedDatabaseInfo.GetText();
}

TString SCorruptedPrepareFailureText(sqlite3* connection, const char* sql) {
  namespace detail = quorvan::database::detail;
  return TString::FromUtf8(detail::failureText(connection, detail::sqlName(sql ? sql : ""),
                                               detail::lastFailure(connection)) +
                           ". ") +
         NDatabaseTexts::sErrorCorruptedDatabaseInfo.GetText();
}

void SRefuseCommits(sqlite3* connection) {
  // sqlite3_commit_hook replaces any hook set before; a null connection is left alone.
  if (connection)
    ::sqlite3_commit_hook(connection, &RefuseCommit, nullptr);
}

bool STriedToCommit(sqlite3* connection, const char* sql, bool wasOpen, int result) {
  if (!connection)
    return false;
  // A failed statement counts as a commit only when SQLite vetoed it through the hook, which
  // yields the extended code SQLITE_CONSTRAINT_COMMITHOOK.
  if (result != SQLITE_OK && result != SQLITE_DONE)
    return ::sqlite3_extended_errcode(connection) == SQLITE_CONSTRAINT_COMMITHOOK;
  // A transaction that wrote nothing commits without the hook.
  return wasOpen && ::sqlite3_get_autocommit(connection) && FirstKeyword(sql) != "ROLLBACK";
}

void SThrowCommitRefused(sqlite3* connection) {
  // ROLLBACK runs only while a transaction is still open, because in autocommit it would fail; its
  // result is ignored since the throw follows.
  if (connection && !::sqlite3_get_autocommit(connection))
    ::sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
  SThrowCorruptedWrite(connection);
}

void SThrowIfTransactionLost(sqlite3* connection) {
  // It throws only when the lookup yields a handle; the code and the text are that handle's first
  // kept failure.
  if (const quorvan::database::DatabaseImpl* handle =
          quorvan::database::detail::lostTransactionOf(connection))
    throw IDatabase::TDatabaseException(SDatabaseErrorCode(handle->mFailure.value()),
                                        TString::FromUtf8(handle->mFailureText));
}

TStatementKind SStatementKind(sqlite3_stmt* statement) {
  if (!statement)
    return TStatementKind::Empty;
  // Every transaction statement is read-only to SQLite: the keyword tells
  // it from a read.
  if (IsTransactionControl(::sqlite3_sql(statement)))
    return TStatementKind::TransactionControl;
  return ::sqlite3_stmt_readonly(statement) ? TStatementKind::Read : TStatementKind::Write;
}

TStatementKind SFirstStatementKind(sqlite3* connection, const char* sql, const char** rest) {
  sqlite3_stmt* statement = nullptr;
  *rest = sql;
  if (::sqlite3_prepare_v2(connection, sql, -1, &statement, rest) != SQLITE_OK) {
    ::sqlite3_finalize(statement);
    return TStatementKind::Invalid;
  }
  // Empty or comment-only SQL compiles to a null statement, which SStatementKind reports as Empty.
  const TStatementKind kind = SStatementKind(statement);
  ::sqlite3_finalize(statement);
  return kind;
}
