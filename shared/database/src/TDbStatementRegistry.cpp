#include "quorvan/database/TDbStatementRegistry.h"

#include "SqliteFailure.h"

#include "Kestos/text/FormatString.h"
#include "quorvan/database/IDatabase.h"
#include "quorvan/database/TDatabaseControl.h"
#include "quorvan/logging/LineFactory.h"

#include <sqlite3.h>

#include <string>

using quorvan::logging::Level;

void TDbStatementRegistry::Register(const TNamedStatement& statement) {
  mStatements[statement.mSql] = TEntry{statement.mName, TRefPtr<TDbStatement>()};
}

TDbStatement* TDbStatementRegistry::Find(const char* sql) const {
  const auto found = mStatements.find(sql);
  if (found == mStatements.end())
    return nullptr;
  TEntry& entry = found->second;
  return entry.mStatement ? entry.mStatement.Get() : Prepared(sql, entry);
}

TDbStatement* TDbStatementRegistry::Prepared(const char* sql, TEntry& entry) const {
  const TString text = SFormat(TFormatString("/*$1*/$2")
                               << TString::FromUtf8(entry.mName) << TString::FromUtf8(sql));
  entry.mStatement = PrepareText(text);
  return entry.mStatement.Get();
}

void TDbStatementRegistry::PrepareAll() {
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
  TRefPtr<TDbStatement> statement;
  if (database)
    statement = database->Prepare(sql);
  if (statement)
    return statement;
  // SQLite's code goes with the failure: the open tells a file it cannot
  // reach now (busy, read-only, full, I/O) from a damaged one by it.
  sqlite3* connection = database ? database->GetConnection() : nullptr;
  const int result = quorvan::database::detail::lastFailure(connection);
  const char* error = database ? database->GetErrorMessage() : nullptr;
  const std::string text = quorvan::database::detail::failureText(
      connection, quorvan::database::detail::sqlName(sql), result);
  quorvan::logging::openDefaultLine(Level::error) << "Registry: Failed: " << (error ? error : "");
  quorvan::logging::openDevErrorLine() << "Registry: Bad stmt: " << sql;
  throw IDatabase::TDatabaseException(SDatabaseErrorCode(result),
                                      TString::FromUtf8("Prepare Statement: " + text));
}

TRefPtr<TDbStatement> TDbStatementRegistry::PrepareText(const TString& sql) const {
  return Prepare(sql.ToUtf8String().c_str());
}
