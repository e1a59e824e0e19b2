// IDatabase: one SQLite connection of the older database layer (settings,
// SQL execution, prepared statements, backup, SQL functions, the schema
// read, corruption), its error model (database error codes and
// IDatabase::TDatabaseException) and the texts of NDatabaseTexts.
//
// Thread-safety: a connection and its statements are used by one thread at
// a time; nothing locks.
#pragma once

#include "Kestos/errors/TException.h"
#include "Kestos/object/TInterfaceRefPtr.h"
#include "Kestos/object/TRefPtr.h"
#include "Kestos/text/LocalizedText.h"
#include "quorvan/database/DbSchema.h"
#include "quorvan/database/TDbStatement.h"
#include "quorvan/filesystem/Path.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace NDatabaseTexts {
extern const TLocalizedText sErrorCantCreateIndex;
extern const TLocalizedText sErrorDatabaseError;
extern const TLocalizedText sErrorCorruptedDatabaseInfo;
extern const TLocalizedText sErrorDatabaseCorrupt;
// On-the-fly texts of the database control.
extern const TLocalizedText sNoDatabaseFileFound;
extern const TLocalizedText sDatabaseNotUsable;
} // namespace NDatabaseTexts

// The database error code of an SQLite result: 100 and 101 give 0, 23
// gives 3, 25 gives 21, 26 gives 23, codes 2 to 24 but 23 stay, any other 1.
std::uint32_t SDatabaseErrorCode(int sqliteResult);
// 11 (corrupt) or 23 (not a database).
bool SIsDatabaseCorruptionCode(std::uint32_t code);
// True for an IDatabase::TDatabaseException whose code says the file cannot
// be reached or written now (permission, busy, locked, no memory, read-only,
// I/O, full, cannot open), not that it is damaged: a reason to leave the
// file as it is, never to rebuild it.
bool SIsEnvironmentFailure(const TException& exception);

// A scalar SQL function's body: called with the context and the argument as
// a 64-bit integer; its result is the function's.
struct TSqlFunctionCallback {
  std::int32_t (*mFunction)(void* context, std::int64_t value) = nullptr;
  void* mContext = nullptr;
};

class IDatabase {
public:
  class TDatabaseException : public TException {
  public:
    // The text is NDatabaseTexts::sErrorDatabaseError with $1 = message.
    TDatabaseException(std::uint32_t code, const TString& message);
    std::uint32_t GetCode() const { return mCode; }
    bool IsCorruption() const { return SIsDatabaseCorruptionCode(mCode); }

  private:
    std::uint32_t mCode;
  };

  // Synchronous modes 0 OFF, 1 NORMAL, 2 FULL; journal modes 0 PERSIST,
  // 1 DELETE, 2 WAL, 3 OFF.
  virtual void SetSyncMode(std::uint32_t mode) = 0;
  virtual void SetJournalMode(std::uint32_t mode) = 0;
  virtual void SetAutoCheckpointDisabled(bool disabled) = 0;
  virtual bool IsInMemory() const = 0;
  virtual void SetInMemory() = 0;
  virtual quorvan::filesystem::path GetPath() const = 0;
  virtual void SetPath(const quorvan::filesystem::path& path) = 0;
  virtual bool IsReadOnly() const = 0;
  virtual void SetReadOnly(bool readOnly) = 0;
  // Uses a handle opened elsewhere, without owning it.
  virtual void AttachConnection(sqlite3* connection) = 0;
  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual sqlite3* GetConnection() const = 0;
  virtual void Backup(const quorvan::filesystem::path& destination, std::int32_t pagesPerStep) = 0;
  virtual void SetTraceSql(bool trace) = 0;
  virtual void SetBusyTimeout(std::int32_t milliseconds) = 0;
  // While set, every wait for a lock ends at \p deadline however many locks
  // the statements ask for (one bound for an open); reset, each lock waits
  // the busy time-out again.
  virtual void SetBusyDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) = 0;
  virtual void DeleteDatabaseFiles() = 0;
  virtual const char* GetErrorMessage() = 0;
  virtual std::uint32_t GetErrorCode() = 0;
  // \p callback is the function's user data and must outlive the
  // connection.
  virtual void CreateFunction(const TString& name, TSqlFunctionCallback* callback) = 0;
  virtual void RegisterFtsTokenizer(const TString& name, const void* module) = 0;
  virtual void RegisterLibrarySqlFunctions() = 0;
  virtual void Exec(const char* sql) = 0;
  virtual void ExecText(const TString& sql) = 0;
  // Empty on failure, after an error line.
  virtual TRefPtr<TDbStatement> Prepare(const char* sql) = 0;
  virtual TRefPtr<TDbStatement> PrepareText(const TString& sql) = 0;
  virtual void UnlinkStatement(TDbStatement* statement) = 0;
  virtual std::int64_t LastInsertRowId() = 0;
  virtual int Changes() = 0;
  virtual TRefPtr<NDbSchema::TSchema> ReadSchema() = 0;
  virtual void MarkCorrupted() = 0;
  virtual bool IsCorrupted() const = 0;

  virtual ~IDatabase() = default;
};

// A new connection over a new adapter.
TInterfaceRefPtr<IDatabase> SCreateDatabase();

// "'<file>'" as the connection opens it, escaped, or "the in-memory
// database": the connection's file as failure texts name it, open or not.
std::string SShownDatabaseName(const IDatabase& database);
