// Takes from the calling process what an unprivileged run lacks, for tests
// of how refused scheduling requests are handled. Meant for a child process:
// there is no way back.
#pragma once

#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

// No real-time budget and, for root, no capabilities left.
inline void DropSchedulingRights() {
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_RTPRIO, &none);
  ::setrlimit(RLIMIT_NICE, &none);
  if (::geteuid() == 0) {
    constexpr id_t kNobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
      ::_exit(3);
  }
}
