/*
 * Keeps a map from SQL text to a named entry whose compiled statement is built on first lookup and
 * cached. Find returns the cached statement or prepares it, PrepareAll forces every entry, and
 * GetPreparedCount counts entries already compiled. Preparing goes through the owner's database
 * and throws when the connection is closed or the compile fails, logging the SQLite message and
 * the offending SQL.
 */
#include "quorvan/database/TDbStatementRegistry.h"

#include "ConnectionFailures.h"
#include "SqliteFailure.h"

#include "Kestos/text/FormatString.h"
#include "quorvan/database/IDatabase.h"
#include "quorvan/database/TDatabaseControl.h"
#include "quorvan/logging/LineFactory.h"

#include <sqlite3.h>

#include <string>

using quorvan::logging::Level;

void TDbStatementRegistry::Register(const TNamedStatement& statement) {
  // Registering the same SQL again replaces its name and drops any statement already prepared for
  // it.
  mStatements[statement.mSql] = TEntry{statement.mName, TRefPtr<TDbStatement>()};
}

TDbStatement* TDbStatementRegistry::Find(const char* sql) const {
  const auto found = mStatements.find(sql);
  // SQL that was never registered yields null rather than being prepared on the fly.
  if (found == mStatements.end())
    return nullptr;
  TEntry& entry = found->second;
  return entry.mStatement ? entry.mStatement.Get() : Prepared(sql, entry);
}

TDbStatement* TDbStatementRegistry::Prepared(const char* sql, TEntry& entry) const {
  const TString text = SFormat(TFormatString("/*$1*/$2")
                               << TString::FromUtf8(entry.mName) << TString::FromUtf8(sql));
  // If preparing throws, the entry stays unprepared, so the next Find tries again.
  entry.mStatement = PrepareText(text);
  return entry.mStatement.Get();
}

void TDbStatementRegistry::PrepareAll() {
  // The first failing statement's exception stops the loop and leaves later entries unprepared.
  for (const auto& [sql, entry] : mStatements)
    Find(sql);
}

std::size_t TDbStatementRegistry::GetPreparedCount() const {
  std::size_t prepared = 0;
  for (const auto& [sql, entry] : mStatements)
    prepared += entry.mStatement ? 1 : 0;
  return prepared;
}

TRefPtr<TDbStatement> TDbStatementRegistry::Prepare(const char* sql) const {
  IDatabase* database = mOwner.GetDatabase();
  // A closed connection holds no failure of its own to tell.
  if (!database || !database->IsOpen())
    SThrowNotOpen("Prepare Statement: " + quorvan::database::detail::sqlName(sql) + " on " +
                  (database ? SShownDatabaseName(*database)
                            : quorvan::database::detail::databaseName(nullptr)));
  if (TRefPtr<TDbStatement> statement = database->Prepare(sql))
    return statement;
  // SQLite's code goes with the failure: the open tells a file it cannot
  // reach now (busy, read-only, full, I/O) from a damaged one by it.
  sqlite3* connection = database->GetConnection();
  const int result = quorvan::database::detail::lastFailure(connection);
  const char* error = database->GetErrorMessage();
  const std::string text = quorvan::database::detail::failureText(
      connection, quorvan::database::detail::sqlName(sql), result);
  quorvan::logging::openDefaultLine(Level::error) << "Registry: Failed: " << (error ? error : "");
  quorvan::logging::openDevErrorLine() << "Registry: Bad stmt: " << sql;
  // The SQLite result code becomes the exception's error code.
  throw IDatabase::TDatabaseException(SDatabaseErrorCode(result),
                                      TString::FromUtf8("Prepare Statement: " + text));
}

TRefPtr<TDbStatement> TDbStatementRegistry::PrepareText(const TString& sql) const {
  return Prepare(sql.ToUtf8String().c_str());
}
