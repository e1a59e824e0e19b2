// TDbStatementRegistry: the named statements of a database owner, found
// again by the address of the SQL constant they were registered with (never
// by its text). A statement is prepared on the owner's connection when it is
// first looked up, once per open: opening a database with hundreds of
// statements costs none of them until they run.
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

  // Files statement.mSql, to be prepared as "/*name*/sql" when first found.
  // Registering a constant again replaces its statement.
  void Register(const TNamedStatement& statement);
  // The statement of a registered constant, prepared now unless it was
  // before; null for a constant never registered. No count is added. Logs
  // and throws IDatabase::TDatabaseException, as Prepare, when the statement
  // does not prepare.
  TDbStatement* Find(const char* sql) const;
  // Prepares every registered statement not prepared yet; throws at the
  // first that does not prepare. For checks that every statement is valid.
  void PrepareAll();
  // Never empty: logs and throws IDatabase::TDatabaseException with SQLite's
  // code, the statement and the file when the SQL does not prepare.
  TRefPtr<TDbStatement> Prepare(const char* sql) const;
  TRefPtr<TDbStatement> PrepareText(const TString& sql) const;
  void Clear() { mStatements.clear(); }
  std::size_t GetCount() const { return mStatements.size(); }
  // How many registered statements are prepared.
  std::size_t GetPreparedCount() const;

private:
  struct TEntry {
    const char* mName;
    TRefPtr<TDbStatement> mStatement;
  };

  TDbStatement* Prepared(const char* sql, TEntry& entry) const;

  TDatabaseControl& mOwner;
  // Filled lazily by the const look-up.
  mutable std::map<const char*, TEntry> mStatements;
};
