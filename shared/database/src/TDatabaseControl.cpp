#include "quorvan/database/TDatabaseControl.h"

#include "Kestos/diagnostics/OptionsHelper.h"
#include "LockWait.h"
#include "SqliteFailure.h"
#include "quorvan/database/DatabaseFiles.h"
#include "quorvan/database/DatabaseTransactions.h"
#include "quorvan/filesystem/DiskNames.h"
#include "quorvan/filesystem/Operations.h"
#include "quorvan/logging/LineFactory.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

using quorvan::database::FileIdentity;
using quorvan::database::fileIdentity;
using quorvan::database::LockFileMissing;
using quorvan::database::LockMode;
using quorvan::database::Transaction;
// Paths in texts: escaped, so that a name holding a line break or a
// bidirectional control neither breaks the text nor shows as another name;
// the database's files by the bytes that SQLite opens them by.
using quorvan::database::shownDatabasePath;
using quorvan::filesystem::escape_path;
using quorvan::filesystem::path;
using quorvan::logging::Level;

namespace {

constexpr const char* kCreateVersionTable =
    "CREATE TABLE version (  version  INT,         platform INT )";
constexpr const char* kInsertVersion =
    "INSERT INTO version (version, platform) VALUES (:version, :platform)";
constexpr const char* kCountVersionTables =
    "SELECT count(*) FROM sqlite_master  WHERE name = 'version' AND type = 'table'";
constexpr const char* kVersionTableInfo = "PRAGMA table_info(version)";
constexpr const char* kSelectVersion = "SELECT version, platform FROM version";
constexpr const char* kUpdateVersion = "UPDATE version    SET version = :version";
constexpr const char* kCountSchemaObjects = "SELECT count(*) FROM sqlite_master";
// Judgements of one open: the first, again under the exclusive lock, one
// after a file replaced from outside, and the rebuilt file's.
constexpr int kMaxJudgements = 4;
constexpr std::uint32_t kPlatform = 1;

// Why a database was given up: the name of the copy kept aside says it.
constexpr const char* kReasonCorrupt = "corrupt";
constexpr const char* kReasonUnusable = "unusable";
constexpr const char* kReasonUpgradeFailed = "upgrade-failed";
constexpr const char* kReasonOtherPlatform = "other-platform";
constexpr const char* kReasonUnknownVersion = "unknown-version";

struct TStoredVersion {
  std::uint32_t mVersion = 0;
  std::uint32_t mPlatform = 0;
};

bool IsCorruption(const TException& exception) {
  const auto* database = dynamic_cast<const IDatabase::TDatabaseException*>(&exception);
  return database && database->IsCorruption();
}

void AbandonTransaction(Transaction& transaction) {
  std::error_code ignored;
  transaction.rollback(ignored);
}

quorvan::logging::LogLine UncondInfo() {
  return quorvan::logging::openUnconditionalInfoLine();
}

const char* OrNull(const char* text) {
  return text ? text : "(null)";
}

[[noreturn]] void ThrowCantOpen(const std::string& reason) {
  throw TException(NDatabaseTexts::sErrorCantCreateIndex, TString::FromUtf8(reason.c_str()));
}

// "'<file>': " and the damaged-file text, so that the error names its file.
TLocalizedText DamagedText(const path& file) {
  TString text = TString::FromUtf8(("'" + shownDatabasePath(file) + "': ").c_str());
  text += NDatabaseTexts::sErrorDatabaseCorrupt.GetText();
  return TLocalizedText("NDatabaseTexts", "sErrorDatabaseCorrupt", text);
}

// The system's own text with what it is about: "<text>: <detail>".
TLocalizedText WithDetail(const TLocalizedText& text, const std::string& detail) {
  return TLocalizedText(text.GetText() + TString(": ") + TString::FromUtf8(detail.c_str()));
}

// Whether the version table is the one this code makes.
constexpr const char* kVersionTableIsValid =
    "SELECT (SELECT count(*) FROM sqlite_master WHERE name = 'version' AND type = 'table') = 1 "
    "AND (SELECT count(*) FROM pragma_table_info('version')) = 2 AND (SELECT count(*) FROM "
    "pragma_table_info('version') WHERE type = 'INT') = 2";

// A file as it stands, before the owner's connection applies settings that
// write to it (the journal mode).
struct TFileStanding {
  enum class TKind {
    Unread,    // missing or busy: the owner's connection meets it
    Damaged,   // SQLite found it damaged
    Empty,     // no schema at all: built as a new file
    NoVersion, // a schema without a valid version table or its row
    Versioned,
  };
  TKind mKind = TKind::Unread;
  TStoredVersion mStored;
};

// The first column of the first row; nothing when the statement fails.
std::optional<int> SelectInt(sqlite3* connection, const char* sql) {
  sqlite3_stmt* select = nullptr;
  std::optional<int> value;
  if (sqlite3_prepare_v2(connection, sql, -1, &select, nullptr) == SQLITE_OK &&
      sqlite3_step(select) == SQLITE_ROW)
    value = sqlite3_column_int(select, 0);
  sqlite3_finalize(select);
  return value;
}

TFileStanding ReadVersionRow(sqlite3* connection) {
  TFileStanding standing;
  sqlite3_stmt* select = nullptr;
  if (sqlite3_prepare_v2(connection, kSelectVersion, -1, &select, nullptr) == SQLITE_OK) {
    const int result = sqlite3_step(select);
    if (result == SQLITE_ROW)
      standing = {TFileStanding::TKind::Versioned,
                  {static_cast<std::uint32_t>(sqlite3_column_int(select, 0)),
                   static_cast<std::uint32_t>(sqlite3_column_int(select, 1))}};
    else if (result == SQLITE_DONE)
      standing.mKind = TFileStanding::TKind::NoVersion;
  }
  sqlite3_finalize(select);
  return standing;
}

TFileStanding ReadStanding(sqlite3* connection) {
  const std::optional<int> objects = SelectInt(connection, kCountSchemaObjects);
  if (!objects)
    return {};
  if (*objects == 0)
    return {TFileStanding::TKind::Empty, {}};
  const std::optional<int> valid = SelectInt(connection, kVersionTableIsValid);
  if (!valid)
    return {};
  return *valid ? ReadVersionRow(connection) : TFileStanding{TFileStanding::TKind::NoVersion, {}};
}

// One read transaction of ReadStanding; SQLite's result (extended) of its
// begin or its reads, which leave \p standing unread when they fail.
int ReadStandingOnce(sqlite3* connection, TFileStanding& standing) {
  int result = sqlite3_exec(connection, "BEGIN", nullptr, nullptr, nullptr);
  if (result != SQLITE_OK)
    return result;
  standing = ReadStanding(connection);
  result = standing.mKind == TFileStanding::TKind::Unread ? sqlite3_extended_errcode(connection)
                                                          : SQLITE_OK;
  sqlite3_exec(connection, "COMMIT", nullptr, nullptr, nullptr);
  return result;
}

bool IsDamage(int result) {
  return (result & 0xff) == SQLITE_CORRUPT || (result & 0xff) == SQLITE_NOTADB;
}

// A read-only open that meets a hot journal may not roll it back: only a
// writable open can, or the file stays unreadable.
[[noreturn]] void ThrowHotJournal(const path& file, int result) {
  const std::string text = "'" + shownDatabasePath(file) +
                           "' has a hot journal, which a read-only open may not roll back "
                           "(SQLite result " +
                           std::to_string(result) + ")";
  throw IDatabase::TDatabaseException(8, TString::FromUtf8(text.c_str()));
}

// Reads \p file on a bare connection of its own, in one read transaction,
// writing nothing when \p writable is false. Its locks together wait at
// most \p boundMs: one held past it fails with the busy error, since going
// on would set the journal mode of a file that was never judged.
TFileStanding ReadFileStanding(const path& file, bool writable, std::int32_t boundMs) {
  std::error_code ignored;
  const bool walThere = quorvan::filesystem::is_regular_file(
      quorvan::filesystem::status(path(file.string() + "-wal"), ignored));
  sqlite3* connection = nullptr;
  TFileStanding standing;
  const int flags = writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
  quorvan::database::detail::LockWait wait;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  int result = sqlite3_open_v2(file.string().c_str(), &connection, flags, nullptr);
  if (result == SQLITE_OK) {
    // One read asks for a lock more than once (its prepare reads the schema).
    quorvan::database::detail::waitForLocksUntil(connection, &deadline);
    // A WAL another process left stays as it is: closing would copy it into
    // the file.
    if (walThere)
      sqlite3_db_config(connection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    do {
      result = ReadStandingOnce(connection, standing);
    } while (quorvan::database::detail::isBusyResult(result) && wait.retry(boundMs));
  }
  const std::string busy = quorvan::database::detail::isBusyResult(result)
                               ? quorvan::database::detail::failureText(
                                     connection, "Reading the version", result, wait.waitedMs())
                               : std::string();
  sqlite3_close_v2(connection);
  if (!busy.empty())
    throw IDatabase::TDatabaseException(5, TString::FromUtf8(busy.c_str()));
  if (!writable && result == SQLITE_READONLY_ROLLBACK)
    ThrowHotJournal(file, result);
  if (IsDamage(result))
    standing.mKind = TFileStanding::TKind::Damaged;
  return standing;
}

// Closing the connection of a file about to be given up writes nothing to
// it: no checkpoint copies its WAL into it, nothing truncates or deletes the
// WAL, which may hold the only copy of its last rows.
void LeaveFileAsItIs(sqlite3* connection) {
  if (!connection)
    return;
  sqlite3_db_config(connection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  int persist = 1;
  sqlite3_file_control(connection, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
}

TVersionState StateOf(const TStoredVersion& stored, std::uint32_t expectedVersion,
                      std::uint32_t expectedPlatform) {
  if (stored.mVersion < expectedVersion)
    return TVersionState::Older;
  if (stored.mVersion > expectedVersion)
    return TVersionState::Newer;
  if (expectedPlatform != 0 && expectedPlatform != stored.mPlatform)
    return TVersionState::OtherPlatform;
  return TVersionState::Usable;
}

// Why a file is not usable, after its name.
std::string DescribeState(TVersionState state, const TStoredVersion& stored,
                          std::uint32_t schemaVersion) {
  const std::string versions = std::to_string(stored.mVersion) + ", " +
                               (state == TVersionState::Newer ? "newer" : "older") + " than " +
                               std::to_string(schemaVersion);
  switch (state) {
  case TVersionState::Newer:
  case TVersionState::Older:
    return "is at version " + versions;
  case TVersionState::OtherPlatform:
    return "is from platform " + std::to_string(stored.mPlatform) + ", not " +
           std::to_string(kPlatform);
  default:
    return "has no valid version";
  }
}

// The reason to give up a file of another platform or without a version.
const char* GiveUpFor(TVersionState state) {
  if (state == TVersionState::OtherPlatform) {
    UncondInfo() << "Database: Database is from a different platform.  Need to recreate";
    return kReasonOtherPlatform;
  }
  UncondInfo() << "Database: Database is at a unknown version.  Need to recreate";
  return kReasonUnknownVersion;
}

// Whether \p file is a file, as SQLite opens it.
bool IsRegularFile(const path& file) {
  struct stat info {};
  return ::stat(file.string().c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

[[noreturn]] void ThrowNoFile(const path& file) {
  throw TException(
      WithDetail(NDatabaseTexts::sNoDatabaseFileFound, "'" + shownDatabasePath(file) + "'"));
}

// A new file's folder may be missing: SQLite makes the file, not the folder.
void MakeFolderOf(const path& file) {
  const path folder = quorvan::filesystem::parent_of(file);
  std::error_code ec;
  if (!folder.empty() && !quorvan::filesystem::create_directories(folder, ec) && ec)
    ThrowCantOpen("'" + escape_path(folder) + "': " + ec.message());
}

} // namespace

TDatabaseControl::TDatabaseControl(bool writable) : mWritable(writable), mRegistry(*this) {}

TDatabaseControl::~TDatabaseControl() = default;

void TDatabaseControl::Forget() {
  if (mOpen)
    Close();
  TForgetable::Forget();
}

bool TDatabaseControl::HandleUpgradeFailure(std::uint32_t, std::uint32_t) {
  return false;
}

void TDatabaseControl::CreateConnection(const path& file) {
  mDatabase = SCreateDatabase();
  if (!file.empty()) {
    mDatabase->SetPath(file);
    mDatabase->SetSyncMode(2);
  } else {
    mDatabase->SetInMemory();
  }
  // A read-only open writes nothing, not even the journal mode.
  mDatabase->SetReadOnly(!mWritable);
  ConfigureConnection();
  mDatabase->SetTraceSql(mSqlTrace);
  mDatabase->SetBusyTimeout(RemainingBoundMs());
  // However many locks the open's statements ask for.
  if (mOpenStart)
    mDatabase->SetBusyDeadline(*mOpenStart + std::chrono::milliseconds(mBusyTimeout));
}

void TDatabaseControl::Open(const path& file, TUpgradeCallback callback) {
  mOpenStart = std::chrono::steady_clock::now();
  if (!mWritable && file.empty())
    ThrowNoFile(file);
  try {
    if (mWritable && !file.empty())
      MakeFolderOf(file);
    OpenOrRebuild(file, callback);
    // Open: later statements each wait up to the whole bound again.
    mOpenStart.reset();
    mDatabase->SetBusyDeadline(std::nullopt);
    mDatabase->SetBusyTimeout(static_cast<std::int32_t>(mBusyTimeout));
  } catch (const TException& exception) {
    quorvan::logging::openDefaultLine(Level::error)
        << "Database: Can't open '" << (file.empty() ? ":memory:" : shownDatabasePath(file))
        << "': " << exception.GetMessageUtf8();
    // A failure leaves nothing open and the files as they were.
    mOpenStart.reset();
    Close();
    throw;
  } catch (...) {
    // Nor does any other: no lock outlives a failed open.
    mOpenStart.reset();
    Close();
    throw;
  }
  DidOpen();
}

void TDatabaseControl::OpenAndFlag(const path& file, TUpgradeCallback callback) {
  Open(file, callback);
  mOpen = true;
}

void TDatabaseControl::OpenInMemory() {
  OpenAndFlag(path(), TUpgradeCallback());
}

void TDatabaseControl::Connect() {
  mDatabase->Open();
  AttachConnection();
}

void TDatabaseControl::Disconnect() {
  DetachConnection();
  mDatabase->Close();
}

const char* TDatabaseControl::JudgeAsItStands(const path& file) {
  const TFileStanding standing = ReadFileStanding(file, mWritable, RemainingBoundMs());
  // A file without any schema is a library that another opener is still
  // building (or one whose builder was killed first): a reader finds no
  // library there yet. Its builder commits the whole schema at once, so a
  // reader that finds any schema finds the library built.
  if (!mWritable && standing.mKind == TFileStanding::TKind::Empty)
    ThrowNoFile(file);
  // Given up before any connection of the owner's sets its journal mode,
  // which would copy a WAL into the damaged file.
  if (standing.mKind == TFileStanding::TKind::Damaged)
    return mWritable ? kReasonCorrupt : nullptr;
  TVersionState state = TVersionState::MissingVersion;
  if (standing.mKind == TFileStanding::TKind::Versioned)
    state = StateOf(standing.mStored, SchemaVersion(), kPlatform);
  else if (standing.mKind != TFileStanding::TKind::NoVersion)
    return nullptr;
  if (state == TVersionState::Newer)
    UncondInfo() << "Database: Database is at version " << standing.mStored.mVersion
                 << ", newer than " << SchemaVersion() << ": left as it is";
  else if (mWritable)
    return state == TVersionState::Usable || state == TVersionState::Older ? nullptr
                                                                           : GiveUpFor(state);
  else if (state == TVersionState::Usable)
    return nullptr;
  throw TException(WithDetail(NDatabaseTexts::sDatabaseNotUsable,
                              "'" + shownDatabasePath(file) + "' " +
                                  DescribeState(state, standing.mStored, SchemaVersion())));
}

std::int32_t TDatabaseControl::RemainingBoundMs() const {
  if (!mOpenStart)
    return static_cast<std::int32_t>(mBusyTimeout);
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - *mOpenStart)
                          .count();
  return static_cast<std::int32_t>(
      std::max<std::int64_t>(static_cast<std::int64_t>(mBusyTimeout) - waited, 0));
}

bool TDatabaseControl::HoldsLock(LockMode mode) const {
  return mFileLock.isLocked() && mFileLock.mode() == mode;
}

bool TDatabaseControl::LockFile(const path& file, LockMode mode,
                                const std::optional<FileIdentity>& judged, LockFileMissing missing,
                                std::string_view need) {
  std::error_code ec;
  const auto replaced = [&] { return fileIdentity(file) != judged; };
  if (mFileLock.lock(file, mode, RemainingBoundMs(), ec,
                     mode == LockMode::exclusive ? std::function<bool()>(replaced) : nullptr,
                     missing))
    return true;
  if (ec == std::errc::operation_canceled)
    return false;
  const std::string lockFile = shownDatabasePath(quorvan::database::lockFilePath(file));
  if (ec == std::errc::timed_out) {
    const std::string waited = " gave up waiting for the lock on '" + lockFile + "' after " +
                               std::to_string(mFileLock.waitedMs()) + " ms: " +
                               (mode == LockMode::shared ? "another process is rebuilding it"
                                                         : "another connection has it open");
    const std::string text =
        mode == LockMode::shared
            ? "Opening '" + shownDatabasePath(file) + "'" + waited
            : "'" + shownDatabasePath(file) + "' " + std::string(need) + ", but" + waited;
    throw IDatabase::TDatabaseException(5, TString::FromUtf8(text.c_str()));
  }
  // Without the lock the file can still be used, never given up.
  if (mode == LockMode::exclusive)
    ThrowCantOpen("'" + shownDatabasePath(file) + "' " + std::string(need) + ", but its lock '" +
                  lockFile + "' cannot be taken: " + ec.message());
  return false;
}

void TDatabaseControl::LockShared(const path& file) {
  if (!mWritable && !IsRegularFile(file)) {
    // A read-only open writes nothing: where there is no library it makes
    // no lock file, and a give-up under way has one that it waits on.
    if (LockFile(file, LockMode::shared, std::nullopt, LockFileMissing::fail))
      return;
    // Without either there is no library, unless one was built since: that
    // one is held as every open holds it.
    if (!IsRegularFile(file))
      ThrowNoFile(file);
  }
  LockFile(file, LockMode::shared);
}

void TDatabaseControl::OpenOrRebuild(const path& file, TUpgradeCallback callback) {
  // Every connection reads the file under the shared lock, and judging,
  // giving up and rebuilding happen under the exclusive one: no connection
  // of anyone reads a file while it moves (SQLite would meet the new file's
  // journal under the old name), and an opener that waited finds what the
  // other one built. A new library is built under the shared lock, beside
  // the connections of other openers: SQLite's own lock lets one of them
  // build it, and readers take a file without schema for no library.
  if (!file.empty())
    LockShared(file);
  // Looked for under the lock: a give-up under way has put the new file in
  // place once the lock is had.
  if (!mWritable && !IsRegularFile(file))
    ThrowNoFile(file);
  bool rebuilt = false;
  for (int judgement = 0;; ++judgement) {
    const std::optional<FileIdentity> judged = file.empty() ? std::nullopt : fileIdentity(file);
    // A file given up for its version is moved before any connection of
    // the owner's writes to it.
    const char* reason = judged ? JudgeAsItStands(file) : nullptr;
    if (!judged && mWritable && mFileLock.isLocked() && !KeepOrphanedCompanions(file))
      continue;
    if (!reason) {
      CreateConnection(file);
      reason = ConnectAndCheck(callback);
      if (!reason)
        break;
      LeaveFileAsItIs(mDatabase->GetConnection());
      CloseConnection();
    }
    if (!file.empty() && !HoldsLock(LockMode::exclusive)) {
      // Waits until every other connection has closed, or until another
      // opener rebuilt the file: what it left is judged again, under the
      // shared lock while it waits no more.
      if (!LockFile(file, LockMode::exclusive, judged))
        LockFile(file, LockMode::shared);
      if (fileIdentity(file) != judged)
        continue;
    }
    if (rebuilt || judgement >= kMaxJudgements)
      ThrowCantOpen("'" + shownDatabasePath(file) +
                    (rebuilt ? "' was given up again after it was rebuilt"
                             : "' was replaced while it was given up"));
    // Nothing is given up without the lock that keeps every other
    // connection away.
    if (!file.empty() && !HoldsLock(LockMode::exclusive))
      ThrowCantOpen("'" + shownDatabasePath(file) + "' must be rebuilt, but its lock is not held");
    UncondInfo() << "Database: Reopen file: '" << shownDatabasePath(file) << "'";
    // The same file still stands there unless someone outside replaced it:
    // then it is judged again.
    rebuilt = SetFilesAside(file, reason, judged);
  }
  // Others may open the file now; the connection keeps it from being given up.
  if (HoldsLock(LockMode::exclusive))
    LockFile(file, LockMode::shared);
}

const char* TDatabaseControl::ConnectAndCheck(TUpgradeCallback callback) {
  try {
    Connect();
  } catch (const TException& exception) {
    // Only a damaged file is set aside; a file that cannot be reached now
    // (permissions, locks, I/O) is left for a later start.
    if (!mWritable || !IsCorruption(exception))
      throw;
    return kReasonCorrupt;
  }
  return RunOpeningTransaction(callback);
}

bool TDatabaseControl::HoldsSchema() {
  TRefPtr<TDbStatement> count = mDatabase->Prepare(kCountSchemaObjects);
  if (!count)
    throw IDatabase::TDatabaseException(
        mDatabase->GetErrorCode(),
        TString::FromUtf8(("'" + shownDatabasePath(mDatabase->GetPath()) +
                           "': " + OrNull(mDatabase->GetErrorMessage()))
                              .c_str()));
  std::int32_t objects = 0;
  if (count->Step())
    count->GetInt(0, objects);
  count->Finalize();
  return objects > 0;
}

const char* TDatabaseControl::RunOpeningTransaction(TUpgradeCallback callback) {
  Transaction transaction;
  try {
    // Only an open that may write takes the file for itself; a read-only
    // one reads beside other connections. Either waits only for what is
    // left of the open's bound.
    mDatabase->SetBusyTimeout(RemainingBoundMs());
    BeginTransaction(transaction, mWritable);
    RegisterFunctions();
    // Decided under the lock: another process may have built the file since
    // it was opened. A read-only open never creates.
    bool creating = false;
    const char* reason = nullptr;
    try {
      creating = mWritable && !HoldsSchema();
      if (creating)
        Create(transaction);
      else
        reason = CheckAndUpgrade(callback);
    } catch (const TException& exception) {
      // A damaged file met while checking it is set aside like one that
      // failed to open.
      if (creating || !mWritable || !mDatabase || !IsCorruption(exception))
        throw;
      reason = kReasonCorrupt;
    }
    if (reason) {
      AbandonTransaction(transaction);
      return reason;
    }
    SCommitTransaction(transaction);
    // A marker beside a library just built speaks of a file that is gone:
    // an opener killed after giving that file up had no time to remove it.
    if (creating && !mDatabase->GetPath().empty())
      quorvan::database::removeCorruptedMarker(mDatabase->GetPath());
    return nullptr;
  } catch (...) {
    // The transaction belongs to the owner's handle: end it before the
    // caller detaches that handle.
    if (mDatabase)
      AbandonTransaction(transaction);
    throw;
  }
}

const char* TDatabaseControl::CheckAndUpgrade(TUpgradeCallback callback) {
  TStoredVersion stored;
  const TVersionState state =
      ReadVersionState(SchemaVersion(), kPlatform, stored.mVersion, stored.mPlatform);
  // A newer program's file is left as it is for that program.
  if (state == TVersionState::Newer)
    UncondInfo() << "Database: Database is at version " << stored.mVersion << ", newer than "
                 << SchemaVersion() << ": left as it is";
  if (!mWritable || state == TVersionState::Newer) {
    if (state != TVersionState::Usable)
      throw TException(WithDetail(NDatabaseTexts::sDatabaseNotUsable,
                                  "'" + shownDatabasePath(mDatabase->GetPath()) + "' " +
                                      DescribeState(state, stored, SchemaVersion())));
    PrepareOpenedDatabase();
    return nullptr;
  }
  switch (state) {
  case TVersionState::Usable:
    return PrepareOrUpgrade(stored.mVersion, callback, false) ? nullptr : kReasonUnusable;
  case TVersionState::Older:
    return PrepareOrUpgrade(stored.mVersion, callback, true) ? nullptr : kReasonUpgradeFailed;
  default:
    return GiveUpFor(state);
  }
}

bool TDatabaseControl::PrepareOrUpgrade(std::uint32_t stored, TUpgradeCallback callback,
                                        bool upgrade) {
  try {
    if (!upgrade) {
      PrepareOpenedDatabase();
      return true;
    }
    UncondInfo() << "Database: Database is at version " << stored << ", upgrade to "
                 << SchemaVersion();
    Upgrade(stored, callback);
    return true;
  } catch (const TException& exception) {
    // A file that cannot be written now is no reason to rebuild it.
    if (SIsEnvironmentFailure(exception))
      throw;
    return false;
  }
}

void TDatabaseControl::Upgrade(std::uint32_t storedVersion, TUpgradeCallback callback) {
  // The callback raises the failures that must not rebuild the file.
  const bool upgraded =
      callback.mFunction && callback.mFunction(callback.mContext, storedVersion, SchemaVersion());
  if (!upgraded)
    throw TException(DamagedText(mDatabase->GetPath()));
  PrepareOpenedDatabase();
  mDatabase->Exec("ANALYZE");
}

void TDatabaseControl::PrepareOpenedDatabase() {
  CreateTemporaryObjects();
  RegisterAllStatements();
  NotifyOpened();
}

void TDatabaseControl::RegisterAllStatements() {
  RegisterStatements();
  for (IDatabaseComponent* component : mComponents)
    component->RegisterStatements();
}

void TDatabaseControl::NotifyOpened() {
  if (mWritable) {
    DidOpenWritable();
    for (IDatabaseComponent* component : mComponents)
      component->DidOpenWritable();
  } else {
    DidOpenReadOnly();
    for (IDatabaseComponent* component : mComponents)
      component->DidOpenReadOnly();
  }
}

void TDatabaseControl::NotifyCreated() {
  DidCreate();
  for (IDatabaseComponent* component : mComponents)
    component->DidCreate();
}

void TDatabaseControl::CreatePageSizeAndSchema() {
  mDatabase->Exec("PRAGMA page_size = 4096");
  CreateSchema();
}

void TDatabaseControl::CreateWithoutVersionTable() {
  CreatePageSizeAndSchema();
  CreateTemporaryObjects();
  mDatabase->Exec("ANALYZE");
  RegisterAllStatements();
  NotifyCreated();
}

void TDatabaseControl::Create(Transaction& transaction) {
  if (mDatabase && !HasValidVersionTable())
    CreateVersionTable(transaction);
  CreateWithoutVersionTable();
}

void TDatabaseControl::CreateVersionTable(Transaction& transaction) {
  try {
    mDatabase->Exec(kCreateVersionTable);
  } catch (const TException&) {
    CloseAfterFailure(transaction);
    throw;
  }
  TRefPtr<TDbStatement> insert = mDatabase->Prepare(kInsertVersion);
  if (!insert) {
    quorvan::logging::openDefaultLine(Level::error)
        << "Database: Failed: " << OrNull(mDatabase->GetErrorMessage());
    const TLocalizedText text = DamagedText(mDatabase->GetPath());
    CloseAfterFailure(transaction);
    throw TException(text);
  }
  insert->BindInt(":version", static_cast<std::int32_t>(SchemaVersion()))
      .BindInt(":platform", static_cast<std::int32_t>(kPlatform));
  insert->Exec();
  insert->Finalize();
}

bool TDatabaseControl::SetFilesAside(const path& file, const char* reason,
                                     const std::optional<FileIdentity>& judged) {
  // An in-memory database is gone with its connection.
  if (file.empty())
    return true;
  path keptAs;
  std::error_code ec;
  // Never build the schema into a file that is still there.
  if (quorvan::database::moveDatabaseFilesAside(file, reason, keptAs, ec, judged)) {
    quorvan::database::removeCorruptedMarker(file);
    return true;
  }
  if (ec == std::errc::operation_canceled)
    return false;
  ThrowCantOpen("'" + shownDatabasePath(file) + "' could not be kept aside as '" +
                shownDatabasePath(keptAs) + "': " + ec.message());
}

bool TDatabaseControl::KeepOrphanedCompanions(const path& file) {
  if (!quorvan::database::hasOrphanedCompanions(file))
    return true;
  // Names kept aside are chosen under the exclusive lock. The wait ends
  // early when another opener built the library meanwhile: that is judged.
  if (!HoldsLock(LockMode::exclusive) &&
      !LockFile(file, LockMode::exclusive, std::nullopt, LockFileMissing::create,
                "must be created beside companions left without it")) {
    LockFile(file, LockMode::shared);
    return false;
  }
  std::error_code ec;
  if (!quorvan::database::keepOrphanedCompanions(file, ec))
    ThrowCantOpen("The companions of the missing '" + shownDatabasePath(file) +
                  "' could not be kept aside: " + ec.message());
  return true;
}

void TDatabaseControl::CloseAfterFailure(Transaction& transaction) {
  if (mDatabase)
    AbandonTransaction(transaction);
  Close();
}

void TDatabaseControl::CloseConnection() {
  Disconnect();
  mOpen = false;
  mRegistry.Clear();
  for (IDatabaseComponent* component : mComponents)
    component->WillClose();
}

void TDatabaseControl::Close() {
  if (mDatabase) {
    CloseConnection();
    mDatabase.Reset();
  }
  mOpen = false;
  // Only now may another process give the file up.
  mFileLock.unlock();
}

void TDatabaseControl::MarkDatabaseCorrupted() {
  if (mDatabase)
    mDatabase->MarkCorrupted();
}

void TDatabaseControl::BeginExclusiveTransaction(Transaction& transaction) {
  BeginTransaction(transaction, true);
}

bool TDatabaseControl::HasValidVersionTable() {
  TRefPtr<TDbStatement> count = mDatabase->Prepare(kCountVersionTables);
  if (!count)
    return false;
  std::int32_t tables = 0;
  if (count->Step())
    count->GetInt(0, tables);
  count->Finalize();
  if (tables != 1)
    return false;
  TRefPtr<TDbStatement> columns = mDatabase->Prepare(kVersionTableInfo);
  if (!columns)
    return false;
  int seen = 0;
  bool allInt = true;
  std::string type;
  while (columns->Step()) {
    columns->CheckColumnCount(6);
    columns->GetUtf8(2, type);
    allInt = allInt && type == "INT";
    ++seen;
  }
  columns->Finalize();
  return seen == 2 && allInt;
}

TVersionState TDatabaseControl::ReadVersionState(std::uint32_t expectedVersion,
                                                 std::uint32_t expectedPlatform,
                                                 std::uint32_t& storedVersion,
                                                 std::uint32_t& storedPlatform) {
  storedVersion = 0;
  storedPlatform = 0;
  if (!mDatabase || !mDatabase->IsOpen())
    return TVersionState::Usable;
  if (!HasValidVersionTable())
    return TVersionState::MissingVersion;
  TRefPtr<TDbStatement> select = mDatabase->Prepare(kSelectVersion);
  if (!select)
    return TVersionState::MissingVersion;
  if (!select->Step()) {
    select->Finalize();
    return TVersionState::MissingVersion;
  }
  select->CheckColumnCount(2);
  std::int32_t value = 0;
  storedVersion = static_cast<std::uint32_t>(select->GetInt(0, value));
  storedPlatform = static_cast<std::uint32_t>(select->GetInt(1, value));
  select->Finalize();
  return StateOf({storedVersion, storedPlatform}, expectedVersion, expectedPlatform);
}

void TDatabaseControl::WriteVersion(std::uint32_t version) {
  TRefPtr<TDbStatement> update = mDatabase ? mDatabase->Prepare(kUpdateVersion) : nullptr;
  if (!update)
    throw TException(
        NDatabaseTexts::sErrorDatabaseError,
        TString::FromUtf8(("Prepare Statement: version on '" +
                           (mDatabase ? shownDatabasePath(mDatabase->GetPath()) : "") + "'")
                              .c_str()));
  update->BindInt(":version", static_cast<std::int32_t>(version));
  update->Exec();
  update->Reset();
  update->Finalize();
}

void TDatabaseControl::ExecSchema(const NDbSchema::TSchema& schema) {
  for (const NDbSchema::TTable& table : schema.mTables)
    if (table.mSql.GetLength() > 0)
      mDatabase->ExecText(table.mSql);
  for (const NDbSchema::TIndex& index : schema.mIndices)
    if (index.mSql.GetLength() > 0)
      mDatabase->ExecText(index.mSql);
}

bool TDatabaseControl::SIsSqlLoggingEnabledFor(const char* optionValue, const TString& category) {
  if (!optionValue)
    return false;
  if (category.GetLength() == 0 || *optionValue == '\0')
    return true;
  const std::string wanted = category.ToUtf8String();
  std::string_view rest(optionValue);
  for (;;) {
    const std::size_t comma = rest.find(',');
    if (rest.substr(0, comma) == wanted)
      return true;
    if (comma == std::string_view::npos)
      return false;
    rest.remove_prefix(comma + 1);
  }
}

bool TDatabaseControl::SIsSqlLoggingEnabled(const TString& category) {
  static const std::optional<std::string> sValue = []() -> std::optional<std::string> {
    if (!LOptionsHelper::IsLoaded())
      return std::nullopt;
    const LOptionsHelper::TOption* option = LOptionsHelper::FindLoadedOption("_LogFileDatabaseSQL");
    if (!option)
      return std::nullopt;
    return option->mRawValue;
  }();
  return SIsSqlLoggingEnabledFor(sValue ? sValue->c_str() : nullptr, category);
}
