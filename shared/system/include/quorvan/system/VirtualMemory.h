// Memory straight from the system (mmap/munmap) for the private allocators,
// with a record of every region handed out. A region is the unit of release:
// a range is given back only when it consists of whole regions, so an
// allocator that joins neighbouring regions can give back any of them but
// never a part of one.
//
// Thread-safety: all functions may be called from any thread; the region
// record has a lock of its own.
#pragma once

#include <cstddef>

namespace quorvan::system {

// The unit in which the allocators ask for and give back memory.
inline constexpr std::size_t kAllocationGranularity = 0x10000;

// The system's page size (sysconf).
std::size_t PageSize();

// A fresh region of readable, writable, zero-filled memory of size bytes
// rounded up to whole pages; null when size is 0 or the system refuses.
void* VirtualAllocate(std::size_t size);

// Gives back [address, address + size) when that range is made of whole
// regions of VirtualAllocate laid end to end; otherwise releases nothing and
// returns false.
bool VirtualRelease(void* address, std::size_t size);

struct VirtualRegion {
  void* base;
  std::size_t size;
};

// The region of VirtualAllocate that contains address; false when none does.
bool VirtualQuery(const void* address, VirtualRegion& region);

// Regions of VirtualAllocate not yet given back.
std::size_t VirtualRegionCount();

} // namespace quorvan::system
