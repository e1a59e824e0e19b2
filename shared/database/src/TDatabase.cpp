/*
 * Wraps one SQLite connection reached through ISqliteApi and turns its results into exceptions.
 * Sync mode, journal mode and busy bounds are stored first and applied when Open runs, or at once
 * when a connection is already open. Each statement that Prepare makes is linked into mStatements,
 * and those statements are finalized before the handle closes. Failures are mapped to codes by
 * SDatabaseErrorCode; codes 11 and 23 mark the connection corrupted. From then on Exec runs only
 * transaction control, answers reads with nothing and refuses writes. Backup copies into a
 * temporary file and then puts it in place; ReadSchema lists the user tables and indices.
 */
#include "quorvan/database/TDatabase.h"

#include "ConnectionFailures.h"
#include "HandleRegistry.h"
#include "Kestos/diagnostics/OptionsHelper.h"
#include "Kestos/diagnostics/UsageData.h"
#include "Kestos/files/FileUtilities.h"
#include "LockWait.h"
#include "SqliteFailure.h"
#include "quorvan/database/DatabaseFiles.h"
#include "quorvan/database/DbSchemaReader.h"
#include "quorvan/database/LDbStatement.h"
#include "quorvan/filesystem/DiskNames.h"
#include "quorvan/filesystem/Operations.h"
#include "quorvan/logging/LineFactory.h"
#include "quorvan/vesk_library/filedb/LibrarySqlFunctions.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

using quorvan::filesystem::path;
using quorvan::logging::Level;

namespace NDatabaseTexts {
const TLocalizedText sErrorCantCreateIndex("NDatabaseTexts", "sErrorCantCreateIndex",
                                           u"Can't open the database: $1");
const TLocalizedText sErrorDatabaseError("NDatabaseTexts", "sErrorDatabaseError",
                                         u"Database error: $1");
const TLocalizedText sErrorCorruptedDatabaseInfo(
    "NDatabaseTexts", "sErrorCorruptedDatabaseInfo",
    u"The database file is damaged; it will be rebuilt at the next start.");
const TLocalizedText sErrorDatabaseCorrupt("NDatabaseTexts", "sErrorDatabaseCorrupt",
                                           u"The database file is damaged.");
const TLocalizedText sNoDatabaseFileFound("No Database file found");
const TLocalizedText sDatabaseNotUsable("Database is not usable");
} // namespace NDatabaseTexts

