/*
 * A page-granular allocator over anonymous mmap that keeps its own sorted table of the regions it
 * has handed out, so releases and queries are checked against exactly those regions. One constinit
 * RegionTable, guarded by a mutex, serves the four public functions. The table's array is itself
 * mmapped and grows by doubling into a fresh mapping. In QUORVAN_ASAN builds each region is
 * registered as a leak-checker root while it is live.
 */
#include "quorvan/system/VirtualMemory.h"

#include "quorvan/Sanitizers.h"
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

#if defined(QUORVAN_ASAN)
#include <sanitizer/lsan_interface.h>
#endif

namespace quorvan::system {

namespace {

// The record of live regions, sorted by base address. Its storage is mapped
// directly so that it never depends on the C runtime's heap.
class RegionTable {
public:
  void* allocate(std::size_t size);
  bool release(void* address, std::size_t size);
  bool query(const void* address, VirtualRegion& region);
  std::size_t count();

private:
  std::size_t lowerBound(std::uintptr_t address) const;
  bool reserve(std::size_t needed);

  std::mutex mMutex;
  // Entries [0, mCount) are sorted by base address; mCapacity is the number of slots in the
  // mapping.
  VirtualRegion* mRegions = nullptr;
  std::size_t mCount = 0;
  std::size_t mCapacity = 0;
};

// constinit makes the table ready before any dynamic initializer runs, so allocations made during
// startup find it initialized.
constinit RegionTable sRegions;

std::uintptr_t Address(const void* p) {
  return reinterpret_cast<std::uintptr_t>(p);
}

// Lets the leak checker see pointers that live in this memory.
void RegisterWithLeakChecker([[maybe_unused]] void* base, [[maybe_unused]] std::size_t size) {
#if defined(QUORVAN_ASAN)
  __lsan_register_root_region(base, size);
#endif
}

void UnregisterFromLeakChecker([[maybe_unused]] void* base, [[maybe_unused]] std::size_t size) {
#if defined(QUORVAN_ASAN)
  __lsan_unregister_root_region(base, size);
#endif
}

void* MapPages(std::size_t size) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

// Returns 0 when rounding would overflow, and allocate treats that as failure just like a zero
// request. With 4096-byte pages, 5000 becomes 8192. The mask requires the page size to be a power
// of two.
std::size_t RoundToPages(std::size_t size) {
  std::size_t page = PageSize();
  if (size > SIZE_MAX - (page - 1))
    return 0;
  return (size + page - 1) & ~(page - 1);
}

// Index of the first region whose base is not below address, or mCount if there is none.
std::size_t RegionTable::lowerBound(std::uintptr_t address) const {
  VirtualRegion* end = mRegions + mCount;
  VirtualRegion* it =
      std::lower_bound(mRegions, end, address, [](const VirtualRegion& r, std::uintptr_t a) {
        return Address(r.base) < a;
      });
  return static_cast<std::size_t>(it - mRegions);
}

bool RegionTable::reserve(std::size_t needed) {
  if (needed <= mCapacity)
    return true;
  // The first table fills one page, and each growth doubles it; the old mapping is unmapped only
  // after its entries are copied.
  std::size_t capacity = mCapacity ? mCapacity * 2 : PageSize() / sizeof(VirtualRegion);
  auto* grown = static_cast<VirtualRegion*>(MapPages(capacity * sizeof(VirtualRegion)));
  if (!grown)
    return false;
  if (mRegions) {
    std::memcpy(grown, mRegions, mCount * sizeof(VirtualRegion));
    munmap(mRegions, mCapacity * sizeof(VirtualRegion));
  }
  mRegions = grown;
  mCapacity = capacity;
  return true;
}

void* RegionTable::allocate(std::size_t size) {
  size = RoundToPages(size);
  if (size == 0)
    return nullptr;
  std::lock_guard lock(mMutex);
  // The slot is reserved before mapping, so a failed table growth never leaves a mapping that is
  // not recorded.
  if (!reserve(mCount + 1))
    return nullptr;
  void* base = MapPages(size);
  if (!base)
    return nullptr;
  // The region is inserted at its sorted place by shifting the later entries up one slot.
  std::size_t at = lowerBound(Address(base));
  std::memmove(mRegions + at + 1, mRegions + at, (mCount - at) * sizeof(VirtualRegion));
  mRegions[at] = {base, size};
  ++mCount;
  RegisterWithLeakChecker(base, size);
  return base;
}

bool RegionTable::release(void* address, std::size_t size) {
  std::uintptr_t start = Address(address);
  if (size == 0 || start > UINTPTR_MAX - size)
    return false;
  std::uintptr_t end = start + size;
  std::lock_guard lock(mMutex);
  // Check the whole walk first, so that a failed release leaves every region
  // with its owner.
  std::size_t first = lowerBound(start);
  std::size_t last = first;
  // The range must consist exactly of whole, adjacent recorded regions starting at address. For
  // regions [A, A+8K) and [A+8K, A+12K), (A, 12K) succeeds, while (A, 4K) fails because the first
  // region is larger than the range, so part of a region is never released.
  for (std::uintptr_t at = start; at < end; ++last) {
    if (last == mCount || Address(mRegions[last].base) != at || mRegions[last].size > end - at)
      return false;
    at += mRegions[last].size;
  }
  for (std::size_t i = first; i < last; ++i) {
    UnregisterFromLeakChecker(mRegions[i].base, mRegions[i].size);
    munmap(mRegions[i].base, mRegions[i].size);
  }
  std::memmove(mRegions + first, mRegions + last, (mCount - last) * sizeof(VirtualRegion));
  mCount -= last - first;
  return true;
}

bool RegionTable::query(const void* address, VirtualRegion& region) {
  std::uintptr_t at = Address(address);
  std::lock_guard lock(mMutex);
  // The lower bound of at + 1 is the first region starting above at, so the entry before it is the
  // only one that can contain at. The UINTPTR_MAX case avoids wrapping to zero.
  std::size_t i = lowerBound(at == UINTPTR_MAX ? at : at + 1);
  if (i == 0)
    return false;
  const VirtualRegion& candidate = mRegions[i - 1];
  // base is at or below at here, so the unsigned difference is the offset into the candidate.
  if (at - Address(candidate.base) >= candidate.size)
    return false;
  region = candidate;
  return true;
}

std::size_t RegionTable::count() {
  std::lock_guard lock(mMutex);
  return mCount;
}

} // namespace

std::size_t PageSize() {
  // Read from sysconf once and cached for all later calls.
  static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

void* VirtualAllocate(std::size_t size) {
  return sRegions.allocate(size);
}

bool VirtualRelease(void* address, std::size_t size) {
  return sRegions.release(address, size);
}

bool VirtualQuery(const void* address, VirtualRegion& region) {
  return sRegions.query(address, region);
}

std::size_t VirtualRegionCount() {
  return sRegions.count();
}

} // namespace quorvan::system
