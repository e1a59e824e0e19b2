// The framework's sized allocator. Every framework object and every TString
// block is allocated with SAllocate and given back with SDeallocate and the
// same size. Sizes below SMaxSmallBlockSize() come from one exact-size pool per
// size, whose blocks are carved from malloc'd chunks; larger sizes come from
// the private heap. Exhaustion and every inconsistency found on release end
// the process through the fatal-error path.
//
// Thread-safety: SAllocate and SDeallocate may be called from any thread.
// Each thread has pools of its own, so the thread that allocated a block
// allocates and releases without a lock. A block released on another thread
// is checked against its pool's chunks under that pool's lock, marked as
// released (so that any later release of it, on any thread, is fatal) and
// handed over; the owning thread takes such blocks back when the pool runs
// out of free blocks, on its next allocation or release of any size once a
// whole chunk has come back that way, and when the thread ends. When a
// thread ends its pools give back every empty chunk and from then on take
// releases from other threads at once; the next new thread takes them over.
//
// A TSmallBlockPool on its own is single-thread state: one thread at a time.
#pragma once

#include "quorvan/system/SpinLock.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

// Returns size bytes; never null (exhaustion ends the process with "Out of
// memory"). A request of 0 bytes is served as a request of 1 byte, so such a
// block is given back with size 0 or 1.
void* SAllocate(std::size_t size);

// Gives back a block of SAllocate; size must be the size it was allocated
// with. A null block is ignored. A block that the pool of that size did not
// hand out is fatal memory corruption.
void SDeallocate(void* block, std::size_t size);

// Shortcuts for 8-byte blocks (used by the clean-up of failed constructions).
void* SAllocate8();
void SDeallocate8(void* block);

// The first size that does not come from a pool.
constexpr std::size_t SMaxSmallBlockSize() {
  return 64;
}

// The pool branch of SAllocate alone; sizes of SMaxSmallBlockSize() and more
// still go to the private heap.
void* SAllocateSmall(std::size_t size);

// Ends the process through SRaiseFatalError with "Memory corrupt: " and the
// detail, cut to 512 UTF-16 units in all.
[[noreturn]] void SReportMemoryCorruption(const char* detail);

// A malloc'd block holding this header and then a payload of blocks laid end
// to end. A free block's first byte holds the index of the next free block.
// The header is 16-byte aligned so that blocks whose size is a multiple of 16
// keep the alignment malloc gives.
struct alignas(16) TSmallBlockChunk {
  static constexpr std::uint32_t kMaxBlocks = 255;
  // The payload holds as many blocks as fit here, up to kMaxBlocks.
  static constexpr std::uint32_t kPayloadBytes = 4096;
  // Block index = offset × kReciprocals[block size] >> 32, exactly, for every
  // offset in a payload: a multiplication in place of a division.
  static constexpr std::array<std::uint64_t, 64> kReciprocals = [] {
    std::array<std::uint64_t, 64> reciprocals{};
    for (std::uint64_t size = 1; size < reciprocals.size(); ++size)
      reciprocals[size] = (std::uint64_t{1} << 32) / size + 1;
    return reciprocals;
  }();

  std::uint8_t mFirstFree;
  std::uint8_t mFreeCount;
  std::uint32_t mTableIndex;
  TSmallBlockChunk* mPrevious;
  TSmallBlockChunk* mNext;
  // One bit per block, set while the block is handed out; catches a block
  // that is released twice. Written by the pool's thread (under the lock
  // once that thread has ended); other threads read it under the lock.
  std::uint64_t mInUse[4];
  // One bit per block released on another thread and not yet taken back:
  // written under the pool's lock, read by the pool's thread without it.
  std::uint64_t mHandedOver[4];

  unsigned char* Payload() { return reinterpret_cast<unsigned char*>(this + 1); }
  const unsigned char* Payload() const { return reinterpret_cast<const unsigned char*>(this + 1); }

  void Init(std::uint32_t blockSize, std::uint32_t blocks);

  // Defined here, as they are on every allocation and release.
  void* Allocate(std::uint32_t blockSize) {
    std::uint32_t index = mFirstFree;
    unsigned char* block = Payload() + index * blockSize;
    mFirstFree = *block;
    --mFreeCount;
    Store(mInUse[index / 64], Load(mInUse[index / 64]) | Bit(index));
    return block;
  }

  // False when the block is not on a block boundary or is not handed out;
  // the chunk is then unchanged.
  bool Release(void* block, std::uint32_t blockSize) {
    std::uintptr_t offset = Offset(block);
    if (offset >= kPayloadBytes || offset / blockSize >= kMaxBlocks)
      return false;
    return ReleaseInPayload(block, blockSize);
  }

  // Release of a block that Contains() has placed in the payload, which
  // bounds its index: the pool's common path. A block handed over by
  // another thread is no longer handed out.
  bool ReleaseInPayload(void* block, std::uint32_t blockSize) {
    std::uintptr_t offset = Offset(block);
    std::uint32_t index = IndexAt(offset, blockSize);
    std::uint64_t inUse = Load(mInUse[index / 64]);
    std::uint64_t handedOver = Load(mHandedOver[index / 64]);
    if (static_cast<std::uint32_t>(offset) != index * blockSize ||
        !(inUse & ~handedOver & Bit(index)))
      return false;
    Store(mInUse[index / 64], inUse & ~Bit(index));
    *static_cast<unsigned char*>(block) = mFirstFree;
    mFirstFree = static_cast<std::uint8_t>(index);
    ++mFreeCount;
    return true;
  }