namespace {

// Connections are made on one thread: a plain counter.
std::uint32_t sConnectionCounter = 0;

// Each index is the mode number that SetSyncMode takes: 0 is OFF, 1 NORMAL, 2 FULL. ApplySyncMode
// also maps an option's name back to its index.
constexpr std::array<const char*, 3> kSyncModeNames{"OFF", "NORMAL", "FULL"};
// Each index is the mode number that SetJournalMode takes: 0 PERSIST, 1 DELETE, 2 WAL, 3 OFF.
// kJournalModeWal must stay equal to the index of the WAL entry.
constexpr std::array<const char*, 4> kJournalModeStatements{
    "PRAGMA journal_mode = PERSIST", "PRAGMA journal_mode = DELETE", "PRAGMA journal_mode = WAL",
    "PRAGMA journal_mode = OFF"};
// Used both as the sleep between backup steps and as the unit by which RunBackup counts busy
// waiting.
constexpr std::int32_t kBackupPauseMs = 250;
constexpr std::uint32_t kJournalModeWal = 2;

// Returns null when the options are not loaded, so callers treat "not loaded" the same as "option
// absent".
const LOptionsHelper::TOption* LoadedOption(const char* name) {
  return LOptionsHelper::IsLoaded() ? LOptionsHelper::FindLoadedOption(name) : nullptr;
}

// Stands in for texts that the SQLite calls may return as null, so that the log and exception
// strings never take a null pointer.
const char* OrNull(const char* text) {
  return text ? text : "(null)";
}

// Ends the backup on every way out of the step loop.
class TBackupHandle {
public:
  // BackupInit copies the "main" schema of source into the "main" schema of destination. Its
  // handle is null when the init fails, and the caller must check Get().
  TBackupHandle(ISqliteApi& api, sqlite3* destination, sqlite3* source)
      : mApi(api), mHandle(api.BackupInit(destination, "main", source, "main")) {}
  // Only a handle that BackupInit returned is finished. This also runs when a step throws, so the
  // destination connection is never left with a backup running.
  ~TBackupHandle() {
    if (mHandle)
      mApi.BackupFinish(mHandle);
  }
  TBackupHandle(const TBackupHandle&) = delete;
  TBackupHandle& operator=(const TBackupHandle&) = delete;
  sqlite3_backup* Get() const { return mHandle; }

private:
  ISqliteApi& mApi;
  sqlite3_backup* mHandle;
};

// "'<file>': <text>", as the other failures name their file.
[[noreturn]] void ThrowBackupError(const std::string& file, const std::string& text) {
  throw TException(NDatabaseTexts::sErrorDatabaseError,
                   TString::FromUtf8("'" + file + "': " + text));
}

// Lets SQL register a full-text tokenizer only for its own life: a tokenizer
// is a pointer that SQLite calls, and no SQL text may hand it one.
class TTokenizerRegistration {
public:
  // Switches tokenizer registration on for this connection until the destructor switches it off
  // again. The object must therefore outlive the statement that calls fts3_tokenizer.
  explicit TTokenizerRegistration(sqlite3* connection) : mConnection(connection) {
    sqlite3_db_config(mConnection, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 1, nullptr);
  }
  ~TTokenizerRegistration() {
    sqlite3_db_config(mConnection, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
  }
  TTokenizerRegistration(const TTokenizerRegistration&) = delete;
  TTokenizerRegistration& operator=(const TTokenizerRegistration&) = delete;

private:
  sqlite3* mConnection;
};

// Bridge from SQLite to a TSqlFunctionCallback held as the function's user data. The single
// argument is read as a 64-bit integer, and the callback's int becomes the SQL result.
void SqlFunctionBody(sqlite3_context* context, int, sqlite3_value** arguments) {
  auto* callback = static_cast<TSqlFunctionCallback*>(sqlite3_user_data(context));
  const std::int64_t value = sqlite3_value_int64(arguments[0]);
  sqlite3_result_int(context, callback->mFunction(callback->mContext, value));
}

// Example: with virtual table "docs" known, both "docs_content" and "DOCS_segdir" count as shadow
// tables, because the suffix test ignores case. Only virtual tables whose rows were stepped before
// this name are in the list.
bool IsShadowTable(const TString& name, const std::vector<TString>& virtualTables) {
  static constexpr std::array<const char*, 5> kSuffixes{"_content", "_segments", "_segdir",
                                                        "_docsize", "_stat"};
  for (const TString& table : virtualTables) {
    if (!name.StartsWith(table))
      continue;
    for (const char* suffix : kSuffixes)
      if (TString::IsEqualNoCase(name, table + suffix))
        return true;
  }
  return false;
}

// Names starting with "sqlite_" in any case, such as sqlite_stat1 that ANALYZE creates, belong to
// SQLite and are left out of the schema.
bool IsInternalName(const TString& name) {
  return name.ToLower().StartsWith("sqlite_");
}

} // namespace

// Maps an SQLite result, extended or not, onto the codes that TDatabaseException carries. Row,
// done and OK give 0. SQLITE_AUTH gives 3, SQLITE_RANGE 21 and SQLITE_NOTADB 23.
std::uint32_t SDatabaseErrorCode(int sqliteResult) {
  switch (sqliteResult & 0xff) {
  case SQLITE_ROW:
  case SQLITE_DONE:
  case SQLITE_OK:
    return 0;
  case SQLITE_AUTH:
    return 3;
  case SQLITE_RANGE:
    return 21;
  case SQLITE_NOTADB:
    return 23;
  default:
    break;
  }
  // Other primary codes from 2 to 24 pass through unchanged. For example, an extended I/O error
  // masks down to SQLITE_IOERR, which is 10, and 10 is returned. SQLITE_ERROR and any primary code
  // above 24 give 1.
  const int primary = sqliteResult & 0xff;
  return primary >= 2 && primary <= 24 ? static_cast<std::uint32_t>(primary) : 1;
}

// 11 is SQLITE_CORRUPT passed through, and 23 is what SQLITE_NOTADB is mapped to above.
bool SIsDatabaseCorruptionCode(std::uint32_t code) {
  return code == 11 || code == 23;
}

bool SIsEnvironmentFailure(const TException& exception) {
  // Permission, busy, locked, no memory, read-only, I/O, full, cannot open.
  static constexpr std::array<std::uint32_t, 8> kCodes{3, 5, 6, 7, 8, 10, 13, 14};
  // Any exception that is not a TDatabaseException counts as no environment failure.
  const auto* database = dynamic_cast<const IDatabase::TDatabaseException*>(&exception);
  return database && std::find(kCodes.begin(), kCodes.end(), database->GetCode()) != kCodes.end();
}

IDatabase::TDatabaseException::TDatabaseException(std::uint32_t code, const TString& message)
    : TException(NDatabaseTexts::sErrorDatabaseError, message), mCode(code) {}

TInterfaceRefPtr<IDatabase> SCreateDatabase() {
  return TDatabase::SCreate(TSqliteApi::SCreate());
}

TInterfaceRefPtr<IDatabase> TDatabase::SCreate(TInterfaceRefPtr<ISqliteApi> api) {
  return TInterfaceRefPtr<IDatabase>(new TDatabase(std::move(api)));
}

TRefPtr<TDatabase> TDatabase::SCreateConnection(TInterfaceRefPtr<ISqliteApi> api) {
  return TRefPtr<TDatabase>(new TDatabase(std::move(api)));
}

// The counter is incremented before use, so the first connection is named "SQL[1]". The name keys
// the open log line and the trace lines.
TDatabase::TDatabase(TInterfaceRefPtr<ISqliteApi> api) : mApi(std::move(api)) {
  mName = "SQL[";
  mName += static_cast<int>(++sConnectionCounter);
  mName += "]";
}

// Statements are finalized before the close so that no prepared statement keeps the handle alive.
// A handle given to AttachConnection is only forgotten here, never closed.
TDatabase::~TDatabase() {
  if (mConnection) {
    FinalizeStatements();
    if (mOwnsConnection)
      mApi->Close(mConnection);
    mConnection = nullptr;
  }
}

// A mode set while closed is only stored, and ApplySettings applies it on the next Open.
void TDatabase::SetSyncMode(std::uint32_t mode) {
  if (mode == mSyncMode)
    return;
  mSyncMode = mode;
  if (mConnection)
    ApplySyncMode();
}

// The check comes before the assignment, so a refused switch leaves mJournalMode as it was.
void TDatabase::SetJournalMode(std::uint32_t mode) {
  if (mode == mJournalMode)
    return;
  // Switching writes the file's header: a damaged file stays as it is.
  if (mConnection && mCorrupted)
    SThrowCorruptedWrite(mConnection);
  mJournalMode = mode;
  if (mConnection)
    ApplyJournalMode();
}

void TDatabase::SetBusyTimeout(std::int32_t milliseconds) {
  mBusyTimeout = milliseconds;
  // An open connection waits by the new bound from its next statement on.
  if (mConnection)
    ApplyBusyWait();
}

void TDatabase::SetBusyDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
  mBusyDeadline = deadline;
  if (mConnection)
    ApplyBusyWait();
}

