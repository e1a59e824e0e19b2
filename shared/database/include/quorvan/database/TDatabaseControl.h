// TDatabaseControl: owns one database file for a database owner. It opens
// the connection, decides from the version table whether the file is used
// as it is, upgraded, or kept aside and built again, creates new databases,
// prepares the owner's named statements and calls its components at fixed
// points. The owner comes in through the virtual hooks; every transaction
// runs on the owner's handle of the newer layer (BeginTransaction).
//
// A file is only ever rebuilt after it was moved aside beside itself
// (DatabaseFiles.h); a file that cannot be written now, or that a newer
// program wrote, fails the open and stays as it is. While its connection is
// open, the control holds the file's DatabaseFileLock shared; a writable
// open gives up and rebuilds the file only under it exclusive, so never
// while another connection has the file open; it builds a new file beside
// other connections. A read-only open writes nothing, and finds no library
// in a file that holds no schema yet. One open waits for locks at most the
// busy bound in all.
//
// Thread-safety: one thread (the main thread). SIsSqlLoggingEnabled reads
// its option once, with thread-safe initialisation.
#pragma once

#include "Kestos/object/TForgetable.h"
#include "Kestos/object/TInterfaceRefPtr.h"
#include "Kestos/text/TString.h"
#include "quorvan/database/BusyTimeout.h"
#include "quorvan/database/DatabaseFiles.h"
#include "quorvan/database/IDatabase.h"
#include "quorvan/database/TDbStatementRegistry.h"
#include "quorvan/database/Transaction.h"
#include "quorvan/filesystem/Path.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

class IDatabaseComponent {
public:
  virtual ~IDatabaseComponent() = default;
  virtual void DidOpenReadOnly() = 0;
  virtual void DidOpenWritable() = 0;
  virtual void RegisterStatements() = 0;
  virtual void DidCreate() = 0;
  virtual void WillClose() = 0;
};

// Migrates the open database inside the running transaction from the stored
// to the schema version and records it; false when it cannot. Empty where no
// existing file can be met; an empty callback cannot upgrade.
struct TUpgradeCallback {
  using TFunction = bool (*)(void* context, std::uint32_t storedVersion,
                             std::uint32_t schemaVersion);
  TFunction mFunction = nullptr;
  void* mContext = nullptr;
};

enum class TVersionState : std::int32_t {
  Usable = 0,
  Older = 1,
  Newer = 2,
  OtherPlatform = 3,
  MissingVersion = 4,
};

class TDatabaseControl : public TForgetable {
public:
  explicit TDatabaseControl(bool writable);
  ~TDatabaseControl() override;

  void Forget() override;
  // Called by the upgrade callback when a migration step fails.
  virtual bool HandleUpgradeFailure(std::uint32_t storedVersion, std::uint32_t schemaVersion);
  virtual std::uint32_t SchemaVersion() const = 0;
  virtual void ConfigureConnection() {}
  virtual void RegisterFunctions() {}
  virtual void CreateSchema() {}
  virtual void CreateTemporaryObjects() {}
  virtual void RegisterStatements() {}
  virtual void DidOpenReadOnly() {}
  virtual void DidOpenWritable() {}
  virtual void DidCreate() {}
  virtual void AttachConnection() {}
  virtual void DetachConnection() {}
  virtual void DidOpen() {}
  // Throws TException when the transaction cannot begin.
  virtual void BeginTransaction(quorvan::database::Transaction& transaction, bool exclusive) = 0;

  // Opens, checks, creates, upgrades or recreates; makes a writable file's
  // folder; leaves the open flag to the caller. Throws TException (or
  // IDatabase::TDatabaseException); the control is closed after a failure.
  void Open(const quorvan::filesystem::path& path, TUpgradeCallback callback);
  void OpenAndFlag(const quorvan::filesystem::path& path, TUpgradeCallback callback);
  void OpenInMemory();
  // Closes the connection and calls every component's WillClose.
  void Close();
  bool IsOpen() const { return mOpen; }
  bool IsWritable() const { return mWritable; }
  IDatabase* GetDatabase() const { return mDatabase.Get(); }
  void MarkDatabaseCorrupted();
  void BeginExclusiveTransaction(quorvan::database::Transaction& transaction);
  void AddComponent(IDatabaseComponent* component) { mComponents.push_back(component); }
  TDbStatement* FindStatement(const char* sql) const { return mRegistry.Find(sql); }
  TDbStatementRegistry& GetStatementRegistry() { return mRegistry; }
  std::vector<IDatabaseComponent*>& GetComponents() { return mComponents; }
  void SetSqlTrace(bool trace) { mSqlTrace = trace; }
  void SetBusyTimeout(std::uint32_t milliseconds) { mBusyTimeout = milliseconds; }

