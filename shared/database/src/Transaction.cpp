//===- Transaction.cpp - Write transaction ----------------------*- C++ -*-===//

#include "quorvan/database/Transaction.h"

#include "DatabaseImpl.h"
#include "quorvan/logging/LineFactory.h"

#include <utility>

namespace quorvan::database {

// Copies the database pointer but takes over the active flag, so only the new object can still end
// the SQL transaction.
Transaction::Transaction(Transaction&& other) noexcept
    : mpDbImpl(other.mpDbImpl), mActive(std::exchange(other.mActive, false)) {}

Transaction& Transaction::operator=(Transaction&& other) noexcept {
  if (this == &other)
    return *this;
  // Any transaction this object still holds ends before it takes over the other's; a failed
  // rollback is logged with SQLite's own message.
  rollbackDropped(true);
  mpDbImpl = other.mpDbImpl;
  mActive = std::exchange(other.mActive, false);
  return *this;
}

Transaction::~Transaction() {
  rollbackDropped(false);
}

void Transaction::commit(std::error_code& ec) {
  if (!mActive)
    return;
  // Clearing the flag first means a throw from the commit cannot lead the destructor to end the
  // transaction a second time. An inactive transaction returns leaving ec as it was, whereas
  // rollback clears ec.
  mActive = false;
  mpDbImpl->commit(ec);
}

void Transaction::rollback(std::error_code& ec) {
  if (!mActive) {
    ec.clear();
    return;
  }
  mActive = false;
  mpDbImpl->rollback(ec);
}

std::string Transaction::describe(const std::error_code& ec) const {
  return mpDbImpl ? mpDbImpl->describe(ec) : ec.message();
}

// Shared by the destructor and move assignment, so no exception may escape; the only sign of a
// failed rollback is a warning line.
void Transaction::rollbackDropped(bool withSqliteMessage) noexcept {
  if (!mActive)
    return;
  mActive = false;
  std::error_code ec;
  try {
    mpDbImpl->rollback(ec);
  } catch (...) {
    // The corruption callback ran and the error is in ec; its exception
    // cannot leave a destructor.
  }
  if (!ec)
    return;
  auto line = quorvan::logging::openDefaultLine(quorvan::logging::Level::warn);
  line << mpDbImpl->mLogPrefix << "transaction rollback failed: " << ec.message();
  if (withSqliteMessage)
    line << " (" << mpDbImpl->sqliteMessage() << ")";
}

} // namespace quorvan::database
