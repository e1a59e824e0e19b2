/*
 * Tests for TSmallBlockPool and the global SAllocate/SDeallocate functions. They cover how many
 * blocks fit in a chunk, the reciprocal table used to find a block's index, the limit on kept
 * empty chunks, table growth and the split of sizes between the per-size pools and SPrivateHeap.
 * They also cover blocks released on other threads, pools taken over after a thread ends, and the
 * fatal reports for corrupt releases. The global pools are shared across tests, so the threaded
 * tests each use their own size (37, 43, 29, 41) or compare SSmallBlockChunkCount before and
 * after. PoolOf8 writes each block's ordinal into it so that two overlapping blocks would show a
 * wrong number.
 */
#include "Kestos/memory/SmallBlockPool.h"

#include "Kestos/errors/FatalError.h"
#include "Kestos/text/TString.h"
#include "memory/TPrivateHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Blocks per chunk for size 8, matching the {8, 255} case below: allocating this many fills
// exactly one chunk.
constexpr std::uint32_t kBlocks8 = 255;

// Blocks of 8 bytes, each holding its own number so that overlapping blocks
// show up when the numbers are checked.
class PoolOf8 {
public:
  // Runs the checks and releases even when a test never calls ReleaseAll; after an explicit call,
  // mBlocks is empty and this does nothing.
  ~PoolOf8() { ReleaseAll(); }

  void AllocateBlocks(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      void* block = mPool.Allocate(8);
      // The number is the block's index in mBlocks (the third block holds 2), which ReleaseAll
      // compares against; clearing mBlocks restarts the numbering at 0.
      std::uint64_t number = mBlocks.size();
      std::memcpy(block, &number, sizeof number);
      mBlocks.push_back(block);
    }
  }

  // Checks every number, then releases in a shuffled order.
  void ReleaseAll() {
    for (std::size_t i = 0; i < mBlocks.size(); ++i) {
      std::uint64_t number;
      std::memcpy(&number, mBlocks[i], sizeof number);
      EXPECT_EQ(number, i);
    }
    // The fixed seed makes the release order differ from the allocation order while staying the
    // same on every run.
    std::shuffle(mBlocks.begin(), mBlocks.end(), std::mt19937(7));
    for (void* block : mBlocks)
      mPool.Release(block, 8);
    mBlocks.clear();
  }

  TSmallBlockPool& pool() { return mPool; }

private:
  TSmallBlockPool mPool;
  std::vector<void*> mBlocks;
};

// Each expected count equals min(255, 4096 / size): 4096 / 16 = 256 is capped to 255, 4096 / 17 =
// 240, 4096 / 40 = 102 and 4096 / 63 = 65, the same 4096 / size that later tests use for blocks
// per chunk.
TEST(SmallBlockPoolTest, BlocksPerChunkFollowsTheBlockSize) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{1, 255},  {8, 255},  {16, 255},
                                                           {17, 240}, {40, 102}, {63, 65}};
  for (auto [size, blocks] : cases) {
    TSmallBlockPool pool;
    ASSERT_TRUE(pool.Init(size));
    EXPECT_EQ(pool.BlocksPerChunk(), blocks) << "size " << size;
    EXPECT_EQ(pool.TableCapacity(), 100u);
  }
}

// Checks, for every block size from 1 to 63 and every payload offset, that multiplying by
// kReciprocals[size] and shifting right by 32 gives the same result as offset / size; the pool can
// then find a block's index without a division. Size 0 is never looked up.
TEST(SmallBlockPoolTest, ReciprocalsGiveTheBlockIndexOfEveryOffset) {
  for (std::uint64_t size = 1; size < SMaxSmallBlockSize(); ++size)
    for (std::uint64_t offset = 0; offset < TSmallBlockChunk::kPayloadBytes; ++offset)
      ASSERT_EQ((offset * TSmallBlockChunk::kReciprocals[size]) >> 32, offset / size)
          << offset << " / " << size;
}

// Valid sizes are 1 to 63; 0 and 64, the value of SMaxSmallBlockSize, both fail.
TEST(SmallBlockPoolTest, InitRefusesSizesWithoutAPool) {
  TSmallBlockPool none, tooLarge;
  EXPECT_FALSE(none.Init(0));
  EXPECT_FALSE(tooLarge.Init(64));
}

