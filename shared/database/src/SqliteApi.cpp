//===- SqliteApi.cpp - SQLite entry table -----------------------*- C++ -*-===//

#include "quorvan/database/SqliteApi.h"

namespace quorvan::database {

// Each slot names the C function with "::": inside the class the plain name
// is the slot itself.

int SqliteApi::sqlite3_open_v2(const char* filename, sqlite3** ppDb, int flags, const char* zVfs) {
  // Each slot forwards unchanged. Here, SQLite may set *ppDb even on failure, and such a
  // connection still needs closing.
  return ::sqlite3_open_v2(filename, ppDb, flags, zVfs);
}

int SqliteApi::sqlite3_close_v2(sqlite3* db) {
  // The v2 close defers freeing while statements remain unfinalized, leaving the connection as a
  // zombie until they are.
  return ::sqlite3_close_v2(db);
}

const char* SqliteApi::sqlite3_errmsg(sqlite3* db) {
  // The text belongs to SQLite and is overwritten by the connection's next call.
  return ::sqlite3_errmsg(db);
}

int SqliteApi::sqlite3_trace_v2(sqlite3* db, unsigned mask,
                                int (*callback)(unsigned, void*, void*, void*), void* context) {
  // mask selects the traced events; SQLite passes context back to the callback as its second
  // argument.
  return ::sqlite3_trace_v2(db, mask, callback, context);
}

int SqliteApi::sqlite3_prepare_v2(sqlite3* db, const char* zSql, int nByte, sqlite3_stmt** ppStmt,
                                  const char** pzTail) {
  // A negative nByte reads up to the NUL; pzTail receives the text after the first statement.
  return ::sqlite3_prepare_v2(db, zSql, nByte, ppStmt, pzTail);
}

sqlite3_int64 SqliteApi::sqlite3_last_insert_rowid(sqlite3* db) {
  return ::sqlite3_last_insert_rowid(db);
}

int SqliteApi::sqlite3_exec(sqlite3* db, const char* sql,
                            int (*callback)(void*, int, char**, char**), void* context,
                            char** errmsg) {
  // An errmsg that SQLite sets must be released through sqlite3_free.
  return ::sqlite3_exec(db, sql, callback, context, errmsg);
}

int SqliteApi::sqlite3_step(sqlite3_stmt* stmt) {
  return ::sqlite3_step(stmt);
}

int SqliteApi::sqlite3_reset(sqlite3_stmt* stmt) {
  // Rewinds the statement but keeps its bindings.
  return ::sqlite3_reset(stmt);
}

int SqliteApi::sqlite3_finalize(sqlite3_stmt* stmt) {
  // Finalizing a null statement is a no-op in SQLite.
  return ::sqlite3_finalize(stmt);
}

int SqliteApi::sqlite3_column_count(sqlite3_stmt* stmt) {
  return ::sqlite3_column_count(stmt);
}

int SqliteApi::sqlite3_column_int(sqlite3_stmt* stmt, int iCol) {
  return ::sqlite3_column_int(stmt, iCol);
}

sqlite3_int64 SqliteApi::sqlite3_column_int64(sqlite3_stmt* stmt, int iCol) {
  return ::sqlite3_column_int64(stmt, iCol);
}

double SqliteApi::sqlite3_column_double(sqlite3_stmt* stmt, int iCol) {
  return ::sqlite3_column_double(stmt, iCol);
}

const unsigned char* SqliteApi::sqlite3_column_text(sqlite3_stmt* stmt, int iCol) {
  // The pointer stays valid only until the next step, reset, finalize or type conversion of this
  // column.
  return ::sqlite3_column_text(stmt, iCol);
}

int SqliteApi::sqlite3_column_bytes(sqlite3_stmt* stmt, int iCol) {
  // Counts the bytes of the text or blob, without a terminating NUL.
  return ::sqlite3_column_bytes(stmt, iCol);
}

const void* SqliteApi::sqlite3_column_blob(sqlite3_stmt* stmt, int iCol) {
  return ::sqlite3_column_blob(stmt, iCol);
}

int SqliteApi::sqlite3_bind_parameter_index(sqlite3_stmt* stmt, const char* zName) {
  // Returns 0 when no parameter has this name.
  return ::sqlite3_bind_parameter_index(stmt, zName);
}

int SqliteApi::sqlite3_bind_null(sqlite3_stmt* stmt, int index) {
  return ::sqlite3_bind_null(stmt, index);
}

int SqliteApi::sqlite3_bind_int(sqlite3_stmt* stmt, int index, int value) {
  return ::sqlite3_bind_int(stmt, index, value);
}

int SqliteApi::sqlite3_bind_double(sqlite3_stmt* stmt, int index, double value) {
  return ::sqlite3_bind_double(stmt, index, value);
}

int SqliteApi::sqlite3_bind_int64(sqlite3_stmt* stmt, int index, sqlite3_int64 value) {
  return ::sqlite3_bind_int64(stmt, index, value);
}

int SqliteApi::sqlite3_bind_text(sqlite3_stmt* stmt, int index, const char* text, int nBytes,
                                 void (*destructor)(void*)) {
  // The destructor argument tells SQLite to copy the text (SQLITE_TRANSIENT) or to keep the
  // caller's pointer.
  return ::sqlite3_bind_text(stmt, index, text, nBytes, destructor);
}

int SqliteApi::sqlite3_bind_text16(sqlite3_stmt* stmt, int index, const void* text, int nBytes,
                                   void (*destructor)(void*)) {
  // nBytes counts bytes, not UTF-16 units.
  return ::sqlite3_bind_text16(stmt, index, text, nBytes, destructor);
}

int SqliteApi::sqlite3_bind_blob(sqlite3_stmt* stmt, int index, const void* data, int nBytes,
                                 void (*destructor)(void*)) {
  return ::sqlite3_bind_blob(stmt, index, data, nBytes, destructor);
}

int SqliteApi::sqlite3_extended_result_codes(sqlite3* db, int onoff) {
  // A nonzero onoff makes results carry extended codes above their low byte.
  return ::sqlite3_extended_result_codes(db, onoff);
}

void SqliteApi::sqlite3_free(void* memory) {
  ::sqlite3_free(memory);
}

const char* SqliteApi::sqlite3_sql(sqlite3_stmt* stmt) {
  // The text the statement was prepared from, owned by the statement.
  return ::sqlite3_sql(stmt);
}

char* SqliteApi::sqlite3_expanded_sql(sqlite3_stmt* stmt) {
  // The caller frees this text with sqlite3_free; it can be null.
  return ::sqlite3_expanded_sql(stmt);
}

// Makes statements running on db stop with SQLITE_INTERRUPT.
void SqliteApi::sqlite3_interrupt(sqlite3* db) {
  ::sqlite3_interrupt(db);
}

#if QUORVAN_SQLITE_HAS_IS_INTERRUPTED
// Built only when QUORVAN_SQLITE_HAS_IS_INTERRUPTED is set.
int SqliteApi::sqlite3_is_interrupted(sqlite3* db) {
  return ::sqlite3_is_interrupted(db);
}
#endif

std::shared_ptr<ISqliteApi> defaultSqliteApi() {
  // One instance for the process, built on the first call; C++ runs that construction once, even
  // under concurrent first calls.
  static const std::shared_ptr<ISqliteApi> api = std::make_shared<SqliteApi>();
  return api;
}

} // namespace quorvan::database