// A deadline takes precedence over the plain timeout. A negative timeout is clamped to 0, which
// leaves the connection with no waiting at all.
void TDatabase::ApplyBusyWait() {
  if (mBusyDeadline)
    quorvan::database::detail::waitForLocksUntil(mConnection, &*mBusyDeadline);
  else
    mApi->BusyTimeout(mConnection, std::max(mBusyTimeout, 0));
}

// Example: a deadline 300 ms ahead gives 300, and one already past gives 0. Without a deadline,
// the plain timeout is returned unclamped.
std::int32_t TDatabase::LockBoundMs() const {
  if (!mBusyDeadline)
    return mBusyTimeout;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      *mBusyDeadline - std::chrono::steady_clock::now());
  return static_cast<std::int32_t>(std::max<std::int64_t>(left.count(), 0));
}

// Both the open connection and the next ApplyJournalMode in WAL mode read mAutoCheckpointEnabled,
// so the setting survives a reopen.
void TDatabase::SetAutoCheckpointDisabled(bool disabled) {
  if (mAutoCheckpointEnabled == !disabled)
    return;
  mAutoCheckpointEnabled = !disabled;
  if (mConnection)
    mApi->WalAutoCheckpoint(mConnection, disabled ? 0 : kWalAutoCheckpointPages);
}

// An empty path also makes DeleteDatabaseFiles and the corruption marker skip the file. FileName
// turns this state into ":memory:".
void TDatabase::SetInMemory() {
  mPath = path();
  mInMemory = true;
}

void TDatabase::SetPath(const path& file) {
  mPath = file;
  mInMemory = false;
}

// The handle stays owned by whoever passed it in, and only the transaction statements are prepared
// on it. None of the settings are applied.
void TDatabase::AttachConnection(sqlite3* connection) {
  mConnection = connection;
  mOwnsConnection = false;
  PrepareTransactionStatements();
}

