/*
 * Turns the error-code transaction API into exceptions. A scoped transaction begins through the
 * control object, and a commit that reports an error is rethrown as a database exception carrying
 * the transaction's own description of that error.
 */
#include "quorvan/database/DatabaseTransactions.h"

#include "quorvan/database/IDatabase.h"
#include "quorvan/database/TDatabaseControl.h"

ADatabaseTransaction::ADatabaseTransaction(TDatabaseControl& control) {
  control.BeginTransaction(mTransaction, true);
}

void ADatabaseTransaction::Commit() {
  SCommitTransaction(mTransaction);
}

// On an inactive transaction this does nothing, so a second Commit after a successful one is
// harmless.
void SCommitTransaction(quorvan::database::Transaction& transaction) {
  if (!transaction.isActive())
    return;
  std::error_code error;
  transaction.commit(error);
  if (error)
    SThrowTransactionError(transaction, error);
}

void SThrowTransactionError(const quorvan::database::Transaction& transaction,
                            const std::error_code& error) {
  throw IDatabase::TDatabaseException(SDatabaseErrorCode(error.value()),
                                      TString::FromUtf8(transaction.describe(error)));
}
