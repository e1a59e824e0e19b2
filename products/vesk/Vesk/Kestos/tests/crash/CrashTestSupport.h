// Helpers of the crash-handling tests: real faults raised without undefined
// behaviour in the program (so that the sanitizers let them through to the
// handlers), and the set-up of a death test's child process.
#pragma once

#include "Kestos/crash/CrashHandling.h"
#include "Kestos/process/InteractionMode.h"
#include "Kestos/threads/ThreadContext.h"
#include "Kestos/values/TAppInfo.h"
#include "errors/ExceptionTestSupport.h"

#include <csignal>
#include <cstdint>

namespace crashtest {

// Reads address 0.
[[gnu::noinline]] inline void DereferenceNull() {
#if defined(__x86_64__)
  asm volatile("movl (%0), %%eax" : : "r"(std::uintptr_t{0}) : "eax", "memory");
#else
  std::raise(SIGSEGV);
#endif
}

// An integer division by zero.
[[gnu::noinline]] inline void DivideByZero() {
#if defined(__x86_64__)
  asm volatile("xorl %%ecx, %%ecx\n\tmovl $1, %%eax\n\tcltd\n\tidivl %%ecx"
               :
               :
               : "eax", "ecx", "edx");
#else
  std::raise(SIGFPE);
#endif
}

// A class whose constructor reaches its own pure virtual function.
class TAbstract {
public:
  TAbstract() { CallHook(this); }
  virtual ~TAbstract() = default;
  virtual void Hook() = 0;

private:
  [[gnu::noinline]] static void CallHook(TAbstract* object) {
    // Hidden from the optimiser, so that the call goes through the table.
    asm volatile("" : "+r"(object));
    object->Hook();
  }
};

class TConcrete final : public TAbstract {
public:
  void Hook() override {}
};

// The child's lines go to standard error; the program is \p name, on its
// main thread, in batch mode (no message box).
inline void PrepareChild(const char* name) {
  exctest::ChannelsToStandardError();
  SSetAppInfo(TAppInfo(name, "1.0"));
  SSetThreadContext(kMainThreadContext);
  SSetBatchMode(true);
}

inline constexpr const char* kFatalLine =
    "uncond-default: info: Exception: Fatal Error: Unhandled exception\n";

} // namespace crashtest
