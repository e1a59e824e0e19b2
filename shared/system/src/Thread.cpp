/*
 * Helpers for naming threads and setting their scheduling, built on pthreads and Linux priority
 * calls. Names are cut to kMaxThreadNameBytes without splitting a UTF-8 sequence before
 * pthread_setname_np sees them. Priority levels become nice values relative to the process's own
 * nice value, and the realtime call moves the calling thread to SCHED_FIFO. Each setter returns 0
 * or an error number.
 */
#include "quorvan/system/Thread.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <string>

namespace quorvan::system {

namespace {

constexpr int kMinNice = -20;
constexpr int kMaxNice = 19;

bool IsContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

std::string_view ShortenThreadName(std::string_view utf8) {
  // Text from an embedded NUL on is dropped, since the C string passed on would end there anyway.
  utf8 = utf8.substr(0, utf8.find('\0'));
  if (utf8.size() <= kMaxThreadNameBytes)
    return utf8;
  std::size_t cut = kMaxThreadNameBytes;
  // Backs up while the byte at the cut is a continuation byte, so the cut lands on the start of a
  // sequence: a two-byte character straddling the limit is dropped whole.
  while (cut > 0 && IsContinuationByte(utf8[cut]))
    --cut;
  return utf8.substr(0, cut);
}

int SetThreadName(pthread_t thread, std::string_view utf8) {
  const std::string name(ShortenThreadName(utf8));
  return ::pthread_setname_np(thread, name.c_str());
}

int SetCurrentThreadName(std::string_view utf8) {
  return SetThreadName(::pthread_self(), utf8);
}

int SetCurrentThreadPriority(int level) {
  // -1 is a valid nice value, so only errno tells a failure.
  errno = 0;
  const int processNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
  if (processNice == -1 && errno != 0)
    return errno;
  // A higher level means a lower nice value: with process nice 0, level 5 gives -5. The result is
  // clamped to -20..19.
  const int nice = std::clamp(processNice - level, kMinNice, kMaxNice);
  // On Linux a thread id here names that one thread.
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice) != 0)
    return errno;
  return 0;
}

int SetCurrentThreadRealtime() {
  sched_param parameters{};
  // Uses the middle of the SCHED_FIFO priority range, and the error number from
  // pthread_setschedparam is returned as is.
  parameters.sched_priority =
      (::sched_get_priority_min(SCHED_FIFO) + ::sched_get_priority_max(SCHED_FIFO)) / 2;
  return ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &parameters);
}

} // namespace quorvan::system
