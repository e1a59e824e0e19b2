#include "quorvan/vesk_library/TFileDatabase.h"

#include "quorvan/database/BusyTimeout.h"
#include "quorvan/database/DatabaseErrorCategory.h"
#include "quorvan/database/DatabaseTransactions.h"
#include "quorvan/vesk_library/FileDbSchema.h"
#include "quorvan/vesk_library/FileDbStatements.h"
#include "quorvan/vesk_library/FileKinds.h"
#include "quorvan/vesk_library/filedb/SearchTokenizer.h"

#include <sqlite3.h>

#include <initializer_list>
#include <string>
#include <utility>

using quorvan::database::Database;
using quorvan::database::makeErrorCode;
using quorvan::database::Transaction;

namespace {

constexpr std::uint32_t kJournalModeWal = 2;

} // namespace

TFileDatabase::TFileDatabase(std::uint32_t options)
    : TDatabaseControl((options & kOptionWritable) != 0), mFileDbMetadata(*this),
      mFileDbCleanup(*this), mSoundsLabel(*this), mDevicesLabel(*this), mByFileTypeLabel(*this),
      mCrate(*this), mMatchFiles(*this), mZ4VLabel(*this), mZ4VCommon(*this), mDrumsLabel(*this),
      mPluginsLabel(*this), mFetchUserFolder(*this), mOptimizerStats(*this), mColorsLabel(*this),
      mPluginsScan(*this), mTemplatesLabel(*this), mImportExport(*this), mPackLabel(*this),
      mSoundAnalysis(*this), mFileKindFunction{&FileKindOfType, this},
      mUseWal((options & kOptionUseWal) != 0),
      mStatsTriggerOption((options & kOptionStatsTrigger) != 0) {
  SetSqlTrace(false);
  SetBusyTimeout(static_cast<std::uint32_t>(quorvan::database::defaultBusyTimeoutMs()));
  for (IDatabaseComponent* component : std::initializer_list<IDatabaseComponent*>{
           &mFileDbMetadata, &mFileDbCleanup, &mSoundsLabel, &mDevicesLabel, &mByFileTypeLabel,
           &mCrate, &mTemplatesLabel, &mMatchFiles, &mZ4VLabel, &mZ4VCommon, &mDrumsLabel,
           &mPluginsLabel, &mPluginsScan, &mFetchUserFolder, &mOptimizerStats, &mColorsLabel,
           &mImportExport, &mPackLabel, &mSoundAnalysis})
    AddComponent(component);
}

TFileDatabase::~TFileDatabase() {
  // The connection may outlive this object when another holder keeps it.
  SetRollbackHook(false);
}

void TFileDatabase::SetRollbackHook(bool set) {
  IDatabase* connection = GetConnection();
  if (sqlite3* db = connection ? connection->GetConnection() : nullptr)
    sqlite3_rollback_hook(db, set ? &TFileDatabase::ForgetLookups : nullptr, set ? this : nullptr);
}

void TFileDatabase::ForgetLookups(void* database) {
  static_cast<TFileDatabase*>(database)->mMissingFile.reset();
}

std::int32_t TFileDatabase::FileKindOfType(void*, std::int64_t fileType) {
  return static_cast<std::int32_t>(
      quorvan::vesk_library::fileKindForFileType(static_cast<std::uint32_t>(fileType)));
}

bool TFileDatabase::HandleUpgradeFailure(std::uint32_t, std::uint32_t) {
  SetRescanNeeded();
  return false;
}

std::uint32_t TFileDatabase::SchemaVersion() const {
  return kSchemaVersion;
}

TString TFileDatabase::AboutFile(const TString& detail) const {
  return TString::FromUtf8(mFileName + ": ") + detail;
}

void TFileDatabase::ThrowDatabaseError(const TString& detail) const {
  throw TException(NDatabaseTexts::sErrorDatabaseError, AboutFile(detail));
}

