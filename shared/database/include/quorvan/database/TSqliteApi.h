// ISqliteApi: the SQLite entry points of the connection layer (TDatabase and
// its statements), one operation per C function, forwarded unchanged by
// TSqliteApi. Each connection makes its own adapter and hands a counted
// reference to every statement it prepares.
//
// Thread-safety: the adapter keeps no state; SQLite's rules for connections
// and statements apply. Its count is plain: one thread at a time.
#pragma once

#include "Kestos/object/TForgetable.h"
#include "Kestos/object/TInterfaceRefPtr.h"

#include <sqlite3.h>

// Each call takes the raw sqlite3 or sqlite3_stmt handle, so a caller can put another
// implementation behind this interface. Results are SQLite's own codes (SQLITE_OK, SQLITE_ROW,
// SQLITE_DONE and so on), left for the caller to check.
class ISqliteApi {
public:
  using TTraceV2Callback = int (*)(unsigned event, void* context, void* p, void* x);
  using TTraceCallback = void (*)(void* context, const char* sql);
  using TProfileCallback = void (*)(void* context, const char* sql, sqlite3_uint64 nanoseconds);
  using TCompare = int (*)(void* context, int size1, const void* text1, int size2,
                           const void* text2);
  using TExecCallback = int (*)(void* context, int columns, char** values, char** names);
  using TDestructor = void (*)(void*);

  virtual ~ISqliteApi() = default;

  // The returned backup object copies source into destination through BackupStep until that
  // returns SQLITE_DONE. A negative page count copies everything left in one step.
  virtual sqlite3_backup* BackupInit(sqlite3* destination, const char* destinationName,
                                     sqlite3* source, const char* sourceName) = 0;
  // Releases the backup object and returns the first error any of its steps met.
  virtual int BackupFinish(sqlite3_backup* backup) = 0;
  virtual int BackupStep(sqlite3_backup* backup, int pages) = 0;
  // With statements of the connection still unfinalised, SQLite answers SQLITE_BUSY and leaves the
  // connection open, so a connection's statements are finalised before it closes.
  virtual int Close(sqlite3* db) = 0;
  virtual const char* LibVersion() = 0;
  // A null vfs uses SQLite's default VFS. On failure *db may still hold a handle that must be
  // closed.
  virtual int OpenV2(const char* fileName, sqlite3** db, int flags, const char* vfs) = 0;
  virtual const char* ErrMsg(sqlite3* db) = 0;
  virtual int ErrCode(sqlite3* db) = 0;
  // Installs SQLite's own busy handler, replacing any handler set before; zero or a negative
  // time-out turns waiting off.
  virtual int BusyTimeout(sqlite3* db, int milliseconds) = 0;
  virtual void* Trace(sqlite3* db, TTraceCallback callback, void* context) = 0;
  virtual void* Profile(sqlite3* db, TProfileCallback callback, void* context) = 0;
  // TDatabase::TraceStatement has this callback's shape. The mask picks the SQLITE_TRACE_* events
  // that reach it.
  virtual int TraceV2(sqlite3* db, unsigned mask, TTraceV2Callback callback, void* context) = 0;
  // Compare gets byte counts with texts that need not end in NUL, and returns negative, zero or
  // positive as text1 sorts before, equal to or after text2.
  virtual int CreateCollation(sqlite3* db, const char* name, int encoding, void* context,
                              TCompare compare) = 0;
  // A negative byte count reads up to the NUL. Tail then points past the first statement, so a
  // multi-statement text is prepared one statement at a time.
  virtual int PrepareV2(sqlite3* db, const char* sql, int bytes, sqlite3_stmt** stmt,
                        const char** tail) = 0;
  virtual sqlite3_int64 LastInsertRowId(sqlite3* db) = 0;
  virtual int Changes(sqlite3* db) = 0;
  // A message set in errorMessage is allocated by SQLite and freed with sqlite3_free. A callback
  // returning non-zero stops the run with SQLITE_ABORT.
  virtual int Exec(sqlite3* db, const char* sql, TExecCallback callback, void* context,
                   char** errorMessage) = 0;
  // Frames are WAL pages, as in TDatabase::kWalAutoCheckpointPages; zero or less turns
  // auto-checkpointing off.
  virtual int WalAutoCheckpoint(sqlite3* db, int frames) = 0;
  // A null column only checks that the table exists. The strings written belong to SQLite.
  virtual int TableColumnMetadata(sqlite3* db, const char* schema, const char* table,
                                  const char* column, const char** declaredType,
                                  const char** collation, int* notNull, int* primaryKey,
                                  int* autoIncrement) = 0;
  // SQLITE_ROW while a row is ready, SQLITE_DONE at the end.
  virtual int Step(sqlite3_stmt* stmt) = 0;
  // Keeps the bound values; only new binds replace them.
  virtual int Reset(sqlite3_stmt* stmt) = 0;
  virtual int Finalize(sqlite3_stmt* stmt) = 0;
  virtual int ColumnCount(sqlite3_stmt* stmt) = 0;
  // Columns count from 0, while parameter indexes count from 1.
  virtual int ColumnInt(sqlite3_stmt* stmt, int column) = 0;
  virtual sqlite3_int64 ColumnInt64(sqlite3_stmt* stmt, int column) = 0;
  virtual double ColumnDouble(sqlite3_stmt* stmt, int column) = 0;
  // Null for SQL NULL. The pointer lasts until the next step, reset or type conversion of that
  // column.
  virtual const unsigned char* ColumnText(sqlite3_stmt* stmt, int column) = 0;
  // Call after ColumnText: it gives that text's length in bytes, not counting its NUL.
  virtual int ColumnBytes(sqlite3_stmt* stmt, int column) = 0;
  virtual const void* ColumnBlob(sqlite3_stmt* stmt, int column) = 0;
  // 0 when the statement has no parameter of that full name, ":name" included.
  virtual int BindParameterIndex(sqlite3_stmt* stmt, const char* name) = 0;
  virtual int BindInt(sqlite3_stmt* stmt, int index, int value) = 0;
  virtual int BindDouble(sqlite3_stmt* stmt, int index, double value) = 0;
  virtual int BindInt64(sqlite3_stmt* stmt, int index, sqlite3_int64 value) = 0;
  // SQLITE_TRANSIENT as the destructor makes SQLite copy the bytes before the call returns.
  // SQLITE_STATIC makes it read them in place until they are rebound or the statement is
  // finalised.
  virtual int BindText(sqlite3_stmt* stmt, int index, const char* text, int bytes,
                       TDestructor destructor) = 0;
  virtual int BindBlob(sqlite3_stmt* stmt, int index, const void* data, int bytes,
                       TDestructor destructor) = 0;
};