void TDatabase::Open() {
  // An open connection keeps its ownership: it may be a borrowed handle.
  if (mConnection)
    return;
  mOwnsConnection = true;
  // Each Open starts with a clean state, since the refusal of commits and writes belongs to the
  // previous handle.
  mCorrupted = false;
  const std::string file = FileName();
  quorvan::logging::openUnconditionalInfoLine()
      << "Database: Open database '" << ShownFile() << "' (key: " << mName << ", sqlite "
      << OrNull(mApi->LibVersion()) << ")";
  const int flags = mReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  // Flags: a read-only open neither creates the file nor writes to it. A writable open creates a
  // missing file.
  const int result = mApi->OpenV2(file.c_str(), &mConnection, flags, nullptr);
  if (result != SQLITE_OK)
    FailOpen(result);
  // SQLite returned OK without a handle, so there is nothing to configure and the database stays
  // closed.
  if (!mConnection)
    return;
  try {
    ApplySettings();
  } catch (...) {
    // A file that fails its first statements is not left half open.
    CloseHandle();
    throw;
  }
}

void TDatabase::ApplySettings() {
  if (mBusyTimeout > 0 || mBusyDeadline)
    ApplyBusyWait();
  if (LoadedOption("_TraceSQL") || mTraceSql)
    mApi->TraceV2(mConnection, SQLITE_TRACE_STMT, &TDatabase::TraceStatement, this);
  ApplySyncMode();
  ApplyJournalMode();
  PrepareTransactionStatements();
}

void TDatabase::FailOpen(int result) {
  // The file, SQLite's reason and the system's, when it gave one.
  std::string reason = "'" + ShownFile() + "': " + OrNull(mApi->ErrMsg(mConnection));
  // The system errno is read while the failed handle still exists; SQLite may give one even when
  // the open failed.
  if (const int error = mConnection ? sqlite3_system_errno(mConnection) : 0)
    reason += " (" + std::generic_category().message(error) + ")";
  const TString message = TString::FromUtf8(reason.c_str());
  quorvan::logging::openDefaultLine(Level::error) << "Database: Failed to open: " << message;
  // The code is taken before Close, because afterwards there is no handle left to ask.
  const std::uint32_t code = GetErrorCode();
  if (mConnection)
    mApi->Close(mConnection);
  mConnection = nullptr;
  // A damaged or foreign file is marked, so that it is rebuilt at the next start. It is reported
  // as a TDatabaseException, which callers test with IsCorruption; every other open failure is a
  // plain TException.
  if (result == SQLITE_CORRUPT || result == SQLITE_NOTADB) {
    MarkCorrupted();
    TString text = TString::FromUtf8(("'" + ShownFile() + "': ").c_str());
    text += NDatabaseTexts::sErrorDatabaseCorrupt.GetText();
    throw TDatabaseException(code, text);
  }
  throw TException(NDatabaseTexts::sErrorCantCreateIndex, message);
}

void TDatabase::ApplySyncMode() {
  std::uint32_t mode = mSyncMode;
  if (const LOptionsHelper::TOption* option = LoadedOption("_DatabaseSyncType");
      option && !option->mValues.empty()) {
    // Example: option value "FULL" gives mode 2 in place of the stored one. A value that matches
    // no name keeps mSyncMode.
    for (std::uint32_t m = 0; m < kSyncModeNames.size(); ++m)
      if (option->mValues.front() == kSyncModeNames[m])
        mode = m;
  }
  if (mode < kSyncModeNames.size())
    Exec((std::string("PRAGMA synchronous = ") + kSyncModeNames[mode]).c_str());
}

void TDatabase::ApplyJournalMode() {
  // Setting the journal mode writes the file's header: a read-only
  // connection reads the file in the mode it has.
  if (mReadOnly || mJournalMode >= kJournalModeStatements.size())
    return;
  // Switching the journal mode can meet another opener's lock without
  // SQLite's busy handler: it waits here within the same bound.
  const char* sql = kJournalModeStatements[mJournalMode];
  // The bound is taken once before the loop, so all the retries share it, and wait.waitedMs()
  // reports the total time in the error.
  const std::int32_t bound = LockBoundMs();
  quorvan::database::detail::LockWait wait;
  int result;
  do {
    result = mApi->Exec(mConnection, sql, nullptr, nullptr, nullptr);
  } while (quorvan::database::detail::isBusyResult(result) && wait.retry(bound));
  if (result != SQLITE_OK)
    ThrowExecFailure(sql, result, wait.waitedMs());
  // Auto-checkpoint applies only in WAL mode. Disabling it sets the page count to 0.
  if (mJournalMode == kJournalModeWal)
    mApi->WalAutoCheckpoint(mConnection, mAutoCheckpointEnabled ? kWalAutoCheckpointPages : 0);
}

