// The idle-task list of the timer queue and its pump. Each pass of the pump
// calls tasks until a 40 ms deadline has passed, testing it after every
// call, so one long task can overrun it. A pass that ends early remembers
// where it stopped: the next pass calls that task first and then walks the
// list from its start, skipping it. A task may add tasks and remove any
// task, itself included, during its call.
//
// Thread-safety: none; the list and the pump belong to the main thread.
#pragma once

#include "Kestos/time/TMilliSecondsStamp.h"

#include <cstddef>
#include <cstdint>

struct TIdleTask {
  using TFunction = void (*)(void* data, const TMilliSecondsStamp& deadline);

  void* mOwner = nullptr;
  TFunction mFunction = nullptr;
  void* mData = nullptr;

  bool operator==(const TIdleTask&) const = default;
};

inline constexpr std::int64_t kIdlePassMilliSeconds = 40;

// Appends the task.
void SAddIdleTask(const TIdleTask& task);
// Removes the first entry equal to \p task; an unknown task is ignored.
void SRemoveIdleTask(const TIdleTask& task);
std::size_t SCountIdleTasks();

// One pass. A TException from a task is reported (SReportException) and ends
// the pass; the task stays in the list. Other exceptions pass through, after
// the pass has been ended the same way.
void SRunIdleTasks();