void TFileDatabase::ThrowNotOpen() const {
  const std::error_code notOpen = makeErrorCode(quorvan::database::kDatabaseNotOpen);
  throw IDatabase::TDatabaseException(SDatabaseErrorCode(notOpen.value()),
                                      AboutFile(TString::FromUtf8(notOpen.message())));
}

void TFileDatabase::ConfigureConnection() {
  IDatabase* connection = GetConnection();
  if (!connection)
    return;
  // Kept after the close: errors of a closed library still name it,
  // escaped, as every text names a path.
  mFileName = SShownDatabaseName(*connection);
  if (!mUseWal || connection->IsInMemory())
    return;
  connection->SetJournalMode(kJournalModeWal);
  // Every connection checkpoints once the WAL passes the connection's bound,
  // without blocking readers, and a writable one empties it when it closes:
  // the WAL never grows without end.
  connection->SetAutoCheckpointDisabled(false);
}

void TFileDatabase::RegisterFunctions() {
  IDatabase* connection = GetConnection();
  connection->CreateFunction(TString("map_filetype_to_filekind"), &mFileKindFunction);
  connection->RegisterFtsTokenizer(TString("QuorvanTokenizer"), SQuorvanTokenizerModule());
  connection->RegisterLibrarySqlFunctions();
}

void TFileDatabase::CreateSchema() {
  GetConnection()->Exec(kFileDbSchemaSql);
}

void TFileDatabase::CreateTemporaryObjects() {
  IDatabase* connection = GetConnection();
  connection->Exec(kFileDbRootsViewSql);
  connection->Exec(kFileDbUnavailablePlacesSql);
  connection->Exec(kFileDbUserKeywordsSql);
}

void TFileDatabase::RegisterStatements() {
  TDbStatementRegistry& registry = GetStatementRegistry();
  for (const TNamedStatement& statement : kFileDatabaseStatements)
    registry.Register(statement);
  std::error_code error;
  if (mDatabaseHandle)
    mKeywordLookup = quorvan::vesk_library::makeKeywordQueries(*mDatabaseHandle, error);
  else
    error = makeErrorCode(quorvan::database::kDatabaseNotOpen);
  if (error)
    ThrowDatabaseError(TString::FromUtf8(error.message()));
}

void TFileDatabase::AttachConnection() {
  mDatabaseHandle.reset();
  std::error_code error;
  auto handle = std::make_shared<Database>(
      GetConnection()->GetConnection(), error, quorvan::database::kWriteCorruptionMarker,
      [this](std::error_code code) { HandleCorruption(code); }, "");
  // A handle that failed to build must not be used.
  if (error)
    ThrowDatabaseError(TString::FromUtf8(error.message()));
  mDatabaseHandle = std::move(handle);
  // However a transaction ends without its commit (a rollback, a dropped or
  // refused transaction, SQLite ending it on an error), what its look-ups
  // saw may be gone; no figure of the connection shows that.
  mMissingFile.reset();
  SetRollbackHook(true);
}

void TFileDatabase::DetachConnection() {
  SetRollbackHook(false);
  mMissingFile.reset();
  mKeywordLookup = nullptr;
  mDatabaseHandle.reset();
  // The statements die with the connection; none may be found after it.
  GetStatementRegistry().Clear();
}

void TFileDatabase::BeginTransaction(Transaction& transaction, bool exclusive) {
  if (!mDatabaseHandle)
    ThrowNotOpen();
  std::error_code error;
  Transaction begun = mDatabaseHandle->beginTransaction(exclusive, error);
  // A failed begin is dropped here, which ends whatever it started.
  if (error)
    SThrowTransactionError(begun, error);
  transaction = std::move(begun);
}

void TFileDatabase::HandleCorruption(std::error_code error) {
  MarkDatabaseCorrupted();
  const std::uint32_t code = error == makeErrorCode(SQLITE_NOTADB) ? 23 : 11;
  throw IDatabase::TDatabaseException(code,
                                      AboutFile(NDatabaseTexts::sErrorDatabaseCorrupt.GetText()));
}
