//===- Transaction.h - Write transaction ------------------------*- C++ -*-===//
//
// One begun write transaction of a database handle: committed explicitly,
// rolled back when dropped while still active. Transactions nest; only the
// outermost begin, commit and rollback run SQL. A move hands the active flag
// over and leaves the source inactive.
//
// Thread-safety: as its handle (one thread at a time).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_DATABASE_TRANSACTION_H
#define QUORVAN_DATABASE_TRANSACTION_H

#include <string>
#include <system_error>

namespace quorvan::database {

struct DatabaseImpl;

class Transaction {
public:
  Transaction() noexcept = default;
  Transaction(DatabaseImpl* pDbImpl, bool active) noexcept : mpDbImpl(pDbImpl), mActive(active) {}
  Transaction(Transaction&& other) noexcept;
  /// Ends the transaction held so far as dropping it would, then takes over
  /// \p other's.
  Transaction& operator=(Transaction&& other) noexcept;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  /// Rolls back when still active; a failure is logged, never thrown.
  ~Transaction();

  bool isActive() const noexcept { return mActive; }

  /// Inactive: does nothing and leaves \p ec as it is.
  void commit(std::error_code& ec);
  /// Inactive: clears \p ec.
  void rollback(std::error_code& ec);

  /// What failed, on which file and SQLite's reason, for an error that this
  /// transaction's begin or commit reported (the failure that doomed it when
  /// an inner transaction or SQLite rolled it back); the error's message
  /// when it belongs to no handle. Valid until the next outermost begin.
  std::string describe(const std::error_code& ec) const;

private:
  void rollbackDropped(bool withSqliteMessage) noexcept;

  DatabaseImpl* mpDbImpl = nullptr;
  bool mActive = false;
};

} // namespace quorvan::database

#endif // QUORVAN_DATABASE_TRANSACTION_H
