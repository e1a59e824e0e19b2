// How the file database's operations reach their registered statements: a
// look-up that refuses a missing statement (none is registered while the
// database is closed), the binding of a search term, a one-row write on
// :fileid, the write transaction that joins an open one, and a statement
// prepared outside the registry.
//
// Thread-safety: as TFileDatabase's, one thread at a time.
#pragma once

#include "Kestos/errors/TException.h"
#include "quorvan/database/DatabaseTransactions.h"
#include "quorvan/database/Transaction.h"
#include "quorvan/vesk_library/LabelPattern.h"
#include "quorvan/vesk_library/TFileDatabase.h"

#include <cstdint>
#include <string_view>

// Registers the statement constant NAME under its own name, in a component's
// RegisterStatements that names its registry `registry`.
#define QVN_REGISTER(NAME) registry.Register(TNamedStatement{#NAME, NAME})

namespace filedb {

inline TRefPtr<TDbStatement> Registered(const TFileDatabase& database, const char* sql) {
  TDbStatement* statement = database.FindStatement(sql);
  if (!statement)
    database.ThrowDatabaseError(TString("statement not registered"));
  return statement;
}

// The caller's search term goes in as words, never as query syntax.
inline void BindPattern(TDbStatement& statement, std::string_view term) {
  statement.BindUtf8(":pattern", SMatchExpressionForSearchTerm(term));
}

inline void RunOnFile(const TFileDatabase& database, const char* sql, std::int64_t fileId) {
  TDbStatementGuard guard(Registered(database, sql));
  guard->BindInt64(":fileid", fileId);
  guard->Exec();
}

// Exclusive; it joins an open transaction and rolls back unless committed.
class TWriteTransaction {
public:
  explicit TWriteTransaction(TFileDatabase& database) {
    database.BeginTransaction(mTransaction, true);
  }
  void Commit() { SCommitTransaction(mTransaction); }

private:
  quorvan::database::Transaction mTransaction;
};

// A statement for a rare run, prepared outside the registry and finalised
// when it goes out of scope.
class TUnregisteredStatement {
public:
  TUnregisteredStatement(TFileDatabase& database, const char* sql)
      : mStatement(Prepare(database, sql)) {}
  TUnregisteredStatement(const TUnregisteredStatement&) = delete;
  TUnregisteredStatement& operator=(const TUnregisteredStatement&) = delete;
  ~TUnregisteredStatement() { mStatement->Finalize(); }
  TDbStatement* operator->() const { return mStatement.Get(); }

private:
  static TRefPtr<TDbStatement> Prepare(TFileDatabase& database, const char* sql) {
    // The registry knows no file once the library is closed.
    if (!database.GetConnection() || !database.GetConnection()->IsOpen())
      database.ThrowNotOpen();
    return database.GetStatementRegistry().Prepare(sql);
  }

  TRefPtr<TDbStatement> mStatement;
};

} // namespace filedb
