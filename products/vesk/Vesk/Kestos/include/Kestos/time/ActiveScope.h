// The active-scope set of the timer queue: the addresses of the TActiveScope
// objects alive right now. The exception report holds one while a message is
// shown, so that a timer dispatcher can tell that it runs inside such a
// scope.
//
// Thread-safety: the set has a lock of its own; any thread.
#pragma once

// Its own address is in the set from construction to destruction.
class TActiveScope {
public:
  TActiveScope();
  ~TActiveScope();
  TActiveScope(const TActiveScope&) = delete;
  TActiveScope& operator=(const TActiveScope&) = delete;
};

bool SIsActiveScope(const void* address);
bool SHasActiveScopes();
