/*
 * Tests page-granular virtual memory. VirtualAllocate rounds a size up to whole zeroed pages kept
 * as one region, and VirtualQuery maps any address inside back to that region. VirtualRelease
 * frees only exact runs of whole regions, and VirtualRegionCount tracks each allocation and
 * release.
 */
#include "quorvan/system/VirtualMemory.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

namespace quorvan::system {
namespace {

unsigned char* Bytes(void* p) {
  return static_cast<unsigned char*>(p);
}

TEST(VirtualMemoryTest, RegionIsWholePagesOfZeroedWritableMemory) {
  std::size_t page = PageSize();
  // The page arithmetic below assumes a power of two.
  ASSERT_TRUE(std::has_single_bit(page));
  std::size_t before = VirtualRegionCount();

  void* p = VirtualAllocate(page + 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(VirtualRegionCount(), before + 1);
  VirtualRegion region{};
  // page + 1 bytes round up to two pages, so an address seven bytes into the second page still
  // finds base p and size 2 * page.
  ASSERT_TRUE(VirtualQuery(Bytes(p) + page + 7, region));
  EXPECT_EQ(region.base, p);
  EXPECT_EQ(region.size, 2 * page);
  EXPECT_EQ(Bytes(p)[2 * page - 1], 0);
  std::memset(p, 0xA5, 2 * page);

  EXPECT_TRUE(VirtualRelease(p, 2 * page));
  EXPECT_EQ(VirtualRegionCount(), before);
  EXPECT_FALSE(VirtualQuery(p, region));
}

TEST(VirtualMemoryTest, ZeroSizeGivesNothing) {
  EXPECT_EQ(VirtualAllocate(0), nullptr);
}

TEST(VirtualMemoryTest, ReleaseOfAnythingButWholeRegionsReleasesNothing) {
  std::size_t page = PageSize();
  unsigned char* p = Bytes(VirtualAllocate(4 * page));
  ASSERT_NE(p, nullptr);
  std::size_t count = VirtualRegionCount();

  struct Case {
    const char* name;
    void* address;
    std::size_t size;
  };
  // Each range misses an exact region: too short, starting one page in, running past the end,
  // empty, or starting two bytes in.
  const Case cases[] = {
      {"front part", p, 2 * page},          {"tail", p + page, 3 * page},
      {"beyond the end", p, 5 * page},      {"empty range", p, 0},
      {"unknown address", p + 2, 4 * page},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(VirtualRelease(c.address, c.size));
    EXPECT_EQ(VirtualRegionCount(), count);
  }
  // Still mapped and usable.
  std::memset(p, 1, 4 * page);
  EXPECT_TRUE(VirtualRelease(p, 4 * page));
}

TEST(VirtualMemoryTest, ReleaseWalksNeighbouringRegions) {
  std::size_t size = kAllocationGranularity;
  unsigned char* first = Bytes(VirtualAllocate(size));
  unsigned char* second = Bytes(VirtualAllocate(size));
  ASSERT_TRUE(first && second);
  unsigned char* low = std::min(first, second);
  // The test needs the second region to begin exactly where the first ends; otherwise it frees
  // both and skips.
  if (low + size != std::max(first, second)) {
    VirtualRelease(first, size);
    VirtualRelease(second, size);
    GTEST_SKIP() << "the system placed the regions apart";
  }
  std::size_t count = VirtualRegionCount();
  // A range that covers one region and part of the other is refused whole.
  EXPECT_FALSE(VirtualRelease(low, size + PageSize()));
  EXPECT_EQ(VirtualRegionCount(), count);
  EXPECT_TRUE(VirtualRelease(low, 2 * size));
  EXPECT_EQ(VirtualRegionCount(), count - 2);
}

} // namespace
} // namespace quorvan::system
