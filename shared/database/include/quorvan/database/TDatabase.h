// TDatabase: the SQLite connection of the older database layer behind
// IDatabase. It opens, owns (or borrows) and closes one sqlite3 handle,
// applies the connection settings, keeps the list of the statements it
// prepared and marks itself corrupted when SQLite reports a damaged file.
//
// Thread-safety: one thread at a time; the name counter is a plain integer,
// connections are made on one thread.
#pragma once

#include "Kestos/object/TForgetable.h"
#include "Kestos/object/TInterfaceRefPtr.h"
#include "Kestos/object/TRefPtr.h"
#include "Kestos/object/UList.h"
#include "quorvan/database/BusyTimeout.h"
#include "quorvan/database/IDatabase.h"
#include "quorvan/database/TSqliteApi.h"

#include <chrono>
#include <optional>
#include <string>

class TDatabase : public TForgetable, public IDatabase {
public:
  explicit TDatabase(TInterfaceRefPtr<ISqliteApi> api);
  ~TDatabase() override;

  // Auto-checkpointing runs a passive checkpoint (readers go on) once the
  // WAL holds this many pages: 4 MiB at the library's 4 KiB pages, SQLite's
  // own default. Checkpoints stay rare beside a scan's many small
  // transactions, and the WAL stays a few megabytes beside any database.
  static constexpr int kWalAutoCheckpointPages = 1000;

  static TInterfaceRefPtr<IDatabase> SCreate(TInterfaceRefPtr<ISqliteApi> api);
  static TRefPtr<TDatabase> SCreateConnection(TInterfaceRefPtr<ISqliteApi> api);

  void SetSyncMode(std::uint32_t mode) override;
  void SetJournalMode(std::uint32_t mode) override;
  void SetAutoCheckpointDisabled(bool disabled) override;
  bool IsInMemory() const override { return mInMemory; }
  void SetInMemory() override;
  quorvan::filesystem::path GetPath() const override { return mPath; }
  void SetPath(const quorvan::filesystem::path& path) override;
  bool IsReadOnly() const override { return mReadOnly; }
  void SetReadOnly(bool readOnly) override { mReadOnly = readOnly; }
  void AttachConnection(sqlite3* connection) override;
  void Open() override;
  void Close() override;
  bool IsOpen() const override { return mConnection != nullptr; }
  sqlite3* GetConnection() const override { return mConnection; }
  void Backup(const quorvan::filesystem::path& destination, std::int32_t pagesPerStep) override;
  void SetTraceSql(bool trace) override { mTraceSql = trace; }
  void SetBusyTimeout(std::int32_t milliseconds) override;
  void SetBusyDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) override;
  void DeleteDatabaseFiles() override;
  const char* GetErrorMessage() override;
  std::uint32_t GetErrorCode() override;
  void CreateFunction(const TString& name, TSqlFunctionCallback* callback) override;
  void RegisterFtsTokenizer(const TString& name, const void* module) override;
  void RegisterLibrarySqlFunctions() override;
  void Exec(const char* sql) override;
  void ExecText(const TString& sql) override;
  TRefPtr<TDbStatement> Prepare(const char* sql) override;
  TRefPtr<TDbStatement> PrepareText(const TString& sql) override;
  void UnlinkStatement(TDbStatement* statement) override;
  std::int64_t LastInsertRowId() override;
  int Changes() override;
  TRefPtr<NDbSchema::TSchema> ReadSchema() override;
  void MarkCorrupted() override;
  bool IsCorrupted() const override { return mCorrupted; }

  const TString& GetName() const { return mName; }
  std::uint32_t GetStatementCount() const { return mStatements.GetCount(); }

private:
  void ApplySettings();
  // SQLite's busy handler by the deadline when one is set, else by the
  // busy time-out.
  void ApplyBusyWait();
  // How long a retry loop starting now may wait for a lock.
  std::int32_t LockBoundMs() const;
  void ApplySyncMode();
  void ApplyJournalMode();
  void PrepareTransactionStatements();
  void FinalizeStatements();
  void CloseHandle();
  // ":memory:" or the path as UTF-8: what SQLite opens.
  std::string FileName() const;
  // FileName for a text, escaped.
  std::string ShownFile() const;
  // Throws that \p what on this database failed as it is not open: SQLite
  // would read a connection that is gone.
  void ThrowIfClosed(const std::string& what) const;
  // Empties the WAL of a writable connection before it closes.
  void TruncateWal();
  [[noreturn]] void FailOpen(int result);
  // Runs every statement of \p sql; throws the first failure.
  void ExecAll(const char* sql);
  // Exec once the connection is found corrupted: runs the text's
  // transaction control, skips its reads and throws at its first write or
  // commit.
  void ExecOnCorrupted(const char* sql);
  // Runs one statement of transaction control on the connection found
  // corrupted; \p began tells whether the text began the open transaction.
  void ExecTransactionControlOnCorrupted(const std::string& sql, bool& began);
  // Rolls back the open transaction when \p began.
  void RollbackIf(bool began);
  // Throws the failure of \p sql, which SQLite answered with \p result
  // after \p waitedMs of waiting for a lock (-1: none).
  [[noreturn]] void ThrowExecFailure(const char* sql, int result, std::int64_t waitedMs = -1);
  void RunBackup(const quorvan::filesystem::path& destination, std::int32_t pagesPerStep);
  static int TraceStatement(unsigned event, void* context, void* statement, void* extra);

  quorvan::filesystem::path mPath;
  bool mInMemory = false;
  bool mReadOnly = false;
  bool mOwnsConnection = true;
  sqlite3* mConnection = nullptr;
  TList<TDbStatement> mStatements;
  TRefPtr<TDbStatement> mBeginExclusive;
  TRefPtr<TDbStatement> mBegin;
  TRefPtr<TDbStatement> mCommit;
  TRefPtr<TDbStatement> mRollback;
  std::uint32_t mSyncMode = 2;
  std::uint32_t mJournalMode = 0;
  bool mAutoCheckpointEnabled = true;
  bool mTraceSql = false;
  TString mName;
  std::int32_t mBusyTimeout = quorvan::database::kDefaultBusyTimeoutMs;
  // SQLite's busy handler reads it where it stands.
  std::optional<std::chrono::steady_clock::time_point> mBusyDeadline;
  bool mCorrupted = false;
  TInterfaceRefPtr<ISqliteApi> mApi;
};
