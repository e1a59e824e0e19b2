#include "memory/TPrivateHeap.h"

#include "Kestos/memory/SmallBlockPool.h"

#include "quorvan/system/VirtualMemory.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * kKiB;

// A block filled with a mark derived from its own address and a seed, so
// that a block overwritten by another one is caught when checked.
struct Block {
  unsigned char* data;
  std::size_t size;
  unsigned char seed;

  unsigned char MarkAt(std::size_t i) const { return static_cast<unsigned char>(seed + i * 7); }
  void Fill() {
    for (std::size_t i = 0; i < size; ++i)
      data[i] = MarkAt(i);
  }
  bool Intact() const {
    for (std::size_t i = 0; i < size; ++i)
      if (data[i] != MarkAt(i))
        return false;
    return true;
  }
};

TEST(PrivateHeapTest, BlocksAreAlignedAndHoldTheirSize) {
  TPrivateHeap heap;
  std::vector<Block> blocks;
  for (std::size_t size : {1, 7, 22, 23, 24, 25, 64, 240, 241, 4000, 100000, 300000}) {
    auto* data = static_cast<unsigned char*>(heap.Allocate(size));
    ASSERT_NE(data, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % 8, 0u) << size;
    blocks.push_back({data, size, static_cast<unsigned char>(size)});
    blocks.back().Fill();
  }
  for (const Block& block : blocks) {
    EXPECT_TRUE(block.Intact()) << block.size;
    heap.Free(block.data);
  }
  heap.Free(nullptr);
}

TEST(PrivateHeapTest, ZeroAndHugeRequests) {
  TPrivateHeap heap;
  void* one = heap.Allocate(0);
  EXPECT_NE(one, nullptr);
  heap.Free(one);
  EXPECT_EQ(heap.Allocate(UINT64_MAX), nullptr);
  EXPECT_EQ(heap.Allocate(UINT64_MAX - 127), nullptr);
  // Below the limit, but no system has that much.
  EXPECT_EQ(heap.Allocate(UINT64_MAX - 128), nullptr);
  EXPECT_EQ(heap.Allocate(std::uint64_t{1} << 62), nullptr);
}

TEST(PrivateHeapTest, RequestsUpTo240BytesUseTheSmallBins) {
  struct Case {
    std::size_t request;
    std::size_t small;
    std::size_t large;
  };
  for (Case c : {Case{64, 1, 0}, Case{240, 1, 0}, Case{241, 0, 1}, Case{1000, 0, 1}}) {
    SCOPED_TRACE(c.request);
    TPrivateHeap heap;
    void* block = heap.Allocate(c.request);
    void* guard = heap.Allocate(64); // keeps the block away from the top chunk
    heap.Free(block);
    TPrivateHeapStats stats = heap.Stats();
    EXPECT_EQ(stats.smallBinChunks, c.small);
    EXPECT_EQ(stats.largeBinChunks, c.large);
    EXPECT_EQ(heap.Allocate(c.request), block);
    EXPECT_EQ(heap.Stats().smallBinChunks + heap.Stats().largeBinChunks, 0u);
    heap.Free(block);
    heap.Free(guard);
  }
}

TEST(PrivateHeapTest, NeighbouringFreeBlocksMerge) {
  // Chunks of 1112 bytes: too large to wait in a quick list, so freed ones
  // merge at once.
  TPrivateHeap heap;
  void* a = heap.Allocate(1100);
  void* b = heap.Allocate(1100);
  void* c = heap.Allocate(1100);
  void* guard = heap.Allocate(1100);
  heap.Free(a);
  heap.Free(c);
  EXPECT_EQ(heap.Stats().largeBinChunks, 2u);
  heap.Free(b);
  EXPECT_EQ(heap.Stats().largeBinChunks, 1u);
  // The merged chunk serves a request as large as all three.
  EXPECT_EQ(heap.Allocate(3 * 1112 - 15), a);
  heap.Free(a);
  heap.Free(guard);
}

TEST(PrivateHeapTest, FreedSmallBlocksServeALargeRequestBeforeTheHeapGrows) {
  // Fill the first segment with small blocks, free them all, and ask for one
  // block as large as all of them together: the heap must merge every freed
  // block, however it kept them, instead of asking the system for more.
  TPrivateHeap heap;
  constexpr std::size_t kChunk = 112; // the chunk of a 100-byte request
  std::vector<void*> blocks;
  do
    blocks.push_back(heap.Allocate(100));
  while (heap.Stats().topSize >= 2 * kChunk + 32);
  std::size_t footprint = heap.Stats().footprint;
  std::mt19937 random(3);
  std::vector<void*> shuffled = blocks;
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  for (void* block : shuffled)
    heap.Free(block);
  void* large = heap.Allocate(blocks.size() * kChunk - 15);
  EXPECT_EQ(large, blocks.front());
  EXPECT_EQ(heap.Stats().footprint, footprint);
  heap.Free(large);
}

