#include "quorvan/database/TDatabaseControl.h"

#include "Kestos/diagnostics/OptionsHelper.h"
#include "quorvan/database/DatabaseFiles.h"
#include "quorvan/database/DatabaseTransactions.h"
#include "quorvan/filesystem/Operations.h"
#include "quorvan/logging/LineFactory.h"

#include <optional>
#include <string>
#include <system_error>

using quorvan::database::Transaction;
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
constexpr std::uint32_t kPlatform = 1;

// Why a database was given up: the name of the copy kept aside says it.
constexpr const char* kReasonCorrupt = "corrupt";
constexpr const char* kReasonUnusable = "unusable";
constexpr const char* kReasonUpgradeFailed = "upgrade-failed";
constexpr const char* kReasonOtherPlatform = "other-platform";
constexpr const char* kReasonUnknownVersion = "unknown-version";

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

// A new file's folder may be missing: SQLite makes the file, not the folder.
void MakeFolderOf(const path& file) {
  const path folder = quorvan::filesystem::parent_of(file);
  std::error_code ec;
  if (!folder.empty() && !quorvan::filesystem::create_directories(folder, ec) && ec)
    ThrowCantOpen("'" + folder.string() + "': " + ec.message());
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
  ConfigureConnection();
  mDatabase->SetTraceSql(mSqlTrace);
  mDatabase->SetBusyTimeout(static_cast<std::int32_t>(mBusyTimeout));
}

