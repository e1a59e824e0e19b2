// Processor features the program cannot run without, asked of CPUID.
//
// Thread-safety: no state; any thread.
#pragma once

namespace quorvan::system {

// The 16-byte compare-exchange (CMPXCHG16B, CPUID leaf 1, ECX bit 13).
bool HasCompareExchange16();

} // namespace quorvan::system
