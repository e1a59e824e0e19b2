// TThread: the framework's thread object. It starts a named thread with a
// priority kind, optionally as a real-time thread, and joins or detaches it.
// The new thread sets its priority, names itself and then calls the thread
// function with the object; when the function returns the thread ends.
//
// Thread-safety: a TThread is used by its owner's thread only (start, join,
// destruction). The TThread, its object and its function must stay valid for
// as long as the thread uses them: destroying a TThread whose thread still
// runs detaches the thread, it does not stop it.
#pragma once

#include "Kestos/diagnostics/OptionsHelper.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

class TThread {
public:
  enum EPriority : std::uint32_t {
    kNormalPriority = 0,
    kHighestPriority = 1,
    kRealtimePriority = 2,
  };

  using TFunction = std::function<void(void* object)>;

  // Normal priority, no thread yet. A null \p name leaves the thread unnamed.
  TThread(void* object, TFunction function, const char* name);
  // Also loads the priority option switch of the debug option
  // \p priorityOption, which selects the older real-time method. The name
  // must outlive the TThread.
  TThread(void* object, TFunction function, const char* name, const char* priorityOption);
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  // Detaches a thread that is still joinable.
  ~TThread();

  void SetPriority(EPriority priority) { mPriority = priority; }
  EPriority GetPriority() const { return mPriority; }
  // The whole name (the system keeps at most 15 bytes of it); null when none.
  const char* GetName() const { return mName ? mName->c_str() : nullptr; }
  const TOptionSwitch& GetPriorityOption() const { return mPriorityOption; }

  // Starts the thread; false when it cannot be created, when there is no
  // function to run, or when the previous thread is still joinable (join or
  // detach it first).
  bool Start();
  // False when there is no thread; otherwise waits for it to end and returns
  // true. Raises std::system_error (resource deadlock would occur) when
  // called on the thread itself.
  bool Join();
  void Detach();
  bool IsJoinable() const { return mThread.joinable(); }

private:
  // Runs on the new thread.
  void Run();

  EPriority mPriority = kNormalPriority;
  void* mObject;
  TFunction mFunction;
  std::optional<std::string> mName;
  TOptionSwitch mPriorityOption;
  std::thread mThread;
};

// Sets the calling thread's priority to the Windows level "highest".
void SRaiseThreadPriority();

// The real-time set-up of a starting thread of kRealtimePriority: with its
// priority option present the time-critical level, else SCHED_FIFO, with a
// warning when the system refuses it; then the real-time processor
// placement. Runs on that thread.
void SetRealtimePriority(const TThread& thread);