// A read-only connection gets no BEGIN, COMMIT or ROLLBACK statements, so its members stay null.
void TDatabase::PrepareTransactionStatements() {
  if (mReadOnly)
    return;
  mBeginExclusive = Prepare("BEGIN EXCLUSIVE");
  mBegin = Prepare("BEGIN");
  mCommit = Prepare("COMMIT");
  mRollback = Prepare("ROLLBACK");
}

// SQLite trace callback. Each statement is logged with its parameters filled in, under the
// connection's name. The expanded text is SQLite-allocated and must be freed with sqlite3_free.
int TDatabase::TraceStatement(unsigned event, void* context, void* statement, void*) {
  if (event != SQLITE_TRACE_STMT || !statement)
    return 0;
  if (char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement))) {
    quorvan::logging::openLineAt(Level::info, "dev")
        << static_cast<TDatabase*>(context)->mName << ": " << expanded;
    sqlite3_free(expanded);
  }
  return 0;
}

// Each statement is finalized and then unlinked, so the loop ends once the list is empty.
void TDatabase::FinalizeStatements() {
  while (TDbStatement* statement = mStatements.GetFirst()) {
    static_cast<LDbStatement*>(statement)->FinalizeHandle();
    statement->Unlink();
  }
}

// Closes without checkpointing the WAL and without logging; Open uses this to drop a handle whose
// settings failed.
void TDatabase::CloseHandle() {
  FinalizeStatements();
  mApi->Close(mConnection);
  mConnection = nullptr;
}

std::string TDatabase::FileName() const {
  return mInMemory ? std::string(":memory:") : mPath.string();
}

std::string TDatabase::ShownFile() const {
  return quorvan::filesystem::escape_bytes(FileName());
}

void TDatabase::ThrowIfClosed(const std::string& what) const {
  if (!mConnection)
    SThrowNotOpen(what + " on " + SShownDatabaseName(*this));
}

