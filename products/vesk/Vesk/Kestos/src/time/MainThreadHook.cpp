#include "Kestos/time/MainThreadHook.h"

#include "Kestos/environment/TestEnv.h"
#include "Kestos/object/TScopeExit.h"
#include "Kestos/threads/ThreadContext.h"

namespace {

void SDoNothing(void*) {}

constinit TMainThreadHook sHook = &SDoNothing;
constinit void* sHookContext = nullptr;
constinit bool sSuppressed = false;

} // namespace

void SSetMainThreadHook(TMainThreadHook hook, void* context) {
  sHook = hook ? hook : &SDoNothing;
  sHookContext = context;
}

void SSetMainThreadHookSuppressed(bool suppressed) {
  sSuppressed = suppressed;
}

void SRunMainThreadHook() {
  // The stored word: a thread that never stored one is not the main thread.
  if (!SIsThreadOfKind(kMainThreadKind) || sSuppressed)
    return;
  const TScopeExit restoreFlag(NTestEnv::SScopedFlagOverride());
  sHook(sHookContext);
}