  // Under the pool's lock, on another thread: marks the block at index as
  // handed over; false when it is not handed out or is handed over already.
  bool MarkHandedOver(std::uint32_t index);
  // Under the pool's lock, on the pool's thread: false when the block at
  // index was not handed over.
  bool UnmarkHandedOver(std::uint32_t index);
  // Under the pool's lock: every block is free or handed over.
  bool AllReleased();

  static std::uint32_t IndexAt(std::uintptr_t offset, std::uint32_t blockSize) {
    return static_cast<std::uint32_t>((offset * kReciprocals[blockSize]) >> 32);
  }

  bool Contains(const void* address, std::uint32_t payloadSize) const {
    return Offset(address) < payloadSize;
  }

  // Of an address from the payload's start; wraps round below it.
  std::uintptr_t Offset(const void* address) const {
    return reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(Payload());
  }

  // The bit words are read by one thread while another writes them; single
  // loads and stores suffice, as each word has one writer at a time.
  static std::uint64_t Load(std::uint64_t& word) {
    return std::atomic_ref<std::uint64_t>(word).load(std::memory_order_relaxed);
  }
  static void Store(std::uint64_t& word, std::uint64_t value) {
    std::atomic_ref<std::uint64_t>(word).store(value, std::memory_order_relaxed);
  }
  static std::uint64_t Bit(std::uint32_t index) { return std::uint64_t{1} << (index % 64); }
};

// The pool of one block size: a table of its chunks sorted by address and a
// ring of the chunks that have a free block. At most five entirely free
// chunks are kept; further ones go back to free().
class TSmallBlockPool {
public:
  static constexpr std::uint32_t kTableGrowth = 100;
  static constexpr std::uint32_t kMaxEmptyChunks = 5;

  constexpr TSmallBlockPool() noexcept = default;
  TSmallBlockPool(const TSmallBlockPool&) = delete;
  TSmallBlockPool& operator=(const TSmallBlockPool&) = delete;
  // Frees every chunk. The pools of the threads are never destroyed.
  ~TSmallBlockPool();

  // Sets the pool up for blocks of size bytes (1 to 63); false when the first
  // chunk table cannot be obtained or the size is out of range. True when
  // already set up.
  bool Init(std::uint32_t size);
  // A block of the pool's size (which the first call sets up); never null.
  // Another size is fatal, as is exhaustion.
  void* Allocate(std::uint32_t size);
  // Fatal memory corruption when the size is not the pool's or the block is
  // not one that this pool handed out and that is still in use.
  void Release(void* block, std::uint32_t size);

  // Observers for diagnostics and tests, from any thread; EmptyChunkCount
  // only on the pool's own thread or once that thread has ended.
  std::uint32_t ChunkCount() const;
  std::uint32_t EmptyChunkCount() const;
  std::uint32_t TableCapacity() const;
  std::uint32_t BlocksPerChunk() const;
  bool Owns(const void* address) const;

  // Held across fork() so that the child never inherits a taken lock.
  void LockForFork();
  void UnlockAfterFork();

private:
  friend struct TSmallBlockPools;

  void* TryAllocate(std::uint32_t size);
  void* AllocateSlowly(std::uint32_t size);
  bool TryRelease(void* block);
  const char* ReleaseOwn(void* block, std::uint32_t size);
  const char* ReleaseAt(std::int32_t index, void* block, bool locked);
  std::int32_t Locate(const void* block) const;
  TSmallBlockChunk* HoldingChunk(std::int32_t index, const void* block) const;
  const char* HandOver(std::int32_t index, void* block, bool& chunkReleased);
  const char* TakeBackHandedOver();
  void FreeEmptyChunks();
  bool InitLocked(std::uint32_t size);
  TSmallBlockChunk* NewChunk(std::uint32_t size);
  void InsertChunk(TSmallBlockChunk* chunk);
  int FindChunk(const void* address) const;
  void LinkChunk(TSmallBlockChunk* chunk);
  void UnlinkChunk(TSmallBlockChunk* chunk);
  void FreeChunkAt(std::uint32_t index, bool locked);
  void Renumber(std::uint32_t from);

  // Three cache lines, so that another thread's release does not slow the
  // pool's own thread down.
  static constexpr std::size_t kLine = 64;

  // Written by the pool's own thread on every allocation and release.
  TSmallBlockChunk* mCurrent = nullptr;
  std::int32_t mLastAllocation = -1;
  std::int32_t mLastRelease = -1;
  std::uint32_t mEmptyChunkCount = 0;

  // The chunk table: the pool's own thread changes it only under the lock
  // and reads it without; other threads read it under the lock.
  alignas(kLine) TSmallBlockChunk** mTable = nullptr;
  std::uint32_t mTableCapacity = 0;
  std::uint32_t mChunkCount = 0;
  std::uint32_t mBlockSize = 0;
  std::uint32_t mBlocksPerChunk = 0;
  std::uint32_t mPayloadSize = 0;
  // The pool's thread has ended: other threads release into it directly,
  // under the lock, and it keeps no empty chunk.
  bool mOrphan = false;

  // Guards the chunk table, the orphan mark and the blocks handed over.
  alignas(kLine) mutable quorvan::system::SpinLock mLock;
  // Blocks released on other threads, not yet taken back.
  void** mHandedOver = nullptr;
  std::uint32_t mHandedOverCount = 0;
  std::uint32_t mHandedOverCapacity = 0;
};

// The calling thread's pool of blocks of size bytes (0 to 63; 0 is the pool of
// 1-byte blocks). Larger sizes get a pool that holds nothing and cannot be set
// up.
TSmallBlockPool& SSmallBlockPool(std::size_t size);

// Chunks held now by the pools of blocks of size bytes of every thread.
std::size_t SSmallBlockChunkCount(std::size_t size);