TEST(PrivateHeapTest, PaddedRequestsOf256KiBGetARegionOfTheirOwn) {
  struct Case {
    std::size_t request;
    bool ownRegion;
  };
  // The chunk of a request is the request plus 15 rounded down to 8 bytes.
  for (Case c : {Case{256 * kKiB - 16, false}, Case{256 * kKiB - 15, true}, Case{256 * kKiB, true},
                 Case{3 * kMiB, true}}) {
    SCOPED_TRACE(c.request);
    TPrivateHeap heap;
    std::size_t regions = quorvan::system::VirtualRegionCount();
    auto* block = static_cast<unsigned char*>(heap.Allocate(c.request));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x3C, c.request);
    TPrivateHeapStats stats = heap.Stats();
    EXPECT_EQ(stats.directRegions, c.ownRegion ? 1u : 0u);
    EXPECT_EQ(stats.segments, c.ownRegion ? 0u : 1u);
    EXPECT_GE(stats.footprint, c.request);
    EXPECT_EQ(quorvan::system::VirtualRegionCount(), regions + 1);
    heap.Free(block);
    if (c.ownRegion) {
      EXPECT_EQ(heap.Stats().footprint, 0u);
      EXPECT_EQ(quorvan::system::VirtualRegionCount(), regions);
    }
  }
}

TEST(PrivateHeapTest, FreeMemoryServesALargeRequestBeforeANewRegion) {
  TPrivateHeap heap;
  // Just below the threshold: a segment of 320 KiB, left free.
  heap.Free(heap.Allocate(256 * kKiB - 32));
  std::size_t footprint = heap.Stats().footprint;
  void* large = heap.Allocate(300 * kKiB);
  TPrivateHeapStats stats = heap.Stats();
  EXPECT_EQ(stats.directRegions, 0u);
  EXPECT_EQ(stats.footprint, footprint);
  heap.Free(large);
}

std::vector<void*> AllocateSpread(TPrivateHeap& heap, std::size_t count, std::size_t size) {
  std::vector<void*> blocks;
  for (std::size_t i = 0; i < count; ++i) {
    blocks.push_back(heap.Allocate(size));
    EXPECT_NE(blocks.back(), nullptr);
  }
  return blocks;
}

TEST(PrivateHeapTest, KeepsFreeMemoryUpTo2MiB) {
  TPrivateHeap heap;
  std::vector<void*> blocks = AllocateSpread(heap, 12, 100 * kKiB);
  std::size_t footprint = heap.Stats().footprint;
  for (void* block : blocks)
    heap.Free(block);
  EXPECT_EQ(heap.Stats().footprint, footprint);
}