// After everything is released, both chunks are still kept as empty chunks, because two is below
// the limit of five.
TEST(SmallBlockPoolTest, A256thBlockNeedsASecondChunk) {
  PoolOf8 blocks;
  blocks.AllocateBlocks(kBlocks8);
  EXPECT_EQ(blocks.pool().ChunkCount(), 1u);
  blocks.AllocateBlocks(1);
  EXPECT_EQ(blocks.pool().ChunkCount(), 2u);
  blocks.ReleaseAll();
  EXPECT_EQ(blocks.pool().ChunkCount(), 2u);
  EXPECT_EQ(blocks.pool().EmptyChunkCount(), 2u);
}

// Eight full chunks shrink to the five-chunk limit once all their blocks are released. The next 5
// × 255 blocks fit in those kept chunks without creating a new one, and only the block after them
// adds a sixth chunk.
TEST(SmallBlockPoolTest, KeepsFiveEmptyChunksAndReusesThemFirst) {
  PoolOf8 blocks;
  blocks.AllocateBlocks(8 * kBlocks8);
  EXPECT_EQ(blocks.pool().ChunkCount(), 8u);
  blocks.ReleaseAll();
  EXPECT_EQ(blocks.pool().ChunkCount(), 5u);
  EXPECT_EQ(blocks.pool().EmptyChunkCount(), 5u);

  blocks.AllocateBlocks(5 * kBlocks8);
  EXPECT_EQ(blocks.pool().ChunkCount(), 5u);
  EXPECT_EQ(blocks.pool().EmptyChunkCount(), 0u);
  blocks.AllocateBlocks(1);
  EXPECT_EQ(blocks.pool().ChunkCount(), 6u);
}

// A new pool's table holds 100 chunks; the 101st chunk grows it to 200. Releasing everything still
// trims the chunks down to five.
TEST(SmallBlockPoolTest, The101stChunkGrowsTheTableBy100) {
  PoolOf8 blocks;
  blocks.AllocateBlocks(100 * kBlocks8);
  EXPECT_EQ(blocks.pool().ChunkCount(), 100u);
  EXPECT_EQ(blocks.pool().TableCapacity(), 100u);
  blocks.AllocateBlocks(1);
  EXPECT_EQ(blocks.pool().ChunkCount(), 101u);
  EXPECT_EQ(blocks.pool().TableCapacity(), 200u);
  blocks.ReleaseAll();
  EXPECT_EQ(blocks.pool().ChunkCount(), 5u);
}

TEST(SmallBlockPoolTest, InterleavedUseKeepsBlocksApart) {
  // Frees and reallocations in a random order across many chunks exercise
  // the ring, the table search and the empty-chunk limit together.
  TSmallBlockPool pool;
  std::mt19937 random(11);
  std::vector<std::pair<unsigned char*, unsigned char>> live;
  for (int step = 0; step < 40000; ++step) {
    // An empty live set forces an allocation. Allocating 55% of the time makes the set grow by
    // roughly 4000 blocks over the run, about 24 chunks at 170 blocks of 24 bytes each.
    if (live.empty() || random() % 100 < 55) {
      auto* block = static_cast<unsigned char*>(pool.Allocate(24));
      auto mark = static_cast<unsigned char>(random());
      std::memset(block, mark, 24);
      live.emplace_back(block, mark);
    } else {
      std::size_t at = random() % live.size();
      auto [block, mark] = live[at];
      // All 24 bytes must still hold the mark, so a block that overlapped another one would be
      // caught before it is released.
      ASSERT_EQ(std::count(block, block + 24, mark), 24);
      pool.Release(block, 24);
      // Moves the last entry into the gap so removal takes constant time; the order of live blocks
      // does not matter.
      live[at] = live.back();
      live.pop_back();
    }
  }
  for (auto [block, mark] : live) {
    ASSERT_EQ(std::count(block, block + 24, mark), 24);
    pool.Release(block, 24);
  }
  // Once every block is back, only kept empty chunks can remain, so the pool holds no more than
  // the limit and all of its chunks are empty.
  EXPECT_LE(pool.ChunkCount(), TSmallBlockPool::kMaxEmptyChunks);
  EXPECT_EQ(pool.EmptyChunkCount(), pool.ChunkCount());
}

