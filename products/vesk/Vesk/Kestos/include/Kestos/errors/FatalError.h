// The fatal-error path: the one way the process ends after a failure it must
// not survive (exhausted memory, memory corruption, an uncaught exception, a
// fatal report). A replaceable hook is told once, on the failing thread; then
// the process ends with exit code 1 without unwinding.
//
// Thread-safety: the hook pointers are swapped atomically; a fatal error may
// be raised on any thread.
#pragma once

#include <cstddef>

class TString;

using TFatalErrorHook = void (*)(const TString& message);
using TPreTerminationHook = void (*)();

// Replaces the fatal hook, returning the previous one. Application start-up
// installs its handler here.
TFatalErrorHook SSetFatalErrorHook(TFatalErrorHook hook);
TFatalErrorHook SGetFatalErrorHook();

// The hook that crash handling runs right before the process ends.
TPreTerminationHook SSetPreTerminationHook(TPreTerminationHook hook);

[[noreturn]] void SRaiseFatalError(const TString& message);
[[noreturn]] void SFatalOutOfMemory();
[[noreturn]] void SFatalTerminate();
[[noreturn]] void SFatalExit();
[[noreturn]] void STerminateCurrentProcess();
[[noreturn]] void SCrashHook(const TString& message);
[[noreturn]] void SCrashNow();

void SShowFatalMessageBox(const TString& text, const TString& caption);

// Private-heap allocation that never returns null.
void* SAllocateOrDie(std::size_t size);
void SFreeIfSet(void* block);

void* SGetSavedExceptionContext();
void* SSetSavedExceptionContext(void* context);
