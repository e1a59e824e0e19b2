//===- SqliteApi.h - SQLite entry table -------------------------*- C++ -*-===//
//
// The table of SQLite entry points the database handle calls, one virtual
// operation per C function with the same arguments and result, so that a
// test can stand in for SQLite. SqliteApi forwards each to the SQLite library
// the program links (the system's shared libsqlite3: one SQLite per process).
//
// Thread-safety: the table keeps no state; SQLite's own rules for connections
// and statements apply. defaultSqliteApi is safe to call from any thread.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_DATABASE_SQLITEAPI_H
#define QUORVAN_DATABASE_SQLITEAPI_H

#include <sqlite3.h>

#include <memory>

// sqlite3_is_interrupted came with SQLite 3.41; older libraries lack it.
#if SQLITE_VERSION_NUMBER >= 3041000
#define QUORVAN_SQLITE_HAS_IS_INTERRUPTED 1
#else
// With this 0, neither class declares sqlite3_is_interrupted, so any caller has to test the same
// macro; the test reads the sqlite3.h seen at compile time, not the library loaded at run time.
#define QUORVAN_SQLITE_HAS_IS_INTERRUPTED 0
#endif

namespace quorvan::database {

// Each member carries the C function's own name, so inside a member an unqualified call finds the
// member, not SQLite; forwarding code has to call the global one, as ::sqlite3_step.
class ISqliteApi {
public:
  // Lets an implementation be deleted through an ISqliteApi pointer.
  virtual ~ISqliteApi() = default;