// Sizes 1 to 63 are served by the pool of that exact size and never by the heap; 64 and above go
// to SPrivateHeap and to no pool.
TEST(SAllocateTest, SizesBelow64ComeFromTheirPoolAndLargerOnesFromTheHeap) {
  const std::size_t poolSizes[] = {1, 8, 17, 63};
  for (std::size_t size : poolSizes) {
    void* block = SAllocate(size);
    EXPECT_TRUE(SSmallBlockPool(size).Owns(block)) << size;
    EXPECT_FALSE(SPrivateHeap().Owns(block)) << size;
    SDeallocate(block, size);
  }
  const std::size_t heapSizes[] = {64, 65, 4096};
  for (std::size_t size : heapSizes) {
    void* block = SAllocate(size);
    EXPECT_TRUE(SPrivateHeap().Owns(block)) << size;
    EXPECT_FALSE(SSmallBlockPool(63).Owns(block)) << size;
    EXPECT_FALSE(SSmallBlockPool(size).Owns(block)) << size;
    // Writing every byte shows that the heap block really holds the requested size.
    std::memset(block, 0x5A, size);
    SDeallocate(block, size);
  }
  EXPECT_EQ(SMaxSmallBlockSize(), 64u);
  // SSmallBlockPool(64) can be called, but nothing is ever allocated from it.
  EXPECT_EQ(SSmallBlockPool(64).ChunkCount(), 0u);
}

// A zero-byte request is served from the pool of size 1, and its release accepts either 0 or 1 as
// the size.
TEST(SAllocateTest, ZeroBytesAreServedAsOne) {
  void* block = SAllocate(0);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(SSmallBlockPool(1).Owns(block));
  SDeallocate(block, 0);
  block = SAllocate(0);
  SDeallocate(block, 1);
}

// SAllocate8 and SAllocate(8) hand out blocks from the same pool, so SDeallocate8 can release
// blocks from either.
TEST(SAllocateTest, EightByteShortcutsUseThePoolOf8) {
  void* block = SAllocate8();
  EXPECT_TRUE(SSmallBlockPool(8).Owns(block));
  SDeallocate8(block);
  block = SAllocate(8);
  SDeallocate8(block);
}

// Null is accepted by every release path, for pool sizes, heap sizes, SDeallocate8 and SHeapFree.
TEST(SAllocateTest, ReleasingNullDoesNothing) {
  for (std::size_t size : {0, 8, 63, 64, 1000})
    SDeallocate(nullptr, size);
  SDeallocate8(nullptr);
  SHeapFree(nullptr);
}

