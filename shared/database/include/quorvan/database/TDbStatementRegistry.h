// TDbStatementRegistry: the named statements of a database owner, prepared
// once per open on the owner's connection and found again by the address of
// the SQL constant they were made from (never by its text).
//
// Thread-safety: none; used on the thread that owns the database.
#pragma once

#include "Kestos/object/TRefPtr.h"
#include "Kestos/text/TString.h"
#include "quorvan/database/TDbStatement.h"

#include <cstddef>
#include <map>

class TDatabaseControl;

// A statement constant: its identifier and its SQL.
struct TNamedStatement {
  const char* mName;
  const char* mSql;
};

class TDbStatementRegistry {
public:
  explicit TDbStatementRegistry(TDatabaseControl& owner) : mOwner(owner) {}
  TDbStatementRegistry(const TDbStatementRegistry&) = delete;
  TDbStatementRegistry& operator=(const TDbStatementRegistry&) = delete;

  // Prepares "/*name*/sql" and files it under statement.mSql; throws when it
  // does not prepare. Registering a constant again replaces its statement.
  void Register(const TNamedStatement& statement);
  // No count is added.
  TDbStatement* Find(const char* sql) const;
  // Never empty: logs and throws TException when the SQL does not prepare.
  TRefPtr<TDbStatement> Prepare(const char* sql);
  TRefPtr<TDbStatement> PrepareText(const TString& sql);
  void Clear() { mStatements.clear(); }
  std::size_t GetCount() const { return mStatements.size(); }

private:
  TDatabaseControl& mOwner;
  std::map<const char*, TRefPtr<TDbStatement>> mStatements;
};
