// The framework's sized allocator. Every framework object and every TString
// block is allocated with SAllocate and given back with SDeallocate and the
// same size. Sizes below SMaxSmallBlockSize() come from one exact-size pool per
// size, whose blocks are carved from malloc'd chunks; larger sizes come from
// the private heap. Exhaustion and every inconsistency found on release end
// the process through the fatal-error path.
//
// Thread-safety: each pool has a lock of its own, and so does the private
// heap; all functions may be called from any thread. A pool's observers take
// its lock too, but their answer may be stale as soon as they return.
#pragma once

#include "quorvan/system/SpinLock.h"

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

  std::uint8_t mFirstFree;
  std::uint8_t mFreeCount;
  std::uint32_t mTableIndex;
  TSmallBlockChunk* mPrevious;
  TSmallBlockChunk* mNext;
  // One bit per block, set while the block is handed out; catches a block
  // that is released twice.
  std::uint64_t mInUse[4];

  unsigned char* Payload() { return reinterpret_cast<unsigned char*>(this + 1); }
  const unsigned char* Payload() const { return reinterpret_cast<const unsigned char*>(this + 1); }

  void Init(std::uint32_t blockSize, std::uint32_t blocks);
  void* Allocate(std::uint32_t blockSize);
  // False when the block is not on a block boundary or is not handed out;
  // the chunk is then unchanged.
  bool Release(void* block, std::uint32_t blockSize);
  bool Contains(const void* address, std::uint32_t payloadSize) const;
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
  // Frees every chunk. The process-wide pools are never destroyed.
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

  // Observers for diagnostics and tests.
  std::uint32_t ChunkCount() const;
  std::uint32_t EmptyChunkCount() const;
  std::uint32_t TableCapacity() const;
  std::uint32_t BlocksPerChunk() const;
  bool Owns(const void* address) const;

  // Held across fork() so that the child never inherits a taken lock.
  void LockForFork();
  void UnlockAfterFork();

private:
  const char* AllocateLocked(std::uint32_t size, void*& block);
  const char* ReleaseLocked(void* block, std::uint32_t size);
  bool InitLocked(std::uint32_t size);
  TSmallBlockChunk* NewChunk(std::uint32_t size);
  void InsertChunk(TSmallBlockChunk* chunk);
  int FindChunk(const void* address) const;
  void LinkChunk(TSmallBlockChunk* chunk);
  void UnlinkChunk(TSmallBlockChunk* chunk);
  void FreeChunkAt(std::uint32_t index);
  void Renumber(std::uint32_t from);

  mutable quorvan::system::SpinLock mLock;
  TSmallBlockChunk** mTable = nullptr;
  std::uint32_t mTableCapacity = 0;
  std::uint32_t mChunkCount = 0;
  std::uint32_t mEmptyChunkCount = 0;
  std::uint32_t mBlockSize = 0;
  std::uint32_t mBlocksPerChunk = 0;
  std::uint32_t mPayloadSize = 0;
  TSmallBlockChunk* mCurrent = nullptr;
  std::int32_t mLastAllocation = -1;
  std::int32_t mLastRelease = -1;
};

// The process-wide pool of blocks of size bytes (0 to 63; 0 is the pool of
// 1-byte blocks). Larger sizes get a pool that holds nothing and cannot be
// set up.
TSmallBlockPool& SSmallBlockPool(std::size_t size);
