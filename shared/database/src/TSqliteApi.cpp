/*
 * Implements ISqliteApi by forwarding each method unchanged to the SQLite C function of the
 * matching name. No method adds checks, state or error translation, so return codes,
 * out-parameters and pointer ownership are exactly SQLite's. SCreate hands out a new instance
 * wrapped in a TInterfaceRefPtr<ISqliteApi>.
 */
#include "quorvan/database/TSqliteApi.h"

TInterfaceRefPtr<ISqliteApi> TSqliteApi::SCreate() {
  return TInterfaceRefPtr<ISqliteApi>(new TSqliteApi);
}

// sqlite3_backup_init returns null on failure and leaves the reason in the destination
// connection's error state, which ErrMsg and ErrCode read.
sqlite3_backup* TSqliteApi::BackupInit(sqlite3* destination, const char* destinationName,
                                       sqlite3* source, const char* sourceName) {
  return sqlite3_backup_init(destination, destinationName, source, sourceName);
}
int TSqliteApi::BackupFinish(sqlite3_backup* backup) {
  return sqlite3_backup_finish(backup);
}
// A negative page count copies all remaining pages in one step; the copy is complete when
// SQLITE_DONE comes back, and BackupFinish must still be called to release the backup object.
int TSqliteApi::BackupStep(sqlite3_backup* backup, int pages) {
  return sqlite3_backup_step(backup, pages);
}
// sqlite3_close returns SQLITE_BUSY and leaves the connection open while any prepared statement or
// backup on it is unfinished.
int TSqliteApi::Close(sqlite3* db) {
  return sqlite3_close(db);
}
const char* TSqliteApi::LibVersion() {
  return sqlite3_libversion();
}
int TSqliteApi::OpenV2(const char* fileName, sqlite3** db, int flags, const char* vfs) {
  return sqlite3_open_v2(fileName, db, flags, vfs);
}
// The text belongs to SQLite and stays valid only until the next call on the same connection, so
// copy it before issuing further calls.
const char* TSqliteApi::ErrMsg(sqlite3* db) {
  return sqlite3_errmsg(db);
}
int TSqliteApi::ErrCode(sqlite3* db) {
  return sqlite3_errcode(db);
}
int TSqliteApi::BusyTimeout(sqlite3* db, int milliseconds) {
  return sqlite3_busy_timeout(db, milliseconds);
}
// Both legacy hooks return the context pointer of the previously registered callback; TraceV2
// returns a result code instead.
void* TSqliteApi::Trace(sqlite3* db, TTraceCallback callback, void* context) {
  return sqlite3_trace(db, callback, context);
}
void* TSqliteApi::Profile(sqlite3* db, TProfileCallback callback, void* context) {
  return sqlite3_profile(db, callback, context);
}
int TSqliteApi::TraceV2(sqlite3* db, unsigned mask, TTraceV2Callback callback, void* context) {
  return sqlite3_trace_v2(db, mask, callback, context);
}
int TSqliteApi::CreateCollation(sqlite3* db, const char* name, int encoding, void* context,
                                TCompare compare) {
  return sqlite3_create_collation(db, name, encoding, context, compare);
}
// A negative byte count reads the SQL up to its terminating NUL; tail receives the first byte
// after the first statement, and stmt is null when the text holds no statement.
int TSqliteApi::PrepareV2(sqlite3* db, const char* sql, int bytes, sqlite3_stmt** stmt,
                          const char** tail) {
  return sqlite3_prepare_v2(db, sql, bytes, stmt, tail);
}
sqlite3_int64 TSqliteApi::LastInsertRowId(sqlite3* db) {
  return sqlite3_last_insert_rowid(db);
}
int TSqliteApi::Changes(sqlite3* db) {
  return sqlite3_changes(db);
}
// A non-null message returned through errorMessage is allocated by SQLite and has to be released
// with sqlite3_free.
int TSqliteApi::Exec(sqlite3* db, const char* sql, TExecCallback callback, void* context,
                     char** errorMessage) {
  return sqlite3_exec(db, sql, callback, context, errorMessage);
}
// A frame count of zero or below turns automatic checkpoints off.
int TSqliteApi::WalAutoCheckpoint(sqlite3* db, int frames) {
  return sqlite3_wal_autocheckpoint(db, frames);
}
int TSqliteApi::TableColumnMetadata(sqlite3* db, const char* schema, const char* table,
                                    const char* column, const char** declaredType,
                                    const char** collation, int* notNull, int* primaryKey,
                                    int* autoIncrement) {
  return sqlite3_table_column_metadata(db, schema, table, column, declaredType, collation, notNull,
                                       primaryKey, autoIncrement);
}
int TSqliteApi::Step(sqlite3_stmt* stmt) {
  return sqlite3_step(stmt);
}
int TSqliteApi::Reset(sqlite3_stmt* stmt) {
  return sqlite3_reset(stmt);
}
int TSqliteApi::Finalize(sqlite3_stmt* stmt) {
  return sqlite3_finalize(stmt);
}
int TSqliteApi::ColumnCount(sqlite3_stmt* stmt) {
  return sqlite3_column_count(stmt);
}
int TSqliteApi::ColumnInt(sqlite3_stmt* stmt, int column) {
  return sqlite3_column_int(stmt, column);
}
sqlite3_int64 TSqliteApi::ColumnInt64(sqlite3_stmt* stmt, int column) {
  return sqlite3_column_int64(stmt, column);
}
double TSqliteApi::ColumnDouble(sqlite3_stmt* stmt, int column) {
  return sqlite3_column_double(stmt, column);
}
// The returned pointer is invalidated by the next Step, Reset or Finalize, and by a later type
// conversion on that column; read ColumnBytes after ColumnText to get the length of that same
// text.
const unsigned char* TSqliteApi::ColumnText(sqlite3_stmt* stmt, int column) {
  return sqlite3_column_text(stmt, column);
}
int TSqliteApi::ColumnBytes(sqlite3_stmt* stmt, int column) {
  return sqlite3_column_bytes(stmt, column);
}
const void* TSqliteApi::ColumnBlob(sqlite3_stmt* stmt, int column) {
  return sqlite3_column_blob(stmt, column);
}
// Returns 0 when no parameter has that name; bind indexes start at 1, whereas column indexes start
// at 0.
int TSqliteApi::BindParameterIndex(sqlite3_stmt* stmt, const char* name) {
  return sqlite3_bind_parameter_index(stmt, name);
}
int TSqliteApi::BindInt(sqlite3_stmt* stmt, int index, int value) {
  return sqlite3_bind_int(stmt, index, value);
}
int TSqliteApi::BindDouble(sqlite3_stmt* stmt, int index, double value) {
  return sqlite3_bind_double(stmt, index, value);
}
int TSqliteApi::BindInt64(sqlite3_stmt* stmt, int index, sqlite3_int64 value) {
  return sqlite3_bind_int64(stmt, index, value);
}
// A negative byte count reads up to the NUL; the destructor argument tells SQLite whether to copy
// the data or to call the destructor when it is done with it.
int TSqliteApi::BindText(sqlite3_stmt* stmt, int index, const char* text, int bytes,
                         TDestructor destructor) {
  return sqlite3_bind_text(stmt, index, text, bytes, destructor);
}
int TSqliteApi::BindBlob(sqlite3_stmt* stmt, int index, const void* data, int bytes,
                         TDestructor destructor) {
  return sqlite3_bind_blob(stmt, index, data, bytes, destructor);
}
