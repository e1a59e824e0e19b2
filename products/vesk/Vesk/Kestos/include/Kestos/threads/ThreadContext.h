// The thread context word: one 32-bit value per thread that says what kind of
// thread the caller is. The upper 16 bits are kind bits (bit 20 the main
// thread, bit 21 a kind that the fatal-error path and the log treat like the
// main thread); the lower 16 bits tell threads of one kind apart. A thread
// that never stored a word holds 0.
//
// Kind tests (is this the main thread?) must read the stored word
// (SGetStoredThreadContext, SIsThreadOfKind): SGetThreadContext reports a
// thread without a word as the main thread, so any thread the system did not
// start itself would pass for it.
//
// Thread-safety: each thread reads and writes only its own word.
#pragma once

#include <cstdint>

using TThreadContext = std::uint32_t;

inline constexpr TThreadContext kMainThreadKind = 0x00100000;
inline constexpr TThreadContext kMainLikeThreadKind = 0x00200000;
inline constexpr TThreadContext kThreadKindMask = 0xFFFF0000;
// The word the program's entry stores on the main thread.
inline constexpr TThreadContext kMainThreadContext = 0x00100500;
// The word the fatal-error hook tests for (only its kind bits count).
inline constexpr TThreadContext kMainLikeThreadContext = 0x00200600;

// The calling thread's word; a thread that never stored one reads as
// kMainThreadContext.
TThreadContext SGetThreadContext();
// The calling thread's word as stored: 0 when it never stored one.
TThreadContext SGetStoredThreadContext();
// True when every kind bit of \p word is set in the stored word; the lower
// 16 bits of \p word are ignored.
bool SIsThreadOfKind(std::uint32_t word);

void SSetThreadContext(TThreadContext context);
// Stores 0.
void SClearThreadContext();
// Stores 0, then \p context.
void SResetThreadContext(TThreadContext context);

// Stores a word for the scope: the destructor stores 0 unless the scope was
// moved away.
class TThreadContextScope {
public:
  explicit TThreadContextScope(TThreadContext context) { SSetThreadContext(context); }
  TThreadContextScope(TThreadContextScope&& other) noexcept : mActive(other.mActive) {
    other.mActive = false;
  }
  TThreadContextScope(const TThreadContextScope&) = delete;
  TThreadContextScope& operator=(const TThreadContextScope&) = delete;
  TThreadContextScope& operator=(TThreadContextScope&&) = delete;
  ~TThreadContextScope() {
    if (mActive)
      SClearThreadContext();
  }

private:
  bool mActive = true;
};

// Stores kMainThreadContext and names the calling thread "MainThread". The
// program's entry does this once, on its main thread.
void SMarkMainThread();
// Only names the calling thread "MainThread".
void SNameMainThread();
