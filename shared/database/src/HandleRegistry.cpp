//===- HandleRegistry.cpp - The handle over each SQLite connection -*- C++ -*-===//

#include "HandleRegistry.h"

#include "DatabaseImpl.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace quorvan::database::detail {

namespace {

// Guards sHandles only; the lost-transaction count is atomic and read without it.
std::mutex sMutex;
// One entry per connection: registerHandle overwrites, so the latest handle over a connection
// wins.
std::unordered_map<sqlite3*, DatabaseImpl*> sHandles;
std::atomic<int> sLostTransactions{0};

// A null connection answers null without locking; the pointer is used after the lock is released,
// so the handle must stay registered while it is in use.
DatabaseImpl* handleOf(sqlite3* connection) {
  if (!connection)
    return nullptr;
  const std::lock_guard<std::mutex> lock(sMutex);
  const auto found = sHandles.find(connection);
  return found == sHandles.end() ? nullptr : found->second;
}

} // namespace

void registerHandle(DatabaseImpl& handle) {
  const std::lock_guard<std::mutex> lock(sMutex);
  sHandles[handle.mpConnection] = &handle;
}

void unregisterHandle(const DatabaseImpl& handle) {
  const std::lock_guard<std::mutex> lock(sMutex);
  const auto found = sHandles.find(handle.mpConnection);
  // Comparing the stored pointer keeps an earlier handle, already replaced over the same
  // connection, from removing the later one's entry.
  if (found != sHandles.end() && found->second == &handle)
    sHandles.erase(found);
}

void countLostTransaction(int change) {
  // Relaxed order: the count only decides whether to look, and mTransactionLost on the handle
  // gives the answer.
  sLostTransactions.fetch_add(change, std::memory_order_relaxed);
}

const DatabaseImpl* lostTransactionOf(sqlite3* connection) {
  if (sLostTransactions.load(std::memory_order_relaxed) == 0)
    return nullptr;
  const DatabaseImpl* handle = handleOf(connection);
  return handle && handle->mTransactionLost ? handle : nullptr;
}

void noteFailure(sqlite3* connection, int result, const std::string& text) {
  // A connection with no registered handle is ignored.
  if (DatabaseImpl* handle = handleOf(connection))
    handle->noteFailure(result, text);
}

void markHandleCorrupted(sqlite3* connection) {
  if (DatabaseImpl* handle = handleOf(connection))
    handle->mCorrupted = true;
}

} // namespace quorvan::database::detail
