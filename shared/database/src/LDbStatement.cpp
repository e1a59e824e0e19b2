/*
 * Wraps one prepared SQLite statement for the older database layer: named binds, column reads and
 * stepping, with failures turned into exceptions. Binds and reads go through the injected API
 * table, while stepping consults the owning database for corruption and the connection for a
 * transaction SQLite has ended. After a finalize, mFinalized keeps a readable name, so each later
 * bind or Get call throws a not-open error naming the statement and its file. Each step sets
 * mNeedsReset, and Reset rewinds the SQLite statement only while it is set.
 */
#include "quorvan/database/LDbStatement.h"

#include "ConnectionFailures.h"
#include "HandleRegistry.h"
#include "SqliteFailure.h"
#include "quorvan/logging/LineFactory.h"

#include <string>

using quorvan::logging::Level;

// The database may be gone later: every use of mDatabase checks Get() for null.
LDbStatement::LDbStatement(IDatabase* database, sqlite3_stmt* handle,
                           TInterfaceRefPtr<ISqliteApi> api)
    : mDatabase(database), mHandle(handle), mApi(std::move(api)) {}

LDbStatement::~LDbStatement() {
  // A statement of a list leaves it before it dies: no unlink here.
  if (mHandle)
    mApi->Finalize(mHandle);
}

void LDbStatement::Reset() {
  // Skips SQLite's reset when no step has run since the last one, and once the handle is
  // finalized.
  if (mHandle && mNeedsReset) {
    mApi->Reset(mHandle);
    mNeedsReset = false;
  }
}

int LDbStatement::FinalizeHandle() {
  // Named as long as that can be read: later calls say what is not open.
  if (!mFinalized) {
    // Without a database, the name comes from the connection the statement belongs to.
    IDatabase* database = mDatabase.Get();
    mFinalized = quorvan::database::detail::statementName(mHandle) + " on " +
                 (database ? SShownDatabaseName(*database)
                           : quorvan::database::detail::databaseName(sqlite3_db_handle(mHandle)));
  }
  // The handle is dropped even when finalize reports an error, so the destructor never finalizes
  // it a second time.
  const int result = mApi->Finalize(mHandle);
  mHandle = nullptr;
  return result;
}

void LDbStatement::Finalize() {
  // A second Finalize does nothing and does not unlink again.
  if (!mHandle)
    return;
  FinalizeHandle();
  // Leaving the list may drop the last count of this statement.
  TRefPtr<TDbStatement> keepAlive(this);
  if (IDatabase* database = mDatabase.Get())
    database->UnlinkStatement(this);
}

const char* LDbStatement::GetErrorMessage() {
  IDatabase* database = mDatabase.Get();
  // Null once the database is gone.
  return database ? database->GetErrorMessage() : nullptr;
}

void LDbStatement::ThrowIfFinalized() const {
  if (mFinalized)
    SThrowNotOpen(*mFinalized);
}

int LDbStatement::IndexOf(const char* name) {
  ThrowIfFinalized();
  // An unknown name gives index 0, which SQLite rejects as out of range.
  return mApi->BindParameterIndex(mHandle, name);
}

// Returns the column count when it is at least n; otherwise logs and throws. Example: a query
// giving 2 columns where 3 are expected throws "'SELECT a, b FROM t' on 'x.db' gives 2 columns, 3
// expected".
int LDbStatement::CheckColumnCount(int n) {
  ThrowIfFinalized();
  const int count = ColumnCount();
  if (count >= n)
    return count;
  const char* text = GetErrorMessage();
  quorvan::logging::openDefaultLine(Level::error)
      << "Database: Failed: " << TString::FromAnsi(text ? text : "");
  // SQLite's message tells nothing about the columns: the statement and its
  // file do.
  IDatabase* database = mDatabase.Get();
  const std::string message =
      quorvan::database::detail::statementName(mHandle) + " on " +
      quorvan::database::detail::databaseName(database ? database->GetConnection() : nullptr) +
      " gives " + std::to_string(count) + (count == 1 ? " column, " : " columns, ") +
      std::to_string(n) + " expected";
  // Rewound before throwing, so the statement can run again.
  Reset();
  throw TException(TLocalizedText(TString::FromUtf8(message)));
}

TDbStatement& LDbStatement::BindBlob(const char* name, const TDbBlob& blob) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the blob need not outlive the bind.
  mApi->BindBlob(mHandle, IndexOf(name), blob.mData, static_cast<int>(blob.mSize),
                 SQLITE_TRANSIENT);
  return *this;
}

TDbStatement& LDbStatement::BindText(const char* name, const TString& text) {
  // This UTF-8 copy dies when the method returns, which is why SQLite is told to copy it.
  const std::string utf8 = text.ToUtf8String();
  mApi->BindText(mHandle, IndexOf(name), utf8.data(), static_cast<int>(utf8.size()),
                 SQLITE_TRANSIENT);
  return *this;
}

TDbStatement& LDbStatement::BindUtf8(const char* name, const std::string& text) {
  mApi->BindText(mHandle, IndexOf(name), text.data(), static_cast<int>(text.size()),
                 SQLITE_TRANSIENT);
  return *this;
}

TDbStatement& LDbStatement::BindInt64(const char* name, std::int64_t value) {
  mApi->BindInt64(mHandle, IndexOf(name), value);
  return *this;
}

TDbStatement& LDbStatement::BindInt(const char* name, std::int32_t value) {
  mApi->BindInt(mHandle, IndexOf(name), value);
  return *this;
}