  TVersionState ReadVersionState(std::uint32_t expectedVersion, std::uint32_t expectedPlatform,
                                 std::uint32_t& storedVersion, std::uint32_t& storedPlatform);
  void WriteVersion(std::uint32_t version);
  // Steps 3 to 6 of Open: a new connection, configured, not opened.
  void CreateConnection(const quorvan::filesystem::path& path);

  // The single steps of opening, each with the components' matching calls.
  void CreatePageSizeAndSchema();
  void RegisterAllStatements();
  void NotifyCreated();
  void NotifyOpened();
  void CreateWithoutVersionTable();
  // Runs the SQL of every table, then of every index, skipping empty texts.
  void ExecSchema(const NDbSchema::TSchema& schema);

  // "_LogFileDatabaseSQL": absent false; an empty category or value true;
  // else true when one of its ","-separated values is the category.
  static bool SIsSqlLoggingEnabled(const TString& category);
  // The same rule for a given option value (null: the option is absent).
  static bool SIsSqlLoggingEnabledFor(const char* optionValue, const TString& category);

private:
  void Connect();
  void Disconnect();
  // Judges the file as it stands, before any setting of the connection
  // writes to it: refuses a file of a newer version, and a read-only open of
  // any file it cannot use; the reason to give up a file of another platform
  // or without a valid version; null when the connection judges it.
  // A read-only open of a file without any schema finds no library.
  const char* JudgeAsItStands(const quorvan::filesystem::path& file);
  // Takes the shared lock that every open holds. A read-only open of a
  // library that is not there throws "No Database file found" and makes no
  // lock file.
  void LockShared(const quorvan::filesystem::path& file);
  // Opens the file; a writable control sets a file it gives up aside and
  // builds a new one in its place.
  void OpenOrRebuild(const quorvan::filesystem::path& file, TUpgradeCallback callback);
  // What is left of the open's one bound on its waits for locks.
  std::int32_t RemainingBoundMs() const;
  bool HoldsLock(quorvan::database::LockMode mode) const;
  // Takes the file's lock in \p mode within what is left of the bound;
  // throws when it waited past it, or when an exclusive lock cannot be had,
  // saying why the file needs it (\p need: "must be rebuilt").
  // False when the file no longer is \p judged (exclusive only), or when a
  // shared lock cannot be had (a lock file \p missing says not to make
  // among them), which leaves the file usable, unlocked.
  bool
  LockFile(const quorvan::filesystem::path& file, quorvan::database::LockMode mode,
           const std::optional<quorvan::database::FileIdentity>& judged = std::nullopt,
           quorvan::database::LockFileMissing missing = quorvan::database::LockFileMissing::create,
           std::string_view need = "must be rebuilt");
  // Opens the connection and runs the opening transaction; the reason to
  // give the file up, or null when it is open.
  const char* ConnectAndCheck(TUpgradeCallback callback);
  // Whether the file holds any schema object; a new file holds none.
  bool HoldsSchema();
  const char* RunOpeningTransaction(TUpgradeCallback callback);
  const char* CheckAndUpgrade(TUpgradeCallback callback);
  // Prepares a usable file or upgrades an older one; false when it should be
  // rebuilt, and throws what must leave the file as it is.
  bool PrepareOrUpgrade(std::uint32_t stored, TUpgradeCallback callback, bool upgrade);
  void Upgrade(std::uint32_t storedVersion, TUpgradeCallback callback);
  void Create(quorvan::database::Transaction& transaction);
  void CreateVersionTable(quorvan::database::Transaction& transaction);
  void PrepareOpenedDatabase();
  // Keeps aside a "-wal" or "-journal" whose file is missing, before a new
  // file is made there, holding the lock exclusive; false when another
  // opener made the file meanwhile; throws when they stay.
  bool KeepOrphanedCompanions(const quorvan::filesystem::path& file);
  // Moves the database files aside if the path still names \p judged;
  // false when it names another file now; throws when they stay.
  bool SetFilesAside(const quorvan::filesystem::path& file, const char* reason,
                     const std::optional<quorvan::database::FileIdentity>& judged);
  void CloseAfterFailure(quorvan::database::Transaction& transaction);
  // Closes the connection and tells the components; keeps the object.
  void CloseConnection();
  bool HasValidVersionTable();
  void ExecAndFinalize(const char* sql);

  TInterfaceRefPtr<IDatabase> mDatabase;
  bool mOpen = false;
  bool mWritable;
  bool mSqlTrace = false;
  std::uint32_t mBusyTimeout = quorvan::database::kDefaultBusyTimeoutMs;
  // When the running open began: all its waits share one bound. A
  // connection made outside an open waits the whole bound.
  std::optional<std::chrono::steady_clock::time_point> mOpenStart;
  // Held shared while the connection is open, exclusive while the file is
  // given up and rebuilt.
  quorvan::database::DatabaseFileLock mFileLock;
  TDbStatementRegistry mRegistry;
  std::vector<IDatabaseComponent*> mComponents;
};
