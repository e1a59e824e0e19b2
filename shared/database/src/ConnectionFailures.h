// The failures that the connection layer's statements and Exec raise beyond
// SQLite's own: a write on a connection marked corrupted, and any statement
// of a transaction that SQLite ended on its own while the database handle
// over the same connection still counts it open.
//
// Thread-safety: as the connection (one thread at a time).
#pragma once

#include "Kestos/text/TString.h"

#include <sqlite3.h>

// Throws IDatabase::TDatabaseException with code 11, the text of
// NDatabaseTexts::sErrorCorruptedDatabaseInfo and the file of \p connection.
[[noreturn]] void SThrowCorruptedWrite(sqlite3* connection);

// The text of NDatabaseTexts::sErrorCorruptedDatabaseInfo for the file of
// \p connection.
TString SCorruptedDatabaseText(sqlite3* connection);

// True when \p sql starts a statement that begins or ends a transaction
// (BEGIN, COMMIT, END, ROLLBACK), after white space and comments.
bool SIsTransactionControl(const char* sql);

// Throws IDatabase::TDatabaseException with the first failure of the lost
// transaction (its code and text); nothing when there is none.
void SThrowIfTransactionLost(sqlite3* connection);

// True when a statement of \p sql (all of them, as Exec runs them) is not
// read-only, or when one cannot be compiled.
bool SWritesAnything(sqlite3* connection, const char* sql);
