// The main-thread hook of the timer queue: a routine with a context word
// that SRunMainThreadHook calls only on the main thread (the thread whose
// stored context word has the main-thread kind) and only while the hook is
// not suppressed. The test environment's flag is cleared for the call.
//
// Thread-safety: the hook and the switch are set during start-up, before
// other threads exist.
#pragma once

using TMainThreadHook = void (*)(void* context);

// Installs the hook; null puts back the routine that does nothing.
void SSetMainThreadHook(TMainThreadHook hook, void* context);
// While suppressed, SRunMainThreadHook does nothing.
void SSetMainThreadHookSuppressed(bool suppressed);

void SRunMainThreadHook();
