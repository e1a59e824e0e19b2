//===- HandleRegistry.h - The handle over each SQLite connection -*- C++ -*-===//
//
// Both database layers work on one SQLite connection, but only the newer
// handle counts its transactions. The handle registers itself under its
// connection so that the connection layer's statements take part: their
// failures inside a transaction are noted in the handle, a transaction that
// SQLite ended on its own fails them, and a corruption they meet marks the
// handle as well.
//
// Thread-safety: the registry is locked; a handle and its connection are
// used by one thread at a time.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_DATABASE_HANDLEREGISTRY_H
#define QUORVAN_DATABASE_HANDLEREGISTRY_H

#include <sqlite3.h>

#include <string>

namespace quorvan::database {

struct DatabaseImpl;

namespace detail {

/// A later handle over the same connection takes the place of an earlier one.
void registerHandle(DatabaseImpl& handle);
/// Only the handle that is registered leaves.
void unregisterHandle(const DatabaseImpl& handle);

/// Counts the handles whose open transaction SQLite has ended, so that the
/// usual case (none) needs no look-up.
void countLostTransaction(int change);

/// The handle over \p connection whose open transaction SQLite has ended;
/// null when there is none.
const DatabaseImpl* lostTransactionOf(sqlite3* connection);

/// A failure of the connection layer inside the handle's open transaction.
void noteFailure(sqlite3* connection, int result, const std::string& text);

/// The connection layer found the file corrupted.
void markHandleCorrupted(sqlite3* connection);

} // namespace detail

} // namespace quorvan::database

#endif // QUORVAN_DATABASE_HANDLEREGISTRY_H