// Blocks that several threads allocate, fill with their own marks and pass
// round; every receiver checks the marks before it releases the block.
TEST(SmallBlockPoolThreadsTest, BlocksPassedBetweenThreadsStayIntact) {
  constexpr int kThreads = 4;
  constexpr int kSteps = 20000;
  // These sizes span the pools from 1 to 63, so several per-size pools work at the same time.
  constexpr std::size_t kSizes[] = {1, 8, 24, 44, 63};
  struct TBlock {
    unsigned char* data;
    std::size_t size;
    unsigned char mark;
  };
  struct TMailbox {
    std::mutex lock;
    std::vector<TBlock> blocks;
  };
  TMailbox mailboxes[kThreads];
  std::atomic<bool> failed{false};
  // Records each pool's chunk count before the threads start, because chunks left over from other
  // tests make absolute counts meaningless.
  std::vector<std::size_t> before;
  for (std::size_t size : kSizes)
    before.push_back(SSmallBlockChunkCount(size));
  // The flag is read only after the threads have joined; the block is released whether or not its
  // marks matched.
  auto check = [&](const TBlock& block) {
    if (std::count(block.data, block.data + block.size, block.mark) !=
        static_cast<std::ptrdiff_t>(block.size))
      failed = true;
    SDeallocate(block.data, block.size);
  };
  auto work = [&](int index) {
    std::mt19937 random(static_cast<unsigned>(index) + 1);
    std::vector<TBlock> own;
    for (int step = 0; step < kSteps; ++step) {
      std::size_t size = kSizes[random() % std::size(kSizes)];
      TBlock block{static_cast<unsigned char*>(SAllocate(size)), size,
                   static_cast<unsigned char>(random())};
      std::memset(block.data, block.mark, size);
      // With choice 0 (one time in four) the block goes to the next thread's mailbox and is
      // released on a thread other than the one that allocated it. With choice 1 a random block of
      // the thread's own is released.
      unsigned choice = random() % 4;
      if (choice == 0) {
        TMailbox& next = mailboxes[(index + 1) % kThreads];
        std::lock_guard lock(next.lock);
        next.blocks.push_back(block);
      } else {
        own.push_back(block);
      }
      // The cap of 300 keeps each thread's own list bounded even when choice 1 comes up rarely.
      if (choice == 1 || own.size() > 300) {
        std::size_t at = random() % own.size();
        check(own[at]);
        own[at] = own.back();
        own.pop_back();
      }
      // Every 64 steps the mailbox is emptied by a swap under its lock, and the blocks are checked
      // and released after the lock is dropped.
      if (step % 64 == 0) {
        std::vector<TBlock> received;
        {
          std::lock_guard lock(mailboxes[index].lock);
          received.swap(mailboxes[index].blocks);
        }
        for (const TBlock& b : received)
          check(b);
      }
    }
    for (const TBlock& b : own)
      check(b);
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back(work, i);
  for (std::thread& thread : threads)
    thread.join();
  // Left in the mailboxes: their owners have ended.
  for (TMailbox& mailbox : mailboxes)
    for (const TBlock& b : mailbox.blocks)
      check(b);
  EXPECT_FALSE(failed);
  // Every chunk the threads made has gone back.
  for (std::size_t i = 0; i < std::size(kSizes); ++i)
    EXPECT_EQ(SSmallBlockChunkCount(kSizes[i]), before[i]) << kSizes[i];
}

// A producer whose blocks another thread releases: once its chunks are full
// it takes those blocks back instead of making new chunks. Size 37 is used by
// no other test.
TEST(SmallBlockPoolThreadsTest, BlocksReleasedElsewhereServeTheOwnerAgain) {
  constexpr std::size_t kSize = 37;
  constexpr std::size_t kChunks = 4;
  // 4096 / 37 = 110 blocks per chunk, so 440 blocks fill exactly four chunks.
  constexpr std::size_t kBlocks = kChunks * (4096 / kSize);
  std::promise<std::vector<void*>> allocated;
  std::promise<void> released;
  std::uint32_t chunksFilled = 0;
  std::uint32_t chunksRefilled = 0;
  std::thread producer([&] {
    std::vector<void*> blocks(kBlocks);
    for (void*& block : blocks) {
      block = SAllocate(kSize);
      std::memset(block, 0x37, kSize);
    }
    // Read on the producer thread, so this is the producer's own pool for size 37.
    chunksFilled = SSmallBlockPool(kSize).ChunkCount();
    allocated.set_value(blocks);
    // Waits until the main thread has released all 440 blocks.
    released.get_future().wait();
    // Allocating the same number again must reuse the blocks that the main thread released, so the
    // chunk count stays at four.
    for (void*& block : blocks)
      block = SAllocate(kSize);
    chunksRefilled = SSmallBlockPool(kSize).ChunkCount();
    for (void* block : blocks)
      SDeallocate(block, kSize);
  });
  // The main thread did not allocate these blocks; it checks their fill and releases them, which
  // makes every release a remote one.
  for (void* block : allocated.get_future().get()) {
    ASSERT_EQ(std::count(static_cast<char*>(block), static_cast<char*>(block) + kSize, 0x37),
              static_cast<std::ptrdiff_t>(kSize));
    SDeallocate(block, kSize);
  }
  released.set_value();
  producer.join();
  EXPECT_EQ(chunksFilled, kChunks);
  EXPECT_EQ(chunksRefilled, kChunks);
}

// A thread fills twelve chunks with blocks that another thread releases;
// its next allocation or release of another size takes them back, so that
// while it lives it keeps no more empty chunks than the limit. Size 43 is
// used by no other test.
TEST(SmallBlockPoolThreadsTest, ChunksReleasedElsewhereCountAgainstTheLimitAtOnce) {
  constexpr std::size_t kSize = 43;
  // 4096 / 43 = 95 blocks per chunk, so 1140 blocks fill twelve chunks.
  constexpr std::uint32_t kChunks = 12;
  for (bool nextIsRelease : {false, true}) {
    SCOPED_TRACE(nextIsRelease ? "next: a release" : "next: an allocation");
    std::promise<std::vector<void*>> allocated;
    std::promise<void> released;
    std::uint32_t chunksFilled = 0, chunksKept = 0, emptyKept = 0;
    std::thread owner([&] {
      // An 8-byte block is held so that the nextIsRelease pass has a release of another size to
      // make.
      void* other = SAllocate(8);
      std::vector<void*> blocks(kChunks * (4096 / kSize));
      for (void*& block : blocks)
        block = SAllocate(kSize);
      TSmallBlockPool& pool = SSmallBlockPool(kSize);
      chunksFilled = pool.ChunkCount();
      allocated.set_value(blocks);
      released.get_future().wait();
      // Either a release of size 8 or an allocation and release of size 16. Either operation, on a
      // size other than 43, must take back the 1140 remote releases and trim the twelve chunks
      // down to the limit.
      if (nextIsRelease) {
        SDeallocate(other, 8);
        other = nullptr;
      } else {
        SDeallocate(SAllocate(16), 16);
      }
      chunksKept = pool.ChunkCount();
      emptyKept = pool.EmptyChunkCount();
      // In the release case, other is null here, and releasing null does nothing.
      SDeallocate(other, 8);
    });
    for (void* block : allocated.get_future().get())
      SDeallocate(block, kSize);
    released.set_value();
    owner.join();
    EXPECT_EQ(chunksFilled, kChunks);
    EXPECT_EQ(chunksKept, TSmallBlockPool::kMaxEmptyChunks);
    EXPECT_EQ(emptyKept, TSmallBlockPool::kMaxEmptyChunks);
  }
}

// Several threads release one owner's blocks at once while the owner keeps
// allocating and releasing blocks of the same size: every block keeps the
// mark of the one use it was handed out for. Size 29 is used by no other
// test.
TEST(SmallBlockPoolThreadsTest, ManyThreadsReleasingOneOwnersBlocksKeepThemApart) {
  constexpr std::size_t kSize = 29;
  constexpr int kReleasers = 6;
  constexpr int kRounds = 30;
  // 1200 blocks are handed out in each of 30 rounds and split among six releasers.
  constexpr std::size_t kPerRound = 1200;
  struct TBlock {
    unsigned char* data;
    unsigned char mark;
  };
  auto take = [](unsigned char mark) {
    TBlock block{static_cast<unsigned char*>(SAllocate(kSize)), mark};
    std::memset(block.data, mark, kSize);
    return block;
  };
  std::atomic<int> damaged{0};
  auto give = [&](const TBlock& block) {
    if (std::count(block.data, block.data + kSize, block.mark) !=
        static_cast<std::ptrdiff_t>(kSize))
      ++damaged;
    SDeallocate(block.data, kSize);
  };
  const std::size_t before = SSmallBlockChunkCount(kSize);
  std::vector<TBlock> shared(kPerRound);
  // Seven parties, the owner and the six releasers. handedOut marks that shared has been filled,
  // and releasedAll marks that every shared block is back before the owner overwrites shared in
  // the next round.
  std::barrier<> handedOut(kReleasers + 1), releasedAll(kReleasers + 1);
  std::vector<std::thread> releasers;
  for (int r = 0; r < kReleasers; ++r)
    releasers.emplace_back([&, r] {
      for (int round = 0; round < kRounds; ++round) {
        handedOut.arrive_and_wait();
        // Releaser r takes the indices that leave remainder r when divided by 6, so each shared
        // block is released exactly once per round.
        for (std::size_t i = static_cast<std::size_t>(r); i < kPerRound; i += kReleasers)
          give(shared[i]);
        releasedAll.arrive_and_wait();
      }
    });
  std::thread owner([&] {
    std::mt19937 random(3);
    std::vector<TBlock> own;
    for (int round = 0; round < kRounds; ++round) {
      for (TBlock& block : shared)
        block = take(static_cast<unsigned char>(random()));
      handedOut.arrive_and_wait();
      // The owner keeps allocating and releasing its own blocks of size 29 while the releasers
      // free its shared blocks, so remote releases overlap the owner's own use of the pool.
      for (int step = 0; step < 2000; ++step) {
        if (own.size() < 300 && random() % 2) {
          own.push_back(take(static_cast<unsigned char>(random())));
        } else if (!own.empty()) {
          std::size_t at = random() % own.size();
          give(own[at]);
          own[at] = own.back();
          own.pop_back();
        }
      }
      releasedAll.arrive_and_wait();
    }
    for (const TBlock& block : own)
      give(block);
  });
  owner.join();
  for (std::thread& releaser : releasers)
    releaser.join();
  EXPECT_EQ(damaged, 0);
  EXPECT_EQ(SSmallBlockChunkCount(kSize), before);
}

// Size 41 is used by no other test.
TEST(SmallBlockPoolThreadsTest, AThreadThatEndsGivesItsChunksBack) {
  constexpr std::size_t kSize = 41;
  // 4096 / 41 = 99 blocks per chunk.
  constexpr std::uint32_t kPerChunk = 4096 / kSize;
  const std::size_t before = SSmallBlockChunkCount(kSize);
  std::vector<void*> kept;
  // Twelve chunks; the blocks of the first three outlive the thread, the
  // others end up in five kept empty chunks.
  std::thread([&] {
    std::vector<void*> blocks(12 * kPerChunk);
    for (void*& block : blocks) {
      block = SAllocate(kSize);
      std::memset(block, 0x41, kSize);
    }
    // The first 297 blocks, three full chunks, outlive the thread.
    kept.assign(blocks.begin(), blocks.begin() + 3 * kPerChunk);
    for (std::size_t i = kept.size(); i < blocks.size(); ++i)
      SDeallocate(blocks[i], kSize);
    // The blocks of the other nine chunks are released, but only five of those chunks are kept as
    // empty chunks.
    EXPECT_EQ(SSmallBlockPool(kSize).EmptyChunkCount(), TSmallBlockPool::kMaxEmptyChunks);
    EXPECT_EQ(SSmallBlockChunkCount(kSize), before + 3 + TSmallBlockPool::kMaxEmptyChunks);
  }).join();
  // When the thread ends, its five empty chunks go back and only the three chunks with live blocks
  // remain.
  EXPECT_EQ(SSmallBlockChunkCount(kSize), before + 3);

  // The next thread takes the pools over and releases one of the blocks
  // as its own; the rest go back from here, into the ended thread's pools.
  std::thread([&] {
    // The new thread's pool for size 41 already holds the three remaining chunks, which shows that
    // it took over the ended thread's pools.
    EXPECT_EQ(SSmallBlockPool(kSize).ChunkCount(), 3u);
    SDeallocate(kept.back(), kSize);
    kept.pop_back();
  }).join();
  // The main thread checks that the marks survived the handover and releases the rest; the count
  // then returns to where it started.
  for (void* block : kept) {
    ASSERT_EQ(std::count(static_cast<char*>(block), static_cast<char*>(block) + kSize, 0x41),
              static_cast<std::ptrdiff_t>(kSize));
    SDeallocate(block, kSize);
  }
  EXPECT_EQ(SSmallBlockChunkCount(kSize), before);
}

// Prints the message's length before its text; the long-detail case expects a length of 512 for a
// 1000-character detail.
void PrintingHook(const TString& message) {
  std::fprintf(stderr, "[%d] %s\n", message.GetLength(), message.ToUtf8String().c_str());
}

class SmallBlockPoolDeathTest : public testing::Test {
protected:
  // The threadsafe style re-runs the test binary for each death case, which suits the cases that
  // start threads.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Each case runs in a child process, so the pools it touches are fresh:
// sizes 13 and 12 are used nowhere else.
void ReleaseWithSizeNeverAllocated() {
  // The pool of size 13 has never allocated anything, so releasing an 8-byte block under that size
  // is reported as a size mismatch.
  SDeallocate(SAllocate(8), 13);
}
void ReleaseWithOtherAllocatedSize() {
  // Now the pool of size 12 has a chunk, so releasing the 8-byte block there is reported as an
  // invalid deallocation rather than a size mismatch.
  SAllocate(12);
  SDeallocate(SAllocate(8), 12);
}
void ReleaseMiddleOfBlock() {
  // An address 4 bytes into a 24-byte block does not start a block, so it is reported as
  // misaligned.
  SDeallocate(static_cast<char*>(SAllocate(24)) + 4, 24);
}
void ReleaseTwice() {
  void* block = SAllocate(8);
  SAllocate(8);
  SDeallocate(block, 8);
  SDeallocate(block, 8);
}
void ReleaseForeignPointer() {
  // The static array belongs to no pool; the allocation of 16 makes sure the pool of size 16 has a
  // chunk.
  static long notFromAPool[4];
  SAllocate(16);
  SDeallocate(notFromAPool, 16);
}
// Released twice on the main thread while its own thread waits.
void ReleaseTwiceOnAnotherThread() {
  std::promise<void*> allocated;
  std::promise<void> released;
  std::thread owner([&] {
    allocated.set_value(SAllocate(20));
    released.get_future().wait();
  });
  void* block = allocated.get_future().get();
  SDeallocate(block, 20);
  SDeallocate(block, 20);
  released.set_value();
  owner.join();
}
// A block released both on its own thread and on another one, in either
// order; its own thread then allocates it again and ends, taking back what
// the other thread released.
template <bool kOwnerFirst> void ReleaseOnItsThreadAndElsewhere() {
  std::promise<void*> allocated;
  std::promise<void> released;
  std::thread owner([&] {
    void* block = SAllocate(20);
    // A second live block stays in the owner's pool while the first is released twice.
    SAllocate(20);
    if (kOwnerFirst)
      SDeallocate(block, 20);
    allocated.set_value(block);
    released.get_future().wait();
    if (!kOwnerFirst)
      SDeallocate(block, 20);
    // The owner's allocation takes back the main thread's release of the same block, which meets
    // the owner's own release and is reported as invalid.
    SAllocate(20);
  });
  SDeallocate(allocated.get_future().get(), 20);
  released.set_value();
  owner.join();
}
void ReleaseTwiceAfterItsThreadEnded() {
  void* block = nullptr;
  std::thread([&] {
    block = SAllocate(20);
    SAllocate(20);
  }).join();
  // After the owner thread ends, both releases happen on the main thread, so the second finds the
  // block already free.
  SDeallocate(block, 20);
  SDeallocate(block, 20);
}
void ReleaseMiddleOfBlockOnAnotherThread() {
  std::promise<void*> allocated;
  std::promise<void> released;
  std::thread owner([&] {
    allocated.set_value(SAllocate(24));
    released.get_future().wait();
  });
  // A remote release 4 bytes inside a block must be reported as misaligned, just as a local one
  // is.
  SDeallocate(static_cast<char*>(allocated.get_future().get()) + 4, 24);
  released.set_value();
  owner.join();
}
void AllocateOtherSizeFromPool() {
  // The pool is used without Init; after it has served 8 bytes, a request for 9 is reported as a
  // size mismatch.
  static TSmallBlockPool pool;
  pool.Allocate(8);
  pool.Allocate(9);
}
void ReportLongDetail() {
  // A 1000-character detail; the expected report is capped at 512 characters.
  SReportMemoryCorruption(std::string(1000, 'x').c_str());
}

TEST_F(SmallBlockPoolDeathTest, CorruptionIsFatalWithItsReport) {
  struct Case {
    void (*run)();
    const char* report;
  };
  const Case cases[] = {
      {ReleaseWithSizeNeverAllocated, "Memory corrupt: Size mismatch upon deallocation\n"},
      {ReleaseWithOtherAllocatedSize, "Memory corrupt: Invalid deallocation\n"},
      {ReleaseMiddleOfBlock, "Memory corrupt: Misaligned deallocation\n"},
      {ReleaseTwice, "Memory corrupt: Invalid deallocation\n"},
      {ReleaseForeignPointer, "Memory corrupt: Invalid deallocation\n"},
      {ReleaseTwiceOnAnotherThread, "Memory corrupt: Invalid deallocation\n"},
      {ReleaseOnItsThreadAndElsewhere<true>, "Memory corrupt: Invalid deallocation\n"},
      {ReleaseOnItsThreadAndElsewhere<false>, "Memory corrupt: Invalid deallocation\n"},
      {ReleaseTwiceAfterItsThreadEnded, "Memory corrupt: Invalid deallocation\n"},
      {ReleaseMiddleOfBlockOnAnotherThread, "Memory corrupt: Misaligned deallocation\n"},
      {AllocateOtherSizeFromPool, "Memory corrupt: Size mismatch upon allocation\n"},
      {ReportLongDetail, "\\[512\\] Memory corrupt: x+\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    // Installs the printing hook in the child process, then expects exit code 1 and the report on
    // stderr; each report is a regular expression.
    EXPECT_EXIT(
        {
          SSetFatalErrorHook(&PrintingHook);
          c.run();
        },
        testing::ExitedWithCode(1), c.report);
  }
}

} // namespace
