#include "Kestos/errors/FatalError.h"

#include "Kestos/crash/CrashHandling.h"
#include "Kestos/memory/PrivateHeap.h"
#include "Kestos/text/TString.h"
#include "quorvan/system/Process.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>

namespace {

std::atomic<TFatalErrorHook> sFatalHook{nullptr};
std::atomic<TPreTerminationHook> sPreTerminationHook{nullptr};
std::atomic<void*> sSavedExceptionContext{nullptr};

constexpr int kFatalExitCode = 1;
constexpr int kMaxMessageBoxUnits = 1023;
constexpr unsigned kFatalMessageBoxFlags = 0x42010; // MB_ICONERROR | MB_TASKMODAL | MB_TOPMOST

} // namespace

TFatalErrorHook SSetFatalErrorHook(TFatalErrorHook hook) {
  return sFatalHook.exchange(hook);
}

TFatalErrorHook SGetFatalErrorHook() {
  return sFatalHook.load();
}

TPreTerminationHook SSetPreTerminationHook(TPreTerminationHook hook) {
  return sPreTerminationHook.exchange(hook);
}

void SRaiseFatalError(const TString& message) {
  // The hook is swapped out before it runs, so a fatal error raised from
  // inside it crashes instead of recursing.
  if (sFatalHook.load() != nullptr) {
    TFatalErrorHook previous = sFatalHook.exchange(&SCrashHook);
    if (previous != nullptr)
      previous(message);
  }
  SFatalTerminate();
}

void SFatalOutOfMemory() {
  SRaiseFatalError(TString("Out of memory"));
}

void SFatalTerminate() {
  STerminateCurrentProcess();
}

void SFatalExit() {
  if (TPreTerminationHook hook = sPreTerminationHook.load())
    hook();
  SFatalTerminate();
}

void STerminateCurrentProcess() {
  quorvan::system::TerminateCurrentProcess(kFatalExitCode);
}

void SCrashHook(const TString&) {
  SCrashNow();
}

void SCrashNow() {
  // Crash handling takes the thread as it takes an access violation; until
  // it is installed nothing can write a report, so end the way the runtime
  // ends a crashed program.
  if (SCrashHandlersInstalled())
    std::raise(SIGSEGV);
  std::abort();
}

void SShowFatalMessageBox(const TString& text, const TString& caption) {
  const char16_t* units = text.GetBuffer();
  const int limit = std::min(text.GetLength(), kMaxMessageBoxUnits);
  const TString shown(units, limit);
  quorvan::system::ShowMessageBox(shown.ToUtf8String(), caption.ToUtf8String(),
                                  kFatalMessageBoxFlags);
}

void* SAllocateOrDie(std::size_t size) {
  void* block = SHeapAlloc(size);
  if (block == nullptr)
    SFatalOutOfMemory();
  return block;
}

void SFreeIfSet(void* block) {
  if (block != nullptr)
    SHeapFree(block);
}

void* SGetSavedExceptionContext() {
  return sSavedExceptionContext.load();
}

void* SSetSavedExceptionContext(void* context) {
  return sSavedExceptionContext.exchange(context);
}
