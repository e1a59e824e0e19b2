// Thread names and priorities as the framework asks for them. Names are kept
// by the system in at most 15 bytes; priorities come in the steps of Windows
// thread priority levels, which map onto nice values of the same size, and
// the real-time class is SCHED_FIFO.
//
// Thread-safety: no state; any thread.
#pragma once

#include <pthread.h>
#include <cstddef>
#include <string_view>

namespace quorvan::system {

// The longest name the system keeps for a thread, in bytes.
inline constexpr std::size_t kMaxThreadNameBytes = 15;

// Windows priority levels above normal.
inline constexpr int kThreadPriorityHighest = 2;
inline constexpr int kThreadPriorityTimeCritical = 15;

// The longest prefix of the UTF-8 name, up to its first NUL, that the system
// keeps whole: at most 15 bytes, never ending inside a character.
std::string_view ShortenThreadName(std::string_view utf8);

// Names the thread with the shortened name; 0, or the errno of the failure.
int SetThreadName(pthread_t thread, std::string_view utf8);
int SetCurrentThreadName(std::string_view utf8);

// Sets the calling thread's nice value \p level steps below the process's
// (clamped to -20..19). 0, or the errno of the failure (EACCES or EPERM
// when raising the priority is not allowed).
int SetCurrentThreadPriority(int level);

// Moves the calling thread into SCHED_FIFO at the middle of its range, below
// the system's own watchdog threads. 0, or the errno of the failure (EPERM
// without the right to real-time scheduling).
int SetCurrentThreadRealtime();

} // namespace quorvan::system
