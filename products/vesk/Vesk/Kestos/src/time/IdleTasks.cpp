#include "Kestos/time/IdleTasks.h"

#include "Kestos/errors/ExceptionReport.h"
#include "Kestos/errors/TException.h"

#include <iterator>
#include <list>

namespace {

using TTaskList = std::list<TIdleTask>;

struct TIdleTasks {
  TTaskList mEntries;
  // The entry the running pass walks to next; the end outside a pass.
  TTaskList::iterator mNext = mEntries.end();
  // The entry the next pass calls first; the end when there is none.
  TTaskList::iterator mResume = mEntries.end();
};

TIdleTasks& Tasks() {
  static TIdleTasks tasks;
  return tasks;
}

[[maybe_unused]] const TIdleTasks& sTasksAtStartUp = Tasks();

// True when the pass ends after the task. Takes a copy: the task may remove
// itself during its call.
bool RunTask(TIdleTask task, const TMilliSecondsStamp& deadline) {
  try {
    task.mFunction(task.mData, deadline);
  } catch (const TException& exception) {
    SReportException(exception);
    return true;
  }
  return deadline < TMilliSecondsStamp();
}

// The next pass starts where this one would have gone on.
void EndPassEarly(TIdleTasks& tasks) {
  auto next = tasks.mNext;
  if (next != tasks.mEntries.end() && next == tasks.mResume)
    ++next;
  tasks.mResume = next;
  tasks.mNext = tasks.mEntries.end();
}

void EndPass(TIdleTasks& tasks) {
  tasks.mResume = tasks.mEntries.end();
  tasks.mNext = tasks.mEntries.end();
}

// True when the pass ended early.
bool WalkTasks(TIdleTasks& tasks, const TMilliSecondsStamp& deadline) {
  tasks.mNext = tasks.mEntries.begin();
  if (tasks.mResume != tasks.mEntries.end() && RunTask(*tasks.mResume, deadline))
    return true;
  while (tasks.mNext != tasks.mEntries.end()) {
    const auto entry = tasks.mNext++;
    if (entry != tasks.mResume && RunTask(*entry, deadline))
      return true;
  }
  return false;
}

} // namespace

void SAddIdleTask(const TIdleTask& task) {
  Tasks().mEntries.push_back(task);
}

void SRemoveIdleTask(const TIdleTask& task) {
  TIdleTasks& tasks = Tasks();
  for (auto entry = tasks.mEntries.begin(); entry != tasks.mEntries.end(); ++entry) {
    if (!(*entry == task))
      continue;
    if (tasks.mNext == entry)
      ++tasks.mNext;
    if (tasks.mResume == entry)
      tasks.mResume = tasks.mEntries.end();
    tasks.mEntries.erase(entry);
    return;
  }
}

std::size_t SCountIdleTasks() {
  return Tasks().mEntries.size();
}

void SRunIdleTasks() {
  TIdleTasks& tasks = Tasks();
  const TMilliSecondsStamp deadline =
      TMilliSecondsStamp().WithAddedMilliSeconds(kIdlePassMilliSeconds);
  bool endedEarly = false;
  try {
    endedEarly = WalkTasks(tasks, deadline);
  } catch (...) {
    EndPassEarly(tasks);
    throw;
  }
  if (endedEarly)
    EndPassEarly(tasks);
  else
    EndPass(tasks);
}
