/*
 * Manual-reset events kept as flags in one process-wide table keyed by handle numbers, with one
 * mutex guarding every operation. Handles come from a counter, so a closed handle is never issued
 * again and stays invalid. Signal, reset and close on an unknown handle return EBADF, and querying
 * one reads as not signalled. Nothing here blocks or wakes a waiter; state is only set and read.
 */
#include "quorvan/system/Event.h"

#include <cerrno>
#include <mutex>
#include <unordered_map>

namespace quorvan::system {

namespace {

struct EventTable {
  std::mutex mutex;
  std::uint64_t lastHandle = 0;
  std::unordered_map<std::uint64_t, bool> signalled;
};

EventTable& Events() {
  static EventTable table;
  return table;
}

int SetState(EventHandle event, bool state) {
  EventTable& table = Events();
  std::lock_guard lock(table.mutex);
  auto it = table.signalled.find(static_cast<std::uint64_t>(event));
  if (it == table.signalled.end())
    return EBADF;
  it->second = state;
  return 0;
}

} // namespace

EventHandle CreateManualResetEvent() {
  EventTable& table = Events();
  std::lock_guard lock(table.mutex);
  // Pre-increment makes the first handle 1, so 0 is never issued.
  std::uint64_t handle = ++table.lastHandle;
  table.signalled.emplace(handle, false);
  return static_cast<EventHandle>(handle);
}

int SignalEvent(EventHandle event) {
  return SetState(event, true);
}

int ResetEvent(EventHandle event) {
  return SetState(event, false);
}

int CloseEvent(EventHandle event) {
  EventTable& table = Events();
  std::lock_guard lock(table.mutex);
  // erase returns how many entries it removed, so a second close of the same handle gives EBADF.
  return table.signalled.erase(static_cast<std::uint64_t>(event)) == 1 ? 0 : EBADF;
}

bool IsEventSignalled(EventHandle event) {
  EventTable& table = Events();
  std::lock_guard lock(table.mutex);
  auto it = table.signalled.find(static_cast<std::uint64_t>(event));
  return it != table.signalled.end() && it->second;
}

} // namespace quorvan::system