// Shrinks the WAL file to zero after a checkpoint, so that a closed database leaves no large WAL
// behind. This applies only to a writable, file-backed connection in WAL mode.
void TDatabase::TruncateWal() {
  if (mReadOnly || mInMemory || mJournalMode != kJournalModeWal)
    return;
  // A connection told not to checkpoint at its close (its file is being
  // given up) leaves the WAL as it is.
  int noCheckpoint = 0;
  // -1 queries the setting without changing it. LeaveFileAsItIs elsewhere sets it to 1 for a file
  // being given up.
  sqlite3_db_config(mConnection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, -1, &noCheckpoint);
  if (noCheckpoint)
    return;
  // Closing never waits: a WAL that another connection uses now is left to
  // that connection's checkpoints.
  mApi->BusyTimeout(mConnection, 0);
  // The result is ignored, so a busy or failed checkpoint never stops the close.
  sqlite3_wal_checkpoint_v2(mConnection, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

void TDatabase::Close() {
  if (!mConnection)
    return;
  FinalizeStatements();
  TruncateWal();
  // A failed close is only logged. The pointer is cleared regardless, so later calls see a closed
  // database.
  if (mApi->Close(mConnection) != SQLITE_OK)
    quorvan::logging::openDefaultLine(Level::error)
        << "Index: Failed [0x000b]: " << OrNull(GetErrorMessage());
  mConnection = nullptr;
}

// The corrupted marker is removed together with the files, so a database that is deleted
// deliberately is not rebuilt at the next start.
void TDatabase::DeleteDatabaseFiles() {
  if (mPath.empty())
    return;
  quorvan::database::removeCorruptedMarker(mPath);
  quorvan::database::deleteDatabaseFiles(mPath);
}

const char* TDatabase::GetErrorMessage() {
  return mApi->ErrMsg(mConnection);
}

std::uint32_t TDatabase::GetErrorCode() {
  return SDatabaseErrorCode(mApi->ErrCode(mConnection));
}

// A closed database throws, naming the statement. A corrupted one runs each statement through
// ExecOnCorrupted instead.
void TDatabase::Exec(const char* sql) {
  ThrowIfClosed(quorvan::database::detail::sqlName(sql ? sql : ""));
  if (mCorrupted)
    ExecOnCorrupted(sql);
  else
    ExecAll(sql);
}

void TDatabase::ExecAll(const char* sql) {
  // A transaction that SQLite already ended throws here, before any statement runs outside it.
  SThrowIfTransactionLost(mConnection);
  const int result = mApi->Exec(mConnection, sql, nullptr, nullptr, nullptr);
  if (result != SQLITE_OK)
    ThrowExecFailure(sql, result);
}

void TDatabase::ExecOnCorrupted(const char* sql) {
  // Each statement is judged on its own, in order. Transaction control runs:
  // a transaction that met corruption must end and give up its lock, but
  // nothing of it may be committed. Reads answer nothing. A write, or a
  // statement that does not compile, must not vanish without a word, and
  // nothing after it runs; a transaction the text began ends with it, since
  // nothing of it may be kept and it must not keep the file locked.
  bool began = false;
  // Example: "BEGIN; SELECT 1; INSERT …" runs BEGIN and so records began. The SELECT is of another
  // kind and is not run. The INSERT rolls that transaction back and then throws.
  while (sql && *sql) {
    const char* rest = nullptr;
    const TStatementKind kind = SFirstStatementKind(mConnection, sql, &rest);
    if (kind == TStatementKind::Invalid) {
      // When the parser found no end of the statement, the whole remaining text is named in the
      // error.
      const std::string statement = rest > sql ? std::string(sql, rest) : std::string(sql);
      const TString text = SCorruptedPrepareFailureText(mConnection, statement.c_str());
      RollbackIf(began);
      throw TDatabaseException(11, text);
    }
    if (kind == TStatementKind::Write) {
      RollbackIf(began);
      SThrowCorruptedWrite(mConnection);
    }
    if (kind == TStatementKind::TransactionControl)
      ExecTransactionControlOnCorrupted(std::string(sql, rest), began);
    // A parse that did not move forward ends the loop rather than repeating the same statement.
    if (rest <= sql)
      break;
    sql = rest;
  }
}

void TDatabase::ExecTransactionControlOnCorrupted(const std::string& sql, bool& began) {
  SThrowIfTransactionLost(mConnection);
  // Tells whether a transaction was open before this statement, so that a commit attempt can be
  // recognised and so that a transaction opened by the caller is not rolled back here.
  const bool wasOpen = sqlite3_get_autocommit(mConnection) == 0;
  const int result = mApi->Exec(mConnection, sql.c_str(), nullptr, nullptr, nullptr);
  if (STriedToCommit(mConnection, sql.c_str(), wasOpen, result))
    SThrowCommitRefused(mConnection);
  if (result != SQLITE_OK) {
    try {
      ThrowExecFailure(sql.c_str(), result);
    } catch (const TException&) {
      RollbackIf(began || !wasOpen);
      throw;
    }
  }
  // began stays true only while a transaction is open and it was started by this text. Example: a
  // caller's transaction that was already open before the call leaves began false.
  began = sqlite3_get_autocommit(mConnection) == 0 && (began || !wasOpen);
}

// ROLLBACK runs only when a transaction is actually open. Its result is ignored because an
// exception is already on its way.
void TDatabase::RollbackIf(bool began) {
  if (began && mConnection && !sqlite3_get_autocommit(mConnection))
    mApi->Exec(mConnection, "ROLLBACK", nullptr, nullptr, nullptr);
}

void TDatabase::ThrowExecFailure(const char* sql, int result, std::int64_t waitedMs) {
  const std::uint32_t code = GetErrorCode();
  const std::string text = quorvan::database::detail::failureText(
      mConnection, quorvan::database::detail::sqlName(sql ? sql : ""), result, waitedMs);
  quorvan::database::detail::noteFailure(mConnection, result, text);
  // Corruption found by any statement marks the whole connection, so from then on every Exec goes
  // through ExecOnCorrupted.
  if (SIsDatabaseCorruptionCode(code))
    MarkCorrupted();
  throw TDatabaseException(code, TString::FromUtf8(text));
}

void TDatabase::ExecText(const TString& sql) {
  Exec(sql.ToUtf8String().c_str());
}

// Returns null rather than throwing, both when the database is closed and when compiling fails,
// after logging the reason; callers must check the pointer.
TRefPtr<TDbStatement> TDatabase::Prepare(const char* sql) {
  if (!mConnection) {
    quorvan::logging::openDefaultLine(Level::error)
        << "Index: Failed [0x000c]: "
        << SNotOpenText(quorvan::database::detail::sqlName(sql ? sql : "") + " on " +
                        SShownDatabaseName(*this));
    return {};
  }
  sqlite3_stmt* handle = nullptr;
  const std::int32_t bound = LockBoundMs();
  // Started before the first attempt, whose busy handler may wait already.
  quorvan::database::detail::LockWait wait;
  int result;
  do {
    result = mApi->PrepareV2(mConnection, sql, -1, &handle, nullptr);
  } while (quorvan::database::detail::isBusyResult(result) && wait.retry(bound));
  if (result != SQLITE_OK) {
    auto line = quorvan::logging::openDefaultLine(Level::error);
    line << "Index: Failed [0x000c]: ";
    if (quorvan::database::detail::isBusyResult(result))
      line << quorvan::database::detail::failureText(
          mConnection, quorvan::database::detail::sqlName(sql ? sql : ""), result, wait.waitedMs());
    else
      line << OrNull(GetErrorMessage());
    return {};
  }
  TRefPtr<TDbStatement> statement(new LDbStatement(this, handle, mApi));
  // Linking the statement lets FinalizeStatements finalize it before the handle closes, even if
  // its owner still holds a reference.
  mStatements.InsertBefore(&mStatements, statement.Get());
  return statement;
}

TRefPtr<TDbStatement> TDatabase::PrepareText(const TString& sql) {
  return Prepare(sql.ToUtf8String().c_str());
}

void TDatabase::UnlinkStatement(TDbStatement* statement) {
  UConstIterator iterator(mStatements);
  iterator.SetToObject(statement);
  statement->Unlink();
}

std::int64_t TDatabase::LastInsertRowId() {
  ThrowIfClosed("LastInsertRowId");
  return mApi->LastInsertRowId(mConnection);
}

int TDatabase::Changes() {
  ThrowIfClosed("Changes");
  return mApi->Changes(mConnection);
}

// Idempotent. Only the first call reports the problem, refuses commits and writes the marker.
void TDatabase::MarkCorrupted() {
  if (mCorrupted)
    return;
  quorvan::logging::openDefaultLine(Level::warn)
      << "Database: database corrupted; must be fixed on next start-up";
  SReportDatabaseFileProblem(TString(mPath.filename().native()));
  // Nothing commits from now on, whether or not the marker can be written.
  mCorrupted = true;
  SRefuseCommits(mConnection);
  // The handle's commits must not report writes that went nowhere.
  quorvan::database::detail::markHandleCorrupted(mConnection);
  if (!mPath.empty() && !quorvan::database::writeCorruptedMarker(mPath))
    quorvan::logging::openDefaultLine(Level::error)
        << "Database: Failed to write corrupted database indicator file. Database will not be "
           "rebuilt on next start-up.";
}

void TDatabase::Backup(const path& destination, std::int32_t pagesPerStep) {
  ThrowIfClosed("Backup");
  // A copy of a damaged file must not take the place of a sound backup.
  if (mCorrupted)
    SThrowCorruptedWrite(mConnection);
  // The copy goes to a file beside the destination and replaces it only when
  // complete, so a failed backup keeps the old one.
  path temporary = destination;
  // Example: destination "lib.db" gives "lib.db.backup". Any leftover from an earlier failed
  // backup is removed first.
  temporary += path(".backup");
  quorvan::database::deleteDatabaseFiles(temporary);
  try {
    RunBackup(temporary, pagesPerStep);
  } catch (...) {
    quorvan::database::deleteDatabaseFiles(temporary);
    throw;
  }
  // A stale "-wal" or hot "-journal" of the old destination would be read
  // into the copy.
  std::error_code companions;
  if (!quorvan::database::deleteCompanionFiles(destination, companions)) {
    quorvan::database::deleteDatabaseFiles(temporary);
    ThrowBackupError(quorvan::database::shownDatabasePath(destination),
                     "Backup could not delete the destination's companion files: " +
                         companions.message());
  }
  std::error_code ignored;
  // An existing destination is replaced; a missing one is created by moving the temporary file
  // into place.
  const bool replacing = quorvan::filesystem::exists(destination, ignored);
  const bool placed = replacing
                          ? SReplaceFile(destination.native(), temporary.native(), std::u16string())
                          : SMoveFile(temporary.native(), destination.native());
  if (!placed) {
    quorvan::database::deleteDatabaseFiles(temporary);
    ThrowBackupError(quorvan::database::shownDatabasePath(destination),
                     "Backup could not replace the destination.");
  }
}

void TDatabase::RunBackup(const path& temporary, std::int32_t pagesPerStep) {
  // The copy goes through a fresh connection of its own, with the same API, on the temporary file.
  // Mode 1 is DELETE, so the copy is written without a WAL.
  TRefPtr<TDatabase> target = SCreateConnection(mApi);
  target->SetPath(temporary);
  target->SetJournalMode(1);
  target->Open();
  TBackupHandle backup(*mApi, target->GetConnection(), mConnection);
  if (!backup.Get())
    ThrowBackupError(quorvan::database::shownDatabasePath(temporary),
                     OrNull(target->GetErrorMessage()));
  // Example: with no positive timeout the limit is 10000 ms. At 250 ms per busy pause, a LOCKED or
  // BUSY result after 40 pauses in a row throws. A successful step resets the count.
  const std::int32_t limit = mBusyTimeout > 0 ? mBusyTimeout : 10000;
  std::int32_t waited = 0;
  const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(kBackupPauseMs)); };
  for (;;) {
    const int result = mApi->BackupStep(backup.Get(), pagesPerStep);
    if (result == SQLITE_OK) {
      waited = 0;
      pause();
    } else if (result == SQLITE_BUSY || result == SQLITE_LOCKED) {
      // A positive time-out means SQLite's busy handler has waited already.
      if ((result == SQLITE_BUSY && mBusyTimeout > 0) || waited >= limit)
        ThrowBackupError(ShownFile(), "Backup timed out.");
      waited += kBackupPauseMs;
      pause();
    } else if (result == SQLITE_DONE) {
      // Mode 2 switches the finished copy to WAL only after the last page, so each step before it
      // wrote under DELETE.
      target->SetJournalMode(2);
      break;
    } else {
      ThrowBackupError(ShownFile(),
                       "During backup sqlite returned error code: " + std::to_string(result));
    }
  }
}