// Holds a reference count through TForgetable; SCreate hands out an adapter already held by its
// first reference.
class TSqliteApi : public TForgetable, public ISqliteApi {
public:
  // A new adapter held by its first reference.
  static TInterfaceRefPtr<ISqliteApi> SCreate();

  sqlite3_backup* BackupInit(sqlite3* destination, const char* destinationName, sqlite3* source,
                             const char* sourceName) override;
  int BackupFinish(sqlite3_backup* backup) override;
  int BackupStep(sqlite3_backup* backup, int pages) override;
  int Close(sqlite3* db) override;
  const char* LibVersion() override;
  int OpenV2(const char* fileName, sqlite3** db, int flags, const char* vfs) override;
  const char* ErrMsg(sqlite3* db) override;
  int ErrCode(sqlite3* db) override;
  int BusyTimeout(sqlite3* db, int milliseconds) override;
  void* Trace(sqlite3* db, TTraceCallback callback, void* context) override;
  void* Profile(sqlite3* db, TProfileCallback callback, void* context) override;
  int TraceV2(sqlite3* db, unsigned mask, TTraceV2Callback callback, void* context) override;
  int CreateCollation(sqlite3* db, const char* name, int encoding, void* context,
                      TCompare compare) override;
  int PrepareV2(sqlite3* db, const char* sql, int bytes, sqlite3_stmt** stmt,
                const char** tail) override;
  sqlite3_int64 LastInsertRowId(sqlite3* db) override;
  int Changes(sqlite3* db) override;
  int Exec(sqlite3* db, const char* sql, TExecCallback callback, void* context,
           char** errorMessage) override;
  int WalAutoCheckpoint(sqlite3* db, int frames) override;
  int TableColumnMetadata(sqlite3* db, const char* schema, const char* table, const char* column,
                          const char** declaredType, const char** collation, int* notNull,
                          int* primaryKey, int* autoIncrement) override;
  int Step(sqlite3_stmt* stmt) override;
  int Reset(sqlite3_stmt* stmt) override;
  int Finalize(sqlite3_stmt* stmt) override;
  int ColumnCount(sqlite3_stmt* stmt) override;
  int ColumnInt(sqlite3_stmt* stmt, int column) override;
  sqlite3_int64 ColumnInt64(sqlite3_stmt* stmt, int column) override;
  double ColumnDouble(sqlite3_stmt* stmt, int column) override;
  const unsigned char* ColumnText(sqlite3_stmt* stmt, int column) override;
  int ColumnBytes(sqlite3_stmt* stmt, int column) override;
  const void* ColumnBlob(sqlite3_stmt* stmt, int column) override;
  int BindParameterIndex(sqlite3_stmt* stmt, const char* name) override;
  int BindInt(sqlite3_stmt* stmt, int index, int value) override;
  int BindDouble(sqlite3_stmt* stmt, int index, double value) override;
  int BindInt64(sqlite3_stmt* stmt, int index, sqlite3_int64 value) override;
  int BindText(sqlite3_stmt* stmt, int index, const char* text, int bytes,
               TDestructor destructor) override;
  int BindBlob(sqlite3_stmt* stmt, int index, const void* data, int bytes,
               TDestructor destructor) override;
};
