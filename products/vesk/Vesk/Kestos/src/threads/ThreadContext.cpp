/*
 * Keeps a per-thread context word, where 0 means unset, and SGetThreadContext reports an unset
 * thread as the main thread.
 */
#include "Kestos/threads/ThreadContext.h"

#include "Kestos/threads/ThreadName.h"

namespace {

constinit thread_local TThreadContext sThreadContext = 0;

} // namespace

TThreadContext SGetThreadContext() {
  return sThreadContext != 0 ? sThreadContext : kMainThreadContext;
}

TThreadContext SGetStoredThreadContext() {
  return sThreadContext;
}

// Every kind bit of word must be set in the context, so a word with no kind bits is true on every
// thread.
bool SIsThreadOfKind(std::uint32_t word) {
  const TThreadContext kinds = word & kThreadKindMask;
  return (sThreadContext & kinds) == kinds;
}

void SSetThreadContext(TThreadContext context) {
  sThreadContext = context;
}

void SClearThreadContext() {
  sThreadContext = 0;
}

void SResetThreadContext(TThreadContext context) {
  SClearThreadContext();
  SSetThreadContext(context);
}

void SMarkMainThread() {
  SSetThreadContext(kMainThreadContext);
  SNameMainThread();
}

void SNameMainThread() {
  SSetCurrentThreadName("MainThread");
}