void TDatabase::CreateFunction(const TString& name, TSqlFunctionCallback* callback) {
  ThrowIfClosed("CreateFunction");
  // The function takes exactly one argument and gets the callback as its user data. No destructor
  // is given, so SQLite never frees the callback, and the callback must outlive the connection's
  // use of it.
  sqlite3_create_function(mConnection, name.ToUtf8String().c_str(), 1, SQLITE_UTF8, callback,
                          &SqlFunctionBody, nullptr, nullptr);
}

void TDatabase::RegisterFtsTokenizer(const TString& name, const void* module) {
  ThrowIfClosed("RegisterFtsTokenizer");
  const TTokenizerRegistration registration(mConnection);
  constexpr const char* kRegister = "SELECT fts3_tokenizer(:name, :ptr);";
  TRefPtr<TDbStatement> statement = Prepare(kRegister);
  if (!statement)
    SThrowPrepareFailure(mConnection, kRegister);
  // fts3_tokenizer takes the module's address as a blob of the pointer's own bytes, in host byte
  // order.
  unsigned char pointer[sizeof(module)];
  std::memcpy(pointer, &module, sizeof(module));
  statement->BindText(":name", name).BindBlob(":ptr", {pointer, sizeof(pointer)});
  statement->Exec();
  statement->Reset();
  // Finalized while the registration is still in scope, before its destructor switches
  // registration off again.
  statement->Finalize();
}

