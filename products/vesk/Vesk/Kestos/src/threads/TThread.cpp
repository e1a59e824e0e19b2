/*
 * Wraps a std::thread that calls a function with an object pointer, after applying the thread's
 * priority and name on the new thread itself. Start launches it once, and Join and Detach end the
 * owner's hold on it. The destructor detaches a thread that is still joinable, so it never blocks.
 * Real-time priority also pins the thread to the cores chosen by the real-time affinity placement.
 */
#include "Kestos/threads/TThread.h"

#include "Kestos/process/SystemInfo.h"
#include "Kestos/threads/RealTimeThreadAffinity.h"
#include "Kestos/threads/ThreadName.h"
#include "quorvan/logging/LineFactory.h"
#include "quorvan/system/Thread.h"

#include <exception>
#include <system_error>
#include <thread>
#include <utility>

TThread::TThread(void* object, TFunction function, const char* name)
    : mObject(object), mFunction(std::move(function)), mPriorityOption(nullptr) {
  if (name)
    mName.emplace(name);
}

TThread::TThread(void* object, TFunction function, const char* name, const char* priorityOption)
    : mObject(object), mFunction(std::move(function)), mPriorityOption(priorityOption) {
  if (name)
    mName.emplace(name);
  // SetRealtimePriority later checks whether this loaded option is present.
  mPriorityOption.Load();
}

TThread::~TThread() {
  if (mThread.joinable())
    mThread.detach();
}

bool TThread::Start() {
  // Fails if a thread is already held, if there is no function, or if creating the thread throws.
  if (mThread.joinable() || !mFunction)
    return false;
  try {
    mThread = std::thread([this] { Run(); });
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool TThread::Join() {
  // Told apart before any join: the thread joining itself while its owner
  // joins it too would be two joins of one thread.
  if (mThread.get_id() == std::this_thread::get_id())
    throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                            "TThread::Join on its own thread");
  if (!mThread.joinable())
    return false;
  mThread.join();
  return true;
}

void TThread::Detach() {
  if (mThread.joinable())
    mThread.detach();
}

void TThread::Run() {
  switch (mPriority) {
  case kHighestPriority:
    SRaiseThreadPriority();
    break;
  case kRealtimePriority:
    SetRealtimePriority(*this);
    break;
  case kNormalPriority:
    break;
  }
  if (mName)
    SSetCurrentThreadName(*mName);
  mFunction(mObject);
}

void SRaiseThreadPriority() {
  quorvan::system::SetCurrentThreadPriority(quorvan::system::kThreadPriorityHighest);
}

// With the priority option present, the thread gets time-critical priority; otherwise it is made
// real-time, and a failure is only logged. Affinity is applied either way.
void SetRealtimePriority(const TThread& thread) {
  if (thread.GetPriorityOption().IsPresent()) {
    quorvan::system::SetCurrentThreadPriority(quorvan::system::kThreadPriorityTimeCritical);
  } else if (const int error = quorvan::system::SetCurrentThreadRealtime()) {
    quorvan::logging::openDefaultLine(quorvan::logging::Level::warn)
        << "SetRealtimePriority: could not categorize thread named '" << thread.GetName()
        << "' as 'Pro Audio'. (" << SGetWindowsErrorText(static_cast<std::uint32_t>(error)) << ")";
  }
  SApplyRealTimeThreadAffinity();
}
