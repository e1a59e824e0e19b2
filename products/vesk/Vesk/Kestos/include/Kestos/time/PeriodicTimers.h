// The periodic-timer list of the timer queue: the targets that a timer
// dispatcher calls on each round. A round may run while targets add or
// remove timers, their own included: removing the entry that the round
// would call next moves the round on to the entry after it.
//
// Thread-safety: the list, its count and the round's cursor are guarded by
// one mutex, which is not held while a target runs. A failure to lock it
// raises std::system_error.
#pragma once

#include "Kestos/time/TimerDispatcher.h"

#include <cstddef>

// Appends the target; a target that is already there is added again.
void SAddPeriodicTimer(const TTimerTarget& target);
// Removes the first entry that is the same timer; an unknown target is
// ignored.
void SRemovePeriodicTimer(const TTimerTarget& target);
std::size_t SCountPeriodicTimers();

// Calls every target once, in list order.
void SRunPeriodicTimers();
