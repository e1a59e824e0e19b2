// Write transactions for code that holds only interfaces: ADatabaseTransaction
// begins an exclusive transaction of a database control object and commits
// it on request (rolled back when dropped still active);
// ANoopDatabaseTransaction stands in where there is no database.
// SCommitTransaction turns a failed commit into an exception.
//
// Thread-safety: as the database (one thread at a time).
#pragma once

#include "Kestos/object/TForgetable.h"
#include "quorvan/database/Transaction.h"

#include <system_error>

class TDatabaseControl;

class IDatabaseTransaction {
public:
  virtual ~IDatabaseTransaction() = default;
  virtual void Commit() = 0;
};

class ADatabaseTransaction : public TForgetable, public IDatabaseTransaction {
public:
  // Throws when the transaction cannot begin.
  explicit ADatabaseTransaction(TDatabaseControl& control);
  // A second commit does nothing.
  void Commit() override;
  bool IsActive() const { return mTransaction.isActive(); }

private:
  quorvan::database::Transaction mTransaction;
};

class ANoopDatabaseTransaction : public TForgetable, public IDatabaseTransaction {
public:
  void Commit() override {}
};

// Inactive: nothing. Otherwise commits; a failure throws as
// SThrowTransactionError. The transaction is inactive afterwards either way.
void SCommitTransaction(quorvan::database::Transaction& transaction);

// Throws IDatabase::TDatabaseException (a TException with
// NDatabaseTexts::sErrorDatabaseError) for an error that the transaction's
// begin or commit reported: the error's database code, and the text of what
// failed, where and why (Transaction::describe).
[[noreturn]] void SThrowTransactionError(const quorvan::database::Transaction& transaction,
                                         const std::error_code& error);
