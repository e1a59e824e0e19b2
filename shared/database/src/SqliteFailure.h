//===- SqliteFailure.h - Texts of failed SQLite calls -----------*- C++ -*-===//
//
// The one way both database layers say what failed: the statement, the
// database file and SQLite's reason (its message and result code), and for a
// lock how long it was waited for.
//
// Thread-safety: as the connection it reads (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_DATABASE_SQLITEFAILURE_H
#define QUORVAN_DATABASE_SQLITEFAILURE_H

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvan::database::detail {

/// A statement as failure texts name it: its SQL in quotes, runs of white
/// space folded, cut after 60 characters.
std::string sqlName(std::string_view sql);
std::string statementName(sqlite3_stmt* statement);

/// The result of the connection's last failed call: SQLITE_ERROR when SQLite
/// holds none (no connection, or SQLITE_OK after a failure of this layer).
int lastFailure(sqlite3* connection);

/// "'<file>'", its bytes through escape_bytes (DiskNames.h), or "the
/// in-memory database" when SQLite names no file; "a database that is not
/// open" without a connection.
std::string databaseName(sqlite3* connection);

/// "<what> on '<file>' failed: <SQLite message> (SQLite result <n>)"; for a
/// busy result "<what> gave up waiting for the lock on '<file>'[ after <ms>
/// ms]: ...". A negative \p waitedMs leaves the time out.
std::string failureText(sqlite3* connection, std::string_view what, int result,
                        std::int64_t waitedMs = -1);

} // namespace quorvan::database::detail

#endif // QUORVAN_DATABASE_SQLITEFAILURE_H
