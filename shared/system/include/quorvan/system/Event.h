// Manual-reset events held by handle, standing in for the Windows event
// objects that code keeps as handles (the registry watcher). A signalled
// event stays signalled until it is reset.
//
// Thread-safety: every function may be called on any thread; the handle
// table has a lock of its own.
#pragma once

#include <cstdint>

namespace quorvan::system {

enum class EventHandle : std::uint64_t { none = 0 };

// A new event, not signalled. Handles are never reused.
EventHandle CreateManualResetEvent();

// Each returns 0, or EBADF when the handle is not an open event.
int SignalEvent(EventHandle event);
int ResetEvent(EventHandle event);
int CloseEvent(EventHandle event);

// A wait with zero time-out: true when the event is open and signalled.
bool IsEventSignalled(EventHandle event);

} // namespace quorvan::system
