#include "quorvan/database/TDatabaseControl.h"

#include "Kestos/diagnostics/OptionsHelper.h"
#include "quorvan/database/DatabaseTransactions.h"
#include "quorvan/filesystem/Operations.h"
#include "quorvan/logging/LineFactory.h"

#include <algorithm>
#include <array>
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
constexpr std::uint32_t kPlatform = 1;

// Codes that say the file could not be reached, not that it is damaged:
// permission, busy, locked, no memory, read-only, I/O, full, cannot open.
bool IsEnvironmentFailure(const TException& exception) {
  static constexpr std::array<std::uint32_t, 8> kCodes{3, 5, 6, 7, 8, 10, 13, 14};
  const auto* database = dynamic_cast<const IDatabase::TDatabaseException*>(&exception);
  return database && std::find(kCodes.begin(), kCodes.end(), database->GetCode()) != kCodes.end();
}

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
    CreateConnection(file);
    bool existing = exists;
    if (mWritable && exists) {
      existing = OpenExistingFile();
    } else {
      mDatabase->Open();
      AttachConnection();
    }
    RunOpeningTransaction(existing, callback);
  } catch (const TException&) {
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

bool TDatabaseControl::OpenExistingFile() {
  try {
    mDatabase->Open();
    AttachConnection();
    return true;
  } catch (const TException& exception) {
    // Only a damaged file is thrown away; a file that cannot be reached
    // now (permissions, locks, I/O) is left for a later start.
    if (!IsCorruption(exception))
      throw;
  }
  DetachConnection();
  mDatabase->Close();
  mDatabase->DeleteDatabaseFiles();
  mDatabase->Open();
  AttachConnection();
  return false;
}

void TDatabaseControl::RunOpeningTransaction(bool existing, TUpgradeCallback callback) {
  Transaction transaction;
  try {
    try {
      BeginTransaction(transaction, true);
      RegisterFunctions();
      if (existing)
        CheckAndUpgrade(callback, transaction);
      else
        Create(transaction);
    } catch (const TException& exception) {
      // A damaged file met while checking it is rebuilt like one that
      // failed to open; Recreate closes the control when it fails.
      if (!existing || !mWritable || !mDatabase || !IsCorruption(exception))
        throw;
      Recreate(transaction);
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
  if (!mWritable) {
    if (state != TVersionState::Usable)
      throw TException(NDatabaseTexts::sDatabaseNotUsable);
    PrepareOpenedDatabase();
    return;
  }
  switch (state) {
  case TVersionState::Usable:
  case TVersionState::Older:
    try {
      if (state == TVersionState::Usable) {
        PrepareOpenedDatabase();
      } else {
        UncondInfo() << "Database: Database is at version " << stored << ", upgrade to "
                     << SchemaVersion();
        Upgrade(stored, callback);
      }
    } catch (const TException& exception) {
      if (IsEnvironmentFailure(exception))
        throw;
      Recreate(transaction);
    }
    return;
  case TVersionState::Newer:
    UncondInfo() << "Database: Database is at version " << stored << ".  Need to recreate";
    break;
  case TVersionState::OtherPlatform:
    UncondInfo() << "Database: Database is from a different platform.  Need to recreate";
    break;
  case TVersionState::MissingVersion:
    UncondInfo() << "Database: Database is at a unknown version.  Need to recreate";
    break;
  }
  Recreate(transaction);
}

void TDatabaseControl::Upgrade(std::uint32_t storedVersion, TUpgradeCallback callback) {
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
    const char* message = mDatabase->GetErrorMessage();
    quorvan::logging::openDefaultLine(Level::error)
        << "Database: Failed: " << (message ? message : "(null)");
    CloseAfterFailure(transaction);
    throw TException(NDatabaseTexts::sErrorDatabaseCorrupt);
  }
  insert->BindInt(":version", static_cast<std::int32_t>(SchemaVersion()))
      .BindInt(":platform", static_cast<std::int32_t>(kPlatform));
  insert->Exec();
  insert->Finalize();
}

void TDatabaseControl::Recreate(Transaction& transaction) {
  AbandonTransaction(transaction);
  try {
    DetachConnection();
    mDatabase->Close();
    mOpen = false;
    mRegistry.Clear();
    for (IDatabaseComponent* component : mComponents)
      component->WillClose();
    UncondInfo() << "Database: Reopen file: '" << mDatabase->GetPath().string() << "'";
    mDatabase->DeleteDatabaseFiles();
    mDatabase->Open();
    AttachConnection();
    RegisterFunctions();
    BeginTransaction(transaction, true);
    Create(transaction);
  } catch (const TException&) {
    CloseAfterFailure(transaction);
    throw;
  }
}

void TDatabaseControl::CloseAfterFailure(Transaction& transaction) {
  if (mDatabase)
    AbandonTransaction(transaction);
  Close();
}

void TDatabaseControl::Close() {
  if (!mDatabase) {
    mOpen = false;
    return;
  }
  DetachConnection();
  mDatabase->Close();
  mDatabase.Reset();
  mOpen = false;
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
