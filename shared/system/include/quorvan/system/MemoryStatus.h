// Memory figures of the machine and of this process, in bytes, as Windows'
// memory status calls give them:
//   physical memory: sysinfo's total RAM;
//   address space: the user address space of a process (47 bits less one
//     page on x86-64), or the address-space limit (RLIMIT_AS) when lower;
//   working set: VmRSS, used address space: VmSize, private bytes (the
//     commit charge): VmData + VmStk, all of /proc/self/status.
//
// Thread-safety: no state; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace quorvan::system {

struct MemoryTotals {
  std::uint64_t physical = 0;
  std::uint64_t addressSpace = 0;
};

struct ProcessMemory {
  std::uint64_t workingSet = 0;
  std::uint64_t usedAddressSpace = 0;
  std::uint64_t privateBytes = 0;
};

// False when the system does not answer.
bool ReadMemoryTotals(MemoryTotals& totals);

// False when the status file cannot be read or lacks a figure.
bool ReadProcessMemory(ProcessMemory& memory, const std::string& statusFile = "/proc/self/status");

} // namespace quorvan::system