// Maps a page on each side of the heap region that holds \p block, so that
// no region the heap obtains later can join it, wherever the system (or a
// sanitizer's own mappings) would place it.
void GuardNeighbours(const void* block, std::vector<void*>& guards) {
  quorvan::system::VirtualRegion region{};
  ASSERT_TRUE(quorvan::system::VirtualQuery(block, region));
  const std::size_t page = quorvan::system::PageSize();
  auto* base = static_cast<char*>(region.base);
  for (char* at : {base - page, base + region.size}) {
    void* guard =
        ::mmap(at, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    // Taken already is as good: the heap cannot have that page either.
    if (guard != MAP_FAILED)
      guards.push_back(guard);
  }
}

TEST(PrivateHeapTest, GivesMemoryBackWhenMoreThan2MiBIsFree) {
  // Released in either order, the heap keeps no more than the trim threshold
  // and a few regions: the top chunk is trimmed whenever it grows past the
  // threshold, and segments that lie apart (forced here by guard pages on
  // both sides of each heap region) go back once wholly free.
  struct Case {
    const char* name;
    bool reverse;
    bool apart;
  };
  const Case cases[] = {
      {"last first", true, false}, {"first first", false, false}, {"segments apart", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPrivateHeap heap;
    std::vector<void*> blocks;
    std::vector<void*> guards;
    for (int i = 0; i < 60; ++i) {
      blocks.push_back(heap.Allocate(100 * kKiB));
      ASSERT_NE(blocks.back(), nullptr);
      if (c.apart)
        GuardNeighbours(blocks.back(), guards);
    }
    TPrivateHeapStats peak = heap.Stats();
    std::size_t peakRegions = quorvan::system::VirtualRegionCount();
    ASSERT_GT(peak.footprint, 6 * kMiB);
    if (c.apart) {
      EXPECT_GT(peak.segments, 5u);
    }
    if (c.reverse)
      std::reverse(blocks.begin(), blocks.end());
    for (void* block : blocks)
      heap.Free(block);
    TPrivateHeapStats stats = heap.Stats();
    EXPECT_LE(stats.footprint, TPrivateHeap::kTrimThreshold + 512 * kKiB);
    EXPECT_EQ(stats.maxFootprint, peak.footprint);
    EXPECT_LT(quorvan::system::VirtualRegionCount(), peakRegions);
    // The heap still works after giving memory back.
    for (void* block : AllocateSpread(heap, 30, 100 * kKiB))
      heap.Free(block);
    for (void* guard : guards)
      ::munmap(guard, quorvan::system::PageSize());
  }
}

TEST(PrivateHeapTest, DestructionGivesEveryRegionBack) {
  std::size_t regions = quorvan::system::VirtualRegionCount();
  {
    TPrivateHeap heap;
    AllocateSpread(heap, 20, 150 * kKiB);
    heap.Allocate(kMiB);
    EXPECT_GT(quorvan::system::VirtualRegionCount(), regions);
  }
  EXPECT_EQ(quorvan::system::VirtualRegionCount(), regions);
}

TEST(PrivateHeapTest, RandomUseKeepsEveryBlockIntact) {
  TPrivateHeap heap;
  std::mt19937_64 random(2024);
  std::vector<Block> live;
  auto randomSize = [&]() -> std::size_t {
    unsigned kind = random() % 100;
    if (kind < 60)
      return 1 + random() % 256;
    if (kind < 90)
      return 1 + random() % 8192;
    if (kind < 99)
      return 1 + random() % (200 * kKiB);
    return 256 * kKiB + random() % kMiB;
  };
  for (int step = 0; step < 30000; ++step) {
    if (live.size() < 800 && (live.empty() || random() % 100 < 52)) {
      std::size_t size = randomSize();
      auto* data = static_cast<unsigned char*>(heap.Allocate(size));
      ASSERT_NE(data, nullptr);
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(data) % 8, 0u);
      live.push_back({data, size, static_cast<unsigned char>(random())});
      live.back().Fill();
    } else {
      std::size_t at = random() % live.size();
      ASSERT_TRUE(live[at].Intact()) << "block of " << live[at].size << " bytes";
      heap.Free(live[at].data);
      live[at] = live.back();
      live.pop_back();
    }
  }
  for (const Block& block : live) {
    ASSERT_TRUE(block.Intact());
    heap.Free(block.data);
  }
  TPrivateHeapStats stats = heap.Stats();
  EXPECT_EQ(stats.directRegions, 0u);
  EXPECT_LE(stats.footprint, stats.maxFootprint);
}

TEST(AllocatorThreadTest, ThreadsShareThePoolsAndTheHeap) {
  constexpr int kThreads = 6;
  constexpr int kSteps = 20000;
  std::vector<std::vector<Block>> leftovers(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &leftovers] {
      std::mt19937 random(static_cast<unsigned>(t));
      std::vector<Block>& live = leftovers[t];
      for (int step = 0; step < kSteps; ++step) {
        if (live.empty() || random() % 100 < 55) {
          std::size_t size = random() % 4 ? random() % 64 : 64 + random() % 2000;
          auto* data = static_cast<unsigned char*>(SAllocate(size));
          live.push_back({data, size, static_cast<unsigned char>(random())});
          live.back().Fill();
        } else {
          std::size_t at = random() % live.size();
          if (!live[at].Intact())
            ADD_FAILURE() << "block of " << live[at].size << " bytes overwritten";
          SDeallocate(live[at].data, live[at].size);
          live[at] = live.back();
          live.pop_back();
        }
      }
    });
  for (std::thread& thread : threads)
    thread.join();
  // Blocks given back on a thread other than the one that took them.
  for (const std::vector<Block>& live : leftovers)
    for (const Block& block : live) {
      EXPECT_TRUE(block.Intact());
      SDeallocate(block.data, block.size);
    }
}

class PrivateHeapDeathTest : public testing::Test {
protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

void FreeTwice() {
  TPrivateHeap heap;
  void* block = heap.Allocate(100);
  heap.Allocate(100);
  heap.Free(block);
  heap.Free(block);
}
void FreeBelowTheHeap() {
  TPrivateHeap heap;
  heap.Allocate(100);
  static long notFromTheHeap[4];
  heap.Free(&notFromTheHeap[2]);
}
void FreeAfterOverrun() {
  TPrivateHeap heap;
  auto* block = static_cast<unsigned char*>(heap.Allocate(100));
  heap.Allocate(100);
  std::memset(block, 0, 112); // clears the next chunk's head
  heap.Free(block);
}
void AllocateAfterFreeListOverwrite() {
  TPrivateHeap heap;
  auto* first = static_cast<unsigned char*>(heap.Allocate(100));
  heap.Allocate(100);
  auto* second = static_cast<unsigned char*>(heap.Allocate(100));
  heap.Allocate(100);
  heap.Free(first);
  heap.Free(second);
  // A use after free writes a small number over the free-list link.
  const std::uintptr_t small = 0x1000;
  std::memcpy(second, &small, sizeof small);
  heap.Allocate(100);
  heap.Allocate(100);
}

TEST_F(PrivateHeapDeathTest, CorruptionAbortsWithoutAMessage) {
  for (void (*corrupt)() :
       {FreeTwice, FreeBelowTheHeap, FreeAfterOverrun, AllocateAfterFreeListOverwrite})
    EXPECT_EXIT(corrupt(), testing::KilledBySignal(SIGABRT), "^$");
}

} // namespace
