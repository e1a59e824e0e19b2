#include "quorvan/system/CpuFeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace quorvan::system {

bool HasCompareExchange16() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
    return false;
  return (ecx & bit_CMPXCHG16B) != 0;
#else
  // Other architectures have their own 16-byte atomics.
  return true;
#endif
}

} // namespace quorvan::system
