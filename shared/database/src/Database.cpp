//===- Database.cpp - Database handle ---------------------------*- C++ -*-===//

#include "quorvan/database/Database.h"

#include "DatabaseImpl.h"
#include "HandleRegistry.h"
#include "LockWait.h"
#include "SqliteFailure.h"
#include "quorvan/Assert.h"
#include "quorvan/database/DatabaseErrorCategory.h"
#include "quorvan/database/DatabaseFiles.h"
#include "quorvan/database/PreparedStatement.h"
#include "quorvan/logging/LineFactory.h"
#include "quorvan/string/UnicodeConversion.h"

#include <utility>

namespace quorvan::database {

using quorvan::logging::Level;
using quorvan::logging::openDefaultLine;

//===----------------------------------------------------------------------===//
// DatabaseImpl
//===----------------------------------------------------------------------===//

const char* DatabaseImpl::sqliteMessage() const {
  return mpApi->sqlite3_errmsg(mpConnection);
}

std::shared_ptr<PreparedStatement> DatabaseImpl::prepare(const char* sqlText, std::error_code& ec) {
  // A corrupted connection refuses before SQLite is touched, with SQLITE_CORRUPT in the database
  // category.
  if (mCorrupted) {
    ec = makeErrorCode(SQLITE_CORRUPT);
    return {};
  }
  QUORVAN_ASSERT(sqlText);
  sqlite3_stmt* statement = nullptr;
  const int result = mpApi->sqlite3_prepare_v2(mpConnection, sqlText, -1, &statement, nullptr);
  if (result != SQLITE_OK) {
    ec = makeErrorCode(result);
    openDefaultLine(Level::error) << mLogPrefix << "Preparing statement failed: " << ec.message()
                                  << " (" << sqliteMessage() << ")\n in statement: " << sqlText;
    // Whatever statement a failed prepare handed out is finalised, so nothing is left behind on
    // the connection.
    if (statement)
      mpApi->sqlite3_finalize(statement);
    return {};
  }
  ec.clear();
  return std::make_shared<PreparedStatement>(this, statement);
}

void DatabaseImpl::runStatement(const char* sqlText, std::error_code& ec) {
  // The statement is stepped only when runQuery gave a cursor.
  if (std::optional<StatementCursor> cursor =
          detail::runQuery(mpStatementCache.get(), sqlText, ec, nullptr, 0))
    cursor->stepTransactionStatement(ec);
}

std::int32_t DatabaseImpl::busyTimeoutMs() const {
  sqlite3_stmt* statement = nullptr;
  if (mpApi->sqlite3_prepare_v2(mpConnection, "PRAGMA busy_timeout", -1, &statement, nullptr) !=
      SQLITE_OK)
    return 0;
  const std::int32_t timeout =
      mpApi->sqlite3_step(statement) == SQLITE_ROW ? mpApi->sqlite3_column_int(statement, 0) : 0;
  mpApi->sqlite3_finalize(statement);
  return timeout;
}

void DatabaseImpl::beginExclusive(std::error_code& ec) {
  // Started before the first attempt, whose busy handler may wait already.
  detail::LockWait wait;
  // A bound of -1 means the busy timeout is not read yet; it is read once, on the first busy
  // result.
  std::int32_t bound = -1;
  for (;;) {
    runStatement(kBeginExclusiveSql, ec);
    // Success and any non-busy failure return at once, and no failure text is kept for them.
    if (!ec || !detail::isBusyResult(ec.value()))
      return;
    if (bound < 0)
      bound = busyTimeoutMs();
    if (!wait.retry(bound))
      break;
    // Cleared so that the next attempt starts from no error.
    ec.clear();
  }
  // Kept only after giving up on a busy lock; the text includes how long the attempts waited.
  keepFailure(ec,
              detail::failureText(mpConnection, kBeginExclusiveSql, ec.value(), wait.waitedMs()));
  openDefaultLine(Level::error) << mLogPrefix << mFailureText;
}

Transaction DatabaseImpl::begin(bool exclusive, std::error_code& ec) {
  // A nested begin only deepens the count and runs no SQL. It reports success even while the outer
  // transaction is already doomed.
  if (mTransaction != 0) {
    ec.clear();
    ++mTransaction;
    return Transaction(this, true);
  }
  // Nothing could be kept: no transaction starts, and no lock is taken.
  if (mCorrupted) {
    ec = makeErrorCode(SQLITE_CORRUPT);
    return Transaction(this, false);
  }
  // The doom state of the previous outermost transaction is reset here, which is why describe's
  // text lasts only until the next outermost begin.
  mRollbackRequested = false;
  mFailure.clear();
  mFailureText.clear();
  if (!exclusive) {
    // A failure stands in the code; the caller drops the transaction, which
    // brings the depth back.
    runStatement(kBeginSql, ec);
    mTransaction = 1;
    return Transaction(this, true);
  }
  // A failed exclusive begin leaves the depth at 0 and returns an inactive transaction, so
  // dropping it runs no ROLLBACK.
  beginExclusive(ec);
  if (ec)
    return Transaction(this, false);
  mTransaction = 1;
  return Transaction(this, true);
}

void DatabaseImpl::commit(std::error_code& ec) {
  // The checks run in order: closed, corrupted, inner, lost, rollback requested, and only then the
  // real COMMIT.
  if (!mpConnection) {
    ec = makeErrorCode(kDatabaseNotOpen);
    return;
  }
  if (mCorrupted) {
    commitCorrupted(ec);
    return;
  }
  // For example, depth 3 becomes 2 and no SQL runs.
  if (mTransaction != 1) {
    // Never below 0: a depth that wrapped around would swallow every later
    // begin.
    if (mTransaction > 0)
      --mTransaction;
    // An inner commit cannot keep what the outermost one will undo.
    if (doomed())
      ec = mFailure;
    else
      ec.clear();
    return;
  }
  // Leaving the lost state clears the flag, which also lowers the process-wide count of lost
  // transactions.
  if (mTransactionLost) {
    // SQLite rolled everything back already; there is nothing to run.
    mTransaction = 0;
    setTransactionLost(false);
    ec = mFailure;
    return;
  }
  // An inner rollback doomed the transaction, so the outermost commit rolls back instead. It
  // reports the kept failure unless the rollback itself failed.
  if (mRollbackRequested) {
    rollback(ec);
    QUORVAN_ASSERT(mTransaction == 0);
    if (!ec)
      ec = mFailure;
    return;
  }
  runStatement(kCommitSql, ec);
  if (!ec) {
    mTransaction = 0;
    return;
  }
  // The COMMIT failure is kept before the rollback below, so describe can report it.
  keepFailure(ec, detail::failureText(mpConnection, kCommitSql, ec.value()));
  // If SQLite has already left the transaction, it is marked lost, so the rollback below only
  // clears the flag instead of running ROLLBACK.
  if (::sqlite3_get_autocommit(mpConnection))
    setTransactionLost(true);
  openDefaultLine(Level::error) << mLogPrefix << "Commit transaction failed: " << ec.message()
                                << " (" << sqliteMessage() << ")";
  // The SQL transaction must end; the caller keeps the failure of COMMIT.
  std::error_code rollbackError;
  // The rollback takes the depth from 1 to 0; its own error is dropped.
  rollback(rollbackError);
  QUORVAN_ASSERT(mTransaction == 0);
}

void DatabaseImpl::commitCorrupted(std::error_code& ec) {
  // Nothing of the transaction may be kept, but its lock must go: the
  // outermost end still rolls the SQL transaction back.
  if (mTransaction == 1) {
    std::error_code rollbackError;
    rollback(rollbackError);
    QUORVAN_ASSERT(mTransaction == 0);
  } else if (mTransaction > 0) {
    --mTransaction;
  }
  // Every commit reports corruption, inner ones included.
  ec = makeErrorCode(SQLITE_CORRUPT);
}

void DatabaseImpl::rollback(std::error_code& ec) {
  // The depth drops first, even on a closed connection, so the count still unwinds.
  if (mTransaction > 0)
    --mTransaction;
  if (!mpConnection) {
    ec = makeErrorCode(kDatabaseNotOpen);
    return;
  }
  // For example, rolling back at depth 2 leaves depth 1 with a rollback requested. Only the first
  // failure is kept, and an inner rollback reports success.
  if (mTransaction > 0) {
    ec.clear();
    if (!doomed() && !mFailure)
      keepFailure(makeErrorCode(SQLITE_ABORT),
                  "An inner transaction on " + detail::databaseName(mpConnection) +
                      " rolled back, so the whole transaction rolls back");
    mRollbackRequested = true;
    return;
  }
  if (mTransactionLost) {
    // SQLite rolled back already; ROLLBACK would only fail.
    setTransactionLost(false);
    return;
  }
  // ec is also an input: with no earlier error, ROLLBACK's own result goes to the caller.
  if (!ec) {
    runStatement(kRollbackSql, ec);
    return;
  }
  // An earlier error in the caller's code must not keep the SQL transaction
  // open behind a depth of 0: roll back anyway and keep that error.
  std::error_code rollbackError;
  runStatement(kRollbackSql, rollbackError);
}

void DatabaseImpl::keepFailure(const std::error_code& ec, std::string text) {
  mFailure = ec;
  mFailureText = std::move(text);
}

void DatabaseImpl::noteFailure(int result, const std::string& text) {
  // Failures outside a transaction are ignored, and once the transaction is doomed the first
  // failure wins.
  if (mTransaction == 0 || doomed())
    return;
  // The low 8 bits of an extended SQLite code give its primary code, so SQLITE_IOERR_WRITE is kept
  // as SQLITE_IOERR.
  keepFailure(makeErrorCode(result & 0xff), text);
  // While SQLite still holds the transaction it is only doomed; in autocommit SQLite has already
  // rolled it back, so it is marked lost.
  if (!mpConnection || !::sqlite3_get_autocommit(mpConnection))
    return;
  setTransactionLost(true);
  openDefaultLine(Level::error) << mLogPrefix << "SQLite ended the transaction: " << text
                                << "; it fails until its outermost end";
}

void DatabaseImpl::setTransactionLost(bool lost) {
  // The shared count changes only on a real transition, so marking lost twice counts once.
  if (lost == mTransactionLost)
    return;
  mTransactionLost = lost;
  detail::countLostTransaction(lost ? 1 : -1);
}

std::string DatabaseImpl::describe(const std::error_code& ec) const {
  // The kept text is returned only for the very error that was kept; any other error gets a
  // generic sentence naming the file when the connection is open.
  if (ec == mFailure && !mFailureText.empty())
    return mFailureText;
  const std::string where = mpConnection ? " on " + detail::databaseName(mpConnection) : "";
  return "The transaction" + where + " failed: " + ec.message();
}

void DatabaseImpl::checkCorruption(int result) {
  // Only SQLITE_CORRUPT and SQLITE_NOTADB mark the handle corrupted, and only the first time, so
  // the log line, the marker and the callback each happen once.
  if (result != SQLITE_CORRUPT && result != SQLITE_NOTADB)
    return;
  if (mCorrupted)
    return;
  openDefaultLine(Level::warn) << mLogPrefix
                               << "database corrupted; must be fixed on next start-up";
  // Nothing is written from now on, whether or not the marker can be.
  mCorrupted = true;
  // The marker is written only for a named file and only when kWriteCorruptionMarker is set.
  if (!mFileName.empty() && (mFlags & kWriteCorruptionMarker) != 0 &&
      !writeCorruptedMarker(quorvan::filesystem::path(mFileName)))
    openDefaultLine(Level::error)
        << mLogPrefix
        << "failed to write corrupted database indicator file. Database will "
           "not be rebuilt on next start-up.";
  if (mCorruptionCallback)
    mCorruptionCallback(makeErrorCode(result));
}

void DatabaseImpl::close() {
  // The handle is unregistered and its lost flag cleared before the connection goes, so the shared
  // count stays right.
  detail::unregisterHandle(*this);
  setTransactionLost(false);
  // Cached statements are released before the connection is closed.
  mpStatementCache.reset();
  // A connection the handle does not own is only forgotten, not closed.
  if (mpConnection && mOwnsConnection) {
    openDefaultLine(Level::debug) << mLogPrefix << "Closing the database.";
    const int result = mpApi->sqlite3_close_v2(mpConnection);
    QUORVAN_ASSERT(result == SQLITE_OK);
  }
  mpConnection = nullptr;
  mOwnsConnection = false;
}

//===----------------------------------------------------------------------===//
// Database
//===----------------------------------------------------------------------===//

Database::Database(sqlite3* connection, std::error_code& ec, std::uint32_t flags,
                   CorruptionCallback callback, std::string_view name)
    : mpImpl(std::make_unique<DatabaseImpl>()) {
  DatabaseImpl& impl = *mpImpl;
  impl.mpApi = defaultSqliteApi();
  impl.mpConnection = connection;
  impl.mFlags = flags;
  impl.mCorruptionCallback = std::move(callback);
  if (!name.empty())
    impl.mLogPrefix = std::string(name) + ": ";
  // Checked before SQLite is asked for the file name: a null connection
  // would crash there.
  QUORVAN_ASSERT(isOpen());
  const char* fileName = ::sqlite3_db_filename(connection, "main");
  // An in-memory or temporary database has no file name, which leaves mFileName empty and turns
  // off the corruption marker.
  if (fileName && *fileName)
    impl.mFileName = quorvan::string::to_utf16(fileName);

  auto cache = std::make_unique<StatementCache>();
  // The four transaction statements are prepared up front. On a failure the handle keeps its
  // connection but has no cache, is not registered, and ec holds the failure.
  for (const char* sqlText : {kBeginExclusiveSql, kBeginSql, kCommitSql, kRollbackSql}) {
    std::shared_ptr<PreparedStatement> statement = impl.prepare(sqlText, ec);
    if (!statement)
      return;
    cache->emplace(sqlText, std::move(statement));
  }
  impl.mpStatementCache = std::move(cache);
  // The handle is registered only after all four statements are prepared.
  detail::registerHandle(impl);
  ec.clear();
}

Database::~Database() {
  if (isOpen())
    close();
}

void Database::close() {
  if (mpImpl)
    mpImpl->close();
}

bool Database::isOpen() const noexcept {
  return mpImpl && mpImpl->mpConnection;
}

std::shared_ptr<PreparedStatement> Database::prepare(const char* sqlText, std::error_code& ec) {
  if (!isOpen()) {
    ec = makeErrorCode(kDatabaseNotOpen);
    return {};
  }
  return mpImpl->prepare(sqlText, ec);
}

StatementCache* Database::statementCache() const noexcept {
  return mpImpl ? mpImpl->mpStatementCache.get() : nullptr;
}

bool Database::prepareAll(const std::vector<const char*>& sqlTexts, std::error_code& ec) {
  StatementCache* cache = statementCache();
  for (const char* sqlText : sqlTexts) {
    // Statements that are already cached are skipped. Without a cache, each statement is still
    // prepared, which checks it, and is then dropped.
    if (cache && findCachedStatement(cache, sqlText))
      continue;
    std::shared_ptr<PreparedStatement> statement = prepare(sqlText, ec);
    // The first failure stops the loop; statements cached before it stay cached.
    if (!statement)
      return false;
    cacheStatement(cache, sqlText, std::move(statement));
  }
  ec.clear();
  return true;
}

Transaction Database::beginTransaction(bool exclusive, std::error_code& ec) {
  if (!isOpen()) {
    ec = makeErrorCode(kDatabaseNotOpen);
    return Transaction();
  }
  return mpImpl->begin(exclusive, ec);
}

bool Database::inTransaction() const noexcept {
  // This stays true after a failed non-exclusive BEGIN until that transaction is dropped.
  return mpImpl && mpImpl->mTransaction > 0;
}

int Database::statementTraceHook(unsigned mask, void* context, void* statement, void* /*extra*/) {
  if ((mask & SQLITE_TRACE_STMT) == 0 || !context)
    return 0;
  auto* impl = static_cast<DatabaseImpl*>(context);
  // The statement is logged with its bound values filled in; the buffer is freed with
  // sqlite3_free, as SQLite requires.
  char* expanded = impl->mpApi->sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
  quorvan::logging::openLineAt(Level::info, "dev")
      << impl->mLogPrefix << static_cast<const char*>(expanded);
  impl->mpApi->sqlite3_free(expanded);
  return 0;
}

std::shared_ptr<PreparedStatement> findCachedStatement(const StatementCache* cache,
                                                       std::string_view sqlText) {
  if (!cache)
    return {};
  // The lookup takes the string_view directly, with no std::string built for it.
  auto found = cache->find(sqlText);
  return found == cache->end() ? nullptr : found->second;
}

void cacheStatement(StatementCache* cache, std::string_view sqlText,
                    std::shared_ptr<PreparedStatement> statement) {
  if (cache && statement)
    cache->try_emplace(std::string(sqlText), std::move(statement));
}

} // namespace quorvan::database
