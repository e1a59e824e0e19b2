// The failures that the connection layer's statements and Exec raise beyond
// SQLite's own: a write or a commit on a connection marked corrupted, and any
// statement of a transaction that SQLite ended on its own while the database
// handle over the same connection still counts it open; and what a
// connection marked corrupted makes of each statement.
//
// Thread-safety: as the connection (one thread at a time).
#pragma once

#include "Kestos/text/TString.h"
#include "quorvan/database/IDatabase.h"

#include <sqlite3.h>

#include <string>

// Throws IDatabase::TDatabaseException saying that \p what ("<statement or
// call> on <file>") failed as the database is not open: the connection is
// closed, or the statement was finalised. The code is the one a closed
// library gives.
[[noreturn]] void SThrowNotOpen(const std::string& what);
// The text of SThrowNotOpen.
std::string SNotOpenText(const std::string& what);

// Throws IDatabase::TDatabaseException with code 11, the text of
// NDatabaseTexts::sErrorCorruptedDatabaseInfo and the file of \p connection.
[[noreturn]] void SThrowCorruptedWrite(sqlite3* connection);

// Throws TException with NDatabaseTexts::sErrorDatabaseError for \p sql,
// which \p connection could not prepare: the statement, the file and
// SQLite's reason.
[[noreturn]] void SThrowPrepareFailure(sqlite3* connection, const char* sql);

// The text of NDatabaseTexts::sErrorCorruptedDatabaseInfo for the file of
// \p connection.
TString SCorruptedDatabaseText(sqlite3* connection);

// The text of a statement \p sql that \p connection, marked corrupted, could
// not compile: the statement, the file and SQLite's reason, then
// NDatabaseTexts::sErrorCorruptedDatabaseInfo.
TString SCorruptedPrepareFailureText(sqlite3* connection, const char* sql);

// From now on every commit on \p connection rolls back instead, whichever
// statement runs it: nothing of a transaction that met corruption may reach
// the file.
void SRefuseCommits(sqlite3* connection);

// Whether transaction control \p sql, which SQLite answered with \p result,
// tried to commit the transaction that was open before it (\p wasOpen): it
// ended that transaction other than by ROLLBACK, or SRefuseCommits turned its
// commit into a rollback.
bool STriedToCommit(sqlite3* connection, const char* sql, bool wasOpen, int result);

// Rolls back what a refused commit left open (a refused RELEASE keeps its
// savepoints) and throws as SThrowCorruptedWrite.
[[noreturn]] void SThrowCommitRefused(sqlite3* connection);

// What a statement does, as a connection found corrupted judges it: it runs
// transaction control (BEGIN, COMMIT, END, ROLLBACK, SAVEPOINT, RELEASE,
// after white space and comments) but no commit, answers nothing to a read,
// and refuses a write and a statement that does not compile.
enum class TStatementKind { Empty, TransactionControl, Read, Write, Invalid };

// The kind of a prepared statement; Empty for none.
TStatementKind SStatementKind(sqlite3_stmt* statement);

// The kind of the first statement of \p sql, compiled on \p connection; \p rest
// is set to the text after it. Invalid when it cannot be compiled; SQLite's
// reason stays the connection's last failure.
TStatementKind SFirstStatementKind(sqlite3* connection, const char* sql, const char** rest);

// Throws IDatabase::TDatabaseException with the first failure of the lost
// transaction (its code and text); nothing when there is none.
void SThrowIfTransactionLost(sqlite3* connection);