  // A null zVfs picks SQLite's default VFS; SQLite may write a handle to *ppDb even when the open
  // fails, and that handle still needs closing.
  virtual int sqlite3_open_v2(const char* filename, sqlite3** ppDb, int flags,
                              const char* zVfs) = 0;
  // The _v2 close returns SQLITE_OK while statements stay unfinalised and closes the connection
  // once the last one is finalised.
  virtual int sqlite3_close_v2(sqlite3* db) = 0;
  virtual const char* sqlite3_errmsg(sqlite3* db) = 0;
  // mask selects SQLITE_TRACE_* events; a zero mask or null callback turns tracing off.
  virtual int sqlite3_trace_v2(sqlite3* db, unsigned mask,
                               int (*callback)(unsigned, void*, void*, void*), void* context) = 0;
  // nByte -1 reads zSql up to its terminator; *ppStmt is null for text holding no statement (only
  // white space or comments), and *pzTail points past the first statement.
  virtual int sqlite3_prepare_v2(sqlite3* db, const char* zSql, int nByte, sqlite3_stmt** ppStmt,
                                 const char** pzTail) = 0;
  virtual sqlite3_int64 sqlite3_last_insert_rowid(sqlite3* db) = 0;
  // An error text written to *errmsg is SQLite's memory and is released through this table's
  // sqlite3_free.
  virtual int sqlite3_exec(sqlite3* db, const char* sql,
                           int (*callback)(void*, int, char**, char**), void* context,
                           char** errmsg) = 0;
  // SQLITE_ROW (100) means a row is ready, SQLITE_DONE (101) the end; anything else is a failure.
  virtual int sqlite3_step(sqlite3_stmt* stmt) = 0;
  virtual int sqlite3_reset(sqlite3_stmt* stmt) = 0;
  virtual int sqlite3_finalize(sqlite3_stmt* stmt) = 0;
  virtual int sqlite3_column_count(sqlite3_stmt* stmt) = 0;
  virtual int sqlite3_column_int(sqlite3_stmt* stmt, int iCol) = 0;
  virtual sqlite3_int64 sqlite3_column_int64(sqlite3_stmt* stmt, int iCol) = 0;
  virtual double sqlite3_column_double(sqlite3_stmt* stmt, int iCol) = 0;
  virtual const unsigned char* sqlite3_column_text(sqlite3_stmt* stmt, int iCol) = 0;
  // Taken after sqlite3_column_text it gives that text's length in bytes, without the terminator.
  virtual int sqlite3_column_bytes(sqlite3_stmt* stmt, int iCol) = 0;
  virtual const void* sqlite3_column_blob(sqlite3_stmt* stmt, int iCol) = 0;
  // The name includes its prefix character, as ":fileid"; 0 means no such parameter, and parameter
  // indices start at 1.
  virtual int sqlite3_bind_parameter_index(sqlite3_stmt* stmt, const char* zName) = 0;
  virtual int sqlite3_bind_null(sqlite3_stmt* stmt, int index) = 0;
  virtual int sqlite3_bind_int(sqlite3_stmt* stmt, int index, int value) = 0;
  virtual int sqlite3_bind_double(sqlite3_stmt* stmt, int index, double value) = 0;
  virtual int sqlite3_bind_int64(sqlite3_stmt* stmt, int index, sqlite3_int64 value) = 0;
  // A negative nBytes reads up to the terminator; SQLITE_TRANSIENT as destructor makes SQLite copy
  // the text before returning.
  virtual int sqlite3_bind_text(sqlite3_stmt* stmt, int index, const char* text, int nBytes,
                                void (*destructor)(void*)) = 0;
  // nBytes counts bytes, not UTF-16 code units: 3 characters are 6 bytes.
  virtual int sqlite3_bind_text16(sqlite3_stmt* stmt, int index, const void* text, int nBytes,
                                  void (*destructor)(void*)) = 0;
  virtual int sqlite3_bind_blob(sqlite3_stmt* stmt, int index, const void* data, int nBytes,
                                void (*destructor)(void*)) = 0;
  // With onoff nonzero, results carry extended codes; the primary code is result & 0xff.
  virtual int sqlite3_extended_result_codes(sqlite3* db, int onoff) = 0;
  virtual void sqlite3_free(void* memory) = 0;
  virtual const char* sqlite3_sql(sqlite3_stmt* stmt) = 0;
  // The returned text is SQLite's memory, released through sqlite3_free; it is null when SQLite
  // cannot allocate it.
  virtual char* sqlite3_expanded_sql(sqlite3_stmt* stmt) = 0;
  // May be called from another thread to end the connection's running statements with
  // SQLITE_INTERRUPT.
  virtual void sqlite3_interrupt(sqlite3* db) = 0;
#if QUORVAN_SQLITE_HAS_IS_INTERRUPTED
  virtual int sqlite3_is_interrupted(sqlite3* db) = 0;
#endif
};

// final: a test stands in by deriving from ISqliteApi, not from this class.
class SqliteApi final : public ISqliteApi {
public:
  int sqlite3_open_v2(const char* filename, sqlite3** ppDb, int flags, const char* zVfs) override;
  int sqlite3_close_v2(sqlite3* db) override;
  const char* sqlite3_errmsg(sqlite3* db) override;
  int sqlite3_trace_v2(sqlite3* db, unsigned mask, int (*callback)(unsigned, void*, void*, void*),
                       void* context) override;
  int sqlite3_prepare_v2(sqlite3* db, const char* zSql, int nByte, sqlite3_stmt** ppStmt,
                         const char** pzTail) override;
  sqlite3_int64 sqlite3_last_insert_rowid(sqlite3* db) override;
  int sqlite3_exec(sqlite3* db, const char* sql, int (*callback)(void*, int, char**, char**),
                   void* context, char** errmsg) override;
  int sqlite3_step(sqlite3_stmt* stmt) override;
  int sqlite3_reset(sqlite3_stmt* stmt) override;
  int sqlite3_finalize(sqlite3_stmt* stmt) override;
  int sqlite3_column_count(sqlite3_stmt* stmt) override;
  int sqlite3_column_int(sqlite3_stmt* stmt, int iCol) override;
  sqlite3_int64 sqlite3_column_int64(sqlite3_stmt* stmt, int iCol) override;
  double sqlite3_column_double(sqlite3_stmt* stmt, int iCol) override;
  const unsigned char* sqlite3_column_text(sqlite3_stmt* stmt, int iCol) override;
  int sqlite3_column_bytes(sqlite3_stmt* stmt, int iCol) override;
  const void* sqlite3_column_blob(sqlite3_stmt* stmt, int iCol) override;
  int sqlite3_bind_parameter_index(sqlite3_stmt* stmt, const char* zName) override;
  int sqlite3_bind_null(sqlite3_stmt* stmt, int index) override;
  int sqlite3_bind_int(sqlite3_stmt* stmt, int index, int value) override;
  int sqlite3_bind_double(sqlite3_stmt* stmt, int index, double value) override;
  int sqlite3_bind_int64(sqlite3_stmt* stmt, int index, sqlite3_int64 value) override;
  int sqlite3_bind_text(sqlite3_stmt* stmt, int index, const char* text, int nBytes,
                        void (*destructor)(void*)) override;
  int sqlite3_bind_text16(sqlite3_stmt* stmt, int index, const void* text, int nBytes,
                          void (*destructor)(void*)) override;
  int sqlite3_bind_blob(sqlite3_stmt* stmt, int index, const void* data, int nBytes,
                        void (*destructor)(void*)) override;
  int sqlite3_extended_result_codes(sqlite3* db, int onoff) override;
  void sqlite3_free(void* memory) override;
  const char* sqlite3_sql(sqlite3_stmt* stmt) override;
  char* sqlite3_expanded_sql(sqlite3_stmt* stmt) override;
  void sqlite3_interrupt(sqlite3* db) override;
#if QUORVAN_SQLITE_HAS_IS_INTERRUPTED
  int sqlite3_is_interrupted(sqlite3* db) override;
#endif
};

/// The one process-wide SqliteApi, made on the first call.
std::shared_ptr<ISqliteApi> defaultSqliteApi();

} // namespace quorvan::database

#endif // QUORVAN_DATABASE_SQLITEAPI_H