void TDatabase::RegisterLibrarySqlFunctions() {
  ThrowIfClosed("RegisterLibrarySqlFunctions");
  SRegisterFileDatabaseSqlFunctions(mConnection);
}

// Returns null when closed and throws when the query cannot be compiled. Only tables and indices
// are read; tbl_name is selected but unused.
TRefPtr<NDbSchema::TSchema> TDatabase::ReadSchema() {
  if (!mConnection)
    return {};
  TRefPtr<NDbSchema::TSchema> schema(new NDbSchema::TSchema);
  constexpr const char* kObjects =
      "SELECT type,name,tbl_name,sql FROM sqlite_master WHERE type IN ('table', 'index')";
  TRefPtr<TDbStatement> rows = Prepare(kObjects);
  if (!rows)
    SThrowPrepareFailure(mConnection, kObjects);
  std::vector<TString> virtualTables;
  TString type, name, sql;
  while (rows->Step()) {
    rows->CheckColumnCount(4);
    rows->GetText(0, type);
    rows->GetText(1, name);
    rows->GetText(3, sql);
    // A virtual table is recorded before the table rows that follow it, so that its shadow tables,
    // which SQLite creates itself, can be left out.
    if (type == "table" && sql.Contains("CREATE VIRTUAL TABLE")) {
      schema->mTables.push_back(NDbSchema::ReadVirtualTable(*this, name, sql));
      virtualTables.push_back(name);
    } else if (type == "table") {
      if (!IsShadowTable(name, virtualTables) && !IsInternalName(name))
        schema->mTables.push_back(NDbSchema::ReadTable(*this, *mApi, name, sql));
    } else if (type == "index" && !IsInternalName(name)) {
      schema->mIndices.push_back(NDbSchema::ReadIndex(*this, name, sql));
    }
  }
  rows->Finalize();
  return schema;
}