TDbStatement& LDbStatement::BindDouble(const char* name, double value) {
  mApi->BindDouble(mHandle, IndexOf(name), value);
  return *this;
}

TDbStatement& LDbStatement::BindBool(const char* name, bool value) {
  // Booleans are stored as 0 or 1.
  mApi->BindInt(mHandle, IndexOf(name), value ? 1 : 0);
  return *this;
}

int LDbStatement::ColumnCount() {
  // 0 for a statement without a handle, whether finalized or prepared from empty text.
  return mHandle ? mApi->ColumnCount(mHandle) : 0;
}

void LDbStatement::GetText(int column, TString& out) {
  ThrowIfFinalized();
  const unsigned char* text = mApi->ColumnText(mHandle, column);
  // A null pointer, as SQLite gives for NULL, reads as an empty text.
  out = text ? TString::FromUtf8(reinterpret_cast<const char*>(text)) : TString();
}

void LDbStatement::GetUtf8(int column, std::string& out) {
  ThrowIfFinalized();
  const unsigned char* text = mApi->ColumnText(mHandle, column);
  if (text)
    out.assign(reinterpret_cast<const char*>(text));
  else
    out.clear();
}

void LDbStatement::GetDouble(int column, double& out) {
  ThrowIfFinalized();
  out = mApi->ColumnDouble(mHandle, column);
}

std::int64_t LDbStatement::GetInt64(int column, std::int64_t& out) {
  ThrowIfFinalized();
  // Returns the value as well as storing it in out.
  return out = mApi->ColumnInt64(mHandle, column);
}

std::int32_t LDbStatement::GetInt(int column, std::int32_t& out) {
  ThrowIfFinalized();
  return out = mApi->ColumnInt(mHandle, column);
}

bool LDbStatement::GetBool(int column, bool& out) {
  ThrowIfFinalized();
  return out = mApi->ColumnInt(mHandle, column) != 0;
}

bool LDbStatement::StepOneRow() {
  ThrowIfFinalized();
  // A text of white space and comments: nothing to run.
  if (!mHandle)
    return false;
  IDatabase* database = mDatabase.Get();
  sqlite3* connection = sqlite3_db_handle(mHandle);
  // Transaction control still runs: a transaction that met corruption must
  // end and give up its lock, but not by a commit. Reads answer nothing; a
  // write must not vanish without a word.
  const bool corrupted = database && database->IsCorrupted();
  // Statement kinds are worked out only once corruption is known.
  if (corrupted) {
    const TStatementKind kind = SStatementKind(mHandle);
    if (kind == TStatementKind::Write)
      SThrowCorruptedWrite(connection);
    if (kind != TStatementKind::TransactionControl)
      return false;
  }
  SThrowIfTransactionLost(connection);
  // Read before stepping, since the step may end the transaction; STriedToCommit compares it with
  // the state afterwards.
  const bool wasOpen = !sqlite3_get_autocommit(connection);
  // Set before the step, so a throw below still leaves the statement to be rewound.
  mNeedsReset = true;
  const int result = mApi->Step(mHandle);
  // Only on a corrupted database is the step checked for a commit, which is then rewound and
  // refused.
  if (corrupted && STriedToCommit(connection, sqlite3_sql(mHandle), wasOpen, result)) {
    Reset();
    SThrowCommitRefused(connection);
  }
  switch (result) {
  case SQLITE_ROW:
    return true;
  case SQLITE_DONE:
    Reset();
    return false;
  case SQLITE_BUSY:
    // Busy fails with a fixed code and never reaches the corruption cases: Fail always throws.
    Fail(5, result);
  case SQLITE_CORRUPT:
  case SQLITE_NOTADB:
    if (database)
      database->MarkCorrupted();
    [[fallthrough]];
  default:
    // The database's own error code is preferred; without a database, the SQLite result is mapped.
    Fail(database ? database->GetErrorCode() : SDatabaseErrorCode(result), result);
  }
}

// Builds the failure text, notes it in the handle registered for the connection, if any, and
// throws. For a corruption code, the exception carries the corruption text while SQLite's message
// goes to the log.
void LDbStatement::Fail(std::uint32_t code, int result) {
  sqlite3* connection = sqlite3_db_handle(mHandle);
  const std::string text = quorvan::database::detail::failureText(
      connection, quorvan::database::detail::statementName(mHandle), result);
  quorvan::database::detail::noteFailure(connection, result, text);
  TString message = TString::FromUtf8(text);
  if (SIsDatabaseCorruptionCode(code)) {
    const char* sqliteMessage = GetErrorMessage();
    quorvan::logging::openDefaultLine(Level::error)
        << "Database: " << TString::FromAnsi(sqliteMessage ? sqliteMessage : "");
    message = SCorruptedDatabaseText(connection);
  }
  // Rewound before the throw, so the next call starts from the beginning.
  Reset();
  throw IDatabase::TDatabaseException(code, message);
}

bool LDbStatement::Step() {
  bool row;
  // Throws from StepOneRow that skip its own Reset, such as a refused corrupted write, are rewound
  // here before rethrowing.
  try {
    row = StepOneRow();
  } catch (const TException&) {
    Reset();
    throw;
  }
  // Resetting again is harmless: mNeedsReset makes it a no-op after StepOneRow's own reset.
  if (!row)
    Reset();
  return row;
}

// One step only: a statement that gives rows produces just its first row before the reset.
void LDbStatement::Exec() {
  StepOneRow();
  Reset();
}
