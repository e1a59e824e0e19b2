// The failures that the connection layer's statements and Exec raise beyond
// SQLite's own: a write on a connection marked corrupted, and any statement
// of a transaction that SQLite ended on its own while the database handle
// over the same connection still counts it open; and what a connection
// marked corrupted makes of each statement.
//
// Thread-safety: as the connection (one thread at a time).
#pragma once

#include "Kestos/text/TString.h"

#include <sqlite3.h>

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

// What a statement does, as a connection found corrupted judges it: it runs
// transaction control (BEGIN, COMMIT, END, ROLLBACK, SAVEPOINT, RELEASE,
// after white space and comments), answers nothing to a read and refuses a
// write.
enum class TStatementKind { Empty, TransactionControl, Read, Write };

// The kind of a prepared statement; Empty for none.
TStatementKind SStatementKind(sqlite3_stmt* statement);

// The kind of the first statement of \p sql, compiled on \p connection; \p rest
// is set to the text after it. A statement that cannot be compiled counts as
// a write.
TStatementKind SFirstStatementKind(sqlite3* connection, const char* sql, const char** rest);

// Throws IDatabase::TDatabaseException with the first failure of the lost
// transaction (its code and text); nothing when there is none.
void SThrowIfTransactionLost(sqlite3* connection);