void TDatabaseControl::Open(const path& file, TUpgradeCallback callback) {
  std::error_code ignored;
  const bool exists = !file.empty() && quorvan::filesystem::is_regular_file(
                                           quorvan::filesystem::status(file, ignored));
  if (!mWritable && !exists)
    throw TException(NDatabaseTexts::sNoDatabaseFileFound);
  try {
    if (mWritable && !file.empty())
      MakeFolderOf(file);
    CreateConnection(file);
    ConnectOrSetAside();
    RunOpeningTransaction(callback);
  } catch (const TException& exception) {
    quorvan::logging::openDefaultLine(Level::error)
        << "Database: Can't open '" << (file.empty() ? ":memory:" : file.string())
        << "': " << exception.GetMessageUtf8();
    // A failure leaves nothing open and the files as they were.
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

void TDatabaseControl::ConnectOrSetAside() {
  try {
    Connect();
    return;
  } catch (const TException& exception) {
    // Only a damaged file is set aside; a file that cannot be reached now
    // (permissions, locks, I/O) is left for a later start.
    if (!mWritable || !IsCorruption(exception))
      throw;
  }
  Disconnect();
  SetFilesAside(kReasonCorrupt);
  Connect();
}

bool TDatabaseControl::HoldsSchema() {
  TRefPtr<TDbStatement> count = mDatabase->Prepare(kCountSchemaObjects);
  if (!count)
    throw IDatabase::TDatabaseException(mDatabase->GetErrorCode(),
                                        TString::FromUtf8(OrNull(mDatabase->GetErrorMessage())));
  std::int32_t objects = 0;
  if (count->Step())
    count->GetInt(0, objects);
  count->Finalize();
  return objects > 0;
}

void TDatabaseControl::RunOpeningTransaction(TUpgradeCallback callback) {
  Transaction transaction;
  try {
    // Only an open that may write takes the file for itself; a read-only
    // one reads beside other connections.
    BeginTransaction(transaction, mWritable);
    RegisterFunctions();
    // Decided under the lock: another process may have built the file since
    // it was opened. A read-only open never creates.
    bool creating = false;
    try {
      creating = mWritable && !HoldsSchema();
      if (creating)
        Create(transaction);
      else
        CheckAndUpgrade(callback, transaction);
    } catch (const TException& exception) {
      // A damaged file met while checking it is set aside like one that
      // failed to open; Recreate closes the control when it fails.
      if (creating || !mWritable || !mDatabase || !IsCorruption(exception))
        throw;
      Recreate(transaction, kReasonCorrupt);
    }
    SCommitTransaction(transaction);
  } catch (...) {
    // The transaction belongs to the owner's handle: end it before the
    // caller detaches that handle.
    if (mDatabase)
      AbandonTransaction(transaction);
    throw;
  }
}

void TDatabaseControl::CheckAndUpgrade(TUpgradeCallback callback, Transaction& transaction) {
  std::uint32_t stored = 0;
  std::uint32_t platform = 0;
  const TVersionState state = ReadVersionState(SchemaVersion(), kPlatform, stored, platform);
  // A newer program's file is left as it is for that program.
  if (state == TVersionState::Newer)
    UncondInfo() << "Database: Database is at version " << stored << ", newer than "
                 << SchemaVersion() << ": left as it is";
  if (!mWritable || state == TVersionState::Newer) {
    if (state != TVersionState::Usable)
      throw TException(NDatabaseTexts::sDatabaseNotUsable);
    PrepareOpenedDatabase();
    return;
  }
  switch (state) {
  case TVersionState::Usable:
    if (!PrepareOrUpgrade(stored, callback, false))
      Recreate(transaction, kReasonUnusable);
    return;
  case TVersionState::Older:
    if (!PrepareOrUpgrade(stored, callback, true))
      Recreate(transaction, kReasonUpgradeFailed);
    return;
  case TVersionState::OtherPlatform:
    UncondInfo() << "Database: Database is from a different platform.  Need to recreate";
    Recreate(transaction, kReasonOtherPlatform);
    return;
  default:
    UncondInfo() << "Database: Database is at a unknown version.  Need to recreate";
    Recreate(transaction, kReasonUnknownVersion);
    return;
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
    throw TException(NDatabaseTexts::sErrorDatabaseCorrupt);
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
    CloseAfterFailure(transaction);
    throw TException(NDatabaseTexts::sErrorDatabaseCorrupt);
  }
  insert->BindInt(":version", static_cast<std::int32_t>(SchemaVersion()))
      .BindInt(":platform", static_cast<std::int32_t>(kPlatform));
  insert->Exec();
  insert->Finalize();
}

void TDatabaseControl::Recreate(Transaction& transaction, const char* reason) {
  AbandonTransaction(transaction);
  try {
    CloseConnection();
    UncondInfo() << "Database: Reopen file: '" << mDatabase->GetPath().string() << "'";
    SetFilesAside(reason);
    Connect();
    RegisterFunctions();
    BeginTransaction(transaction, true);
    Create(transaction);
  } catch (const TException&) {
    CloseAfterFailure(transaction);
    throw;
  }
}

void TDatabaseControl::SetFilesAside(const char* reason) {
  const path file = mDatabase->GetPath();
  // An in-memory database is gone with its connection.
  if (file.empty())
    return;
  path keptAs;
  std::error_code ec;
  // Never build the schema into a file that is still there.
  if (!quorvan::database::moveDatabaseFilesAside(file, reason, keptAs, ec))
    ThrowCantOpen("'" + file.string() + "' could not be kept aside as '" + keptAs.string() +
                  "': " + ec.message());
  quorvan::database::removeCorruptedMarker(file);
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
  if (!mDatabase) {
    mOpen = false;
    return;
  }
  CloseConnection();
  mDatabase.Reset();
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
  if (storedVersion < expectedVersion)
    return TVersionState::Older;
  if (storedVersion > expectedVersion)
    return TVersionState::Newer;
  if (expectedPlatform != 0 && expectedPlatform != storedPlatform)
    return TVersionState::OtherPlatform;
  return TVersionState::Usable;
}

void TDatabaseControl::WriteVersion(std::uint32_t version) {
  TRefPtr<TDbStatement> update = mDatabase ? mDatabase->Prepare(kUpdateVersion) : nullptr;
  if (!update)
    throw TException(NDatabaseTexts::sErrorDatabaseError, TString("Prepare Statement: version"));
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
