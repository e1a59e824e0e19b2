#include "Kestos/memory/SmallBlockPool.h"

#include "Kestos/errors/FatalError.h"
#include "Kestos/memory/PrivateHeap.h"
#include "Kestos/text/TString.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <pthread.h>

namespace {

constexpr std::uint32_t kChunkBytes = 4096;
constexpr std::uint32_t kMaxBlockSize = static_cast<std::uint32_t>(SMaxSmallBlockSize()) - 1;
constexpr std::size_t kMaxReportLength = 512;

constexpr const char* kOutOfMemory = nullptr;
constexpr char kCorruptOnAllocation1[] = "Heap corrupt on allocation (1)";
constexpr char kCorruptOnAllocation2[] = "Heap corrupt on allocation (2)";
constexpr char kSizeMismatchOnAllocation[] = "Size mismatch upon allocation";
constexpr char kSizeMismatch[] = "Size mismatch upon deallocation";
constexpr char kInvalid[] = "Invalid deallocation";
constexpr char kMisaligned[] = "Misaligned deallocation";

std::uintptr_t Address(const void* p) {
  return reinterpret_cast<std::uintptr_t>(p);
}

// The process-wide pools, indexed by block size; never destroyed, so that
// blocks released during static destruction still find their pool.
union TPoolTable {
  constexpr TPoolTable() : mPools{} {}
  ~TPoolTable() {}
  TSmallBlockPool mPools[SMaxSmallBlockSize()];
};

constinit TPoolTable sPools;

// A block of size 0 is a block of size 1.
std::uint32_t PoolSize(std::size_t size) {
  return size ? static_cast<std::uint32_t>(size) : 1;
}

// A fork while another thread holds a pool would leave the child's pool
// locked for ever; hold them all across the fork.
void LockAllPools() {
  for (TSmallBlockPool& pool : sPools.mPools)
    pool.LockForFork();
}

void UnlockAllPools() {
  for (TSmallBlockPool& pool : sPools.mPools)
    pool.UnlockAfterFork();
}

[[maybe_unused]] const int sForkHandlers =
    pthread_atfork(LockAllPools, UnlockAllPools, UnlockAllPools);

} // namespace

// --- TSmallBlockChunk -------------------------------------------------------

void TSmallBlockChunk::Init(std::uint32_t blockSize, std::uint32_t blocks) {
  unsigned char* payload = Payload();
  for (std::uint32_t i = 0; i < blocks; ++i)
    payload[i * blockSize] = static_cast<std::uint8_t>(i + 1);
  mFirstFree = 0;
  mFreeCount = static_cast<std::uint8_t>(blocks);
  std::memset(mInUse, 0, sizeof mInUse);
}

void* TSmallBlockChunk::Allocate(std::uint32_t blockSize) {
  std::uint32_t index = mFirstFree;
  unsigned char* block = Payload() + index * blockSize;
  mFirstFree = *block;
  --mFreeCount;
  mInUse[index / 64] |= std::uint64_t{1} << (index % 64);
  return block;
}

bool TSmallBlockChunk::Release(void* block, std::uint32_t blockSize) {
  std::uintptr_t offset = Address(block) - Address(Payload());
  if (offset >= kChunkBytes)
    return false;
  // A payload is under 4 KiB, so 32-bit division will do.
  auto offset32 = static_cast<std::uint32_t>(offset);
  std::uint32_t index = offset32 / blockSize;
  std::uint64_t bit = std::uint64_t{1} << (index % 64);
  if (index >= kMaxBlocks || offset32 != index * blockSize || !(mInUse[index / 64] & bit))
    return false;
  mInUse[index / 64] &= ~bit;
  *static_cast<unsigned char*>(block) = mFirstFree;
  mFirstFree = static_cast<std::uint8_t>(index);
  ++mFreeCount;
  return true;
}

bool TSmallBlockChunk::Contains(const void* address, std::uint32_t payloadSize) const {
  return Address(address) - Address(Payload()) < payloadSize;
}

// --- TSmallBlockPool --------------------------------------------------------

TSmallBlockPool::~TSmallBlockPool() {
  for (std::uint32_t i = 0; i < mChunkCount; ++i)
    std::free(mTable[i]);
  std::free(mTable);
}

bool TSmallBlockPool::Init(std::uint32_t size) {
  std::lock_guard lock(mLock);
  return InitLocked(size);
}

__attribute__((noinline)) bool TSmallBlockPool::InitLocked(std::uint32_t size) {
  if (mTable)
    return true;
  if (size == 0 || size > kMaxBlockSize)
    return false;
  mTable = static_cast<TSmallBlockChunk**>(std::malloc(kTableGrowth * sizeof(TSmallBlockChunk*)));
  if (!mTable)
    return false;
  mTableCapacity = kTableGrowth;
  mBlockSize = size;
  mBlocksPerChunk = std::min(kChunkBytes / size, TSmallBlockChunk::kMaxBlocks);
  mPayloadSize = size * mBlocksPerChunk;
  mLastAllocation = -1;
  mLastRelease = -1;
  return true;
}

// Flattened: the lock costs most of an allocation; nothing else should add calls.
__attribute__((flatten)) void* TSmallBlockPool::Allocate(std::uint32_t size) {
  void* block = nullptr;
  const char* failure;
  {
    std::lock_guard lock(mLock);
    failure = AllocateLocked(size, block);
  }
  // Reported outside the lock: the fatal hook may allocate.
  if (!block) {
    if (failure)
      SReportMemoryCorruption(failure);
    SFatalOutOfMemory();
  }
  return block;
}

const char* TSmallBlockPool::AllocateLocked(std::uint32_t size, void*& block) {
  if (!mTable) {
    if (size == 0 || size > kMaxBlockSize)
      return kSizeMismatchOnAllocation;
    if (!InitLocked(size))
      return kOutOfMemory;
  }
  if (size != mBlockSize)
    return kSizeMismatchOnAllocation;
  TSmallBlockChunk* chunk = mCurrent;
  if (chunk) {
    if (chunk->mFreeCount == 0)
      return kCorruptOnAllocation1;
    mLastAllocation = static_cast<std::int32_t>(chunk->mTableIndex);
    if (chunk->mTableIndex >= mChunkCount || mTable[chunk->mTableIndex] != chunk)
      return kCorruptOnAllocation2;
    if (chunk->mFreeCount == mBlocksPerChunk)
      --mEmptyChunkCount;
    else if (chunk->mFreeCount == 1)
      UnlinkChunk(chunk);
  } else {
    chunk = NewChunk(size);
    if (!chunk)
      return kOutOfMemory;
  }
  block = chunk->Allocate(size);
  return nullptr;
}

__attribute__((flatten)) void TSmallBlockPool::Release(void* block, std::uint32_t size) {
  const char* failure;
  {
    std::lock_guard lock(mLock);
    failure = ReleaseLocked(block, size);
  }
  if (failure)
    SReportMemoryCorruption(failure);
}

const char* TSmallBlockPool::ReleaseLocked(void* block, std::uint32_t size) {
  if (!mTable || size != mBlockSize)
    return kSizeMismatch;
  std::int32_t index;
  if (mLastAllocation >= 0 && mTable[mLastAllocation]->Contains(block, mPayloadSize))
    index = mLastAllocation;
  else if (mLastRelease >= 0 && mTable[mLastRelease]->Contains(block, mPayloadSize))
    index = mLastRelease;
  else
    index = FindChunk(block);
  if (index < 0)
    return kInvalid;
  TSmallBlockChunk* chunk = mTable[index];
  if (!chunk->Release(block, size)) {
    std::uintptr_t offset = Address(block) - Address(chunk->Payload());
    return offset % size ? kMisaligned : kInvalid;
  }
  mLastRelease = index;
  if (chunk->mFreeCount == 1)
    LinkChunk(chunk);
  if (chunk->mFreeCount == mBlocksPerChunk && ++mEmptyChunkCount > kMaxEmptyChunks) {
    UnlinkChunk(chunk);
    FreeChunkAt(static_cast<std::uint32_t>(index));
    --mEmptyChunkCount;
  }
  return nullptr;
}

__attribute__((noinline)) TSmallBlockChunk* TSmallBlockPool::NewChunk(std::uint32_t size) {
  if (mChunkCount == mTableCapacity) {
    std::size_t capacity = std::size_t{mTableCapacity} + kTableGrowth;
    void* grown = std::realloc(mTable, capacity * sizeof(TSmallBlockChunk*));
    if (!grown)
      return nullptr;
    mTable = static_cast<TSmallBlockChunk**>(grown);
    mTableCapacity = static_cast<std::uint32_t>(capacity);
  }
  auto* chunk =
      static_cast<TSmallBlockChunk*>(std::malloc(sizeof(TSmallBlockChunk) + mPayloadSize));
  if (!chunk)
    return nullptr;
  chunk->Init(size, mBlocksPerChunk);
  chunk->mPrevious = nullptr;
  chunk->mNext = nullptr;
  InsertChunk(chunk);
  std::int32_t position = static_cast<std::int32_t>(chunk->mTableIndex);
  mLastAllocation = position;
  if (mLastRelease >= position)
    ++mLastRelease;
  LinkChunk(chunk);
  return chunk;
}

void TSmallBlockPool::InsertChunk(TSmallBlockChunk* chunk) {
  std::uint32_t low = 0;
  std::uint32_t high = mChunkCount;
  while (low < high) {
    std::uint32_t middle = low + (high - low) / 2;
    if (Address(mTable[middle]) < Address(chunk))
      low = middle + 1;
    else
      high = middle;
  }
  std::memmove(mTable + low + 1, mTable + low, (mChunkCount - low) * sizeof(TSmallBlockChunk*));
  mTable[low] = chunk;
  ++mChunkCount;
  Renumber(low);
}

__attribute__((noinline)) int TSmallBlockPool::FindChunk(const void* address) const {
  // The last chunk that starts at or below the address is the only candidate.
  std::uint32_t low = 0;
  std::uint32_t high = mChunkCount;
  while (low < high) {
    std::uint32_t middle = low + (high - low) / 2;
    if (Address(mTable[middle]) <= Address(address))
      low = middle + 1;
    else
      high = middle;
  }
  if (low == 0 || !mTable[low - 1]->Contains(address, mPayloadSize))
    return -1;
  return static_cast<int>(low - 1);
}

void TSmallBlockPool::LinkChunk(TSmallBlockChunk* chunk) {
  if (!mCurrent) {
    chunk->mPrevious = chunk;
    chunk->mNext = chunk;
    mCurrent = chunk;
    return;
  }
  // Just before the current chunk: the end of the ring.
  chunk->mNext = mCurrent;
  chunk->mPrevious = mCurrent->mPrevious;
  mCurrent->mPrevious->mNext = chunk;
  mCurrent->mPrevious = chunk;
}

void TSmallBlockPool::UnlinkChunk(TSmallBlockChunk* chunk) {
  if (chunk->mNext == chunk) {
    mCurrent = nullptr;
  } else {
    chunk->mPrevious->mNext = chunk->mNext;
    chunk->mNext->mPrevious = chunk->mPrevious;
    if (mCurrent == chunk)
      mCurrent = chunk->mNext;
  }
  chunk->mPrevious = nullptr;
  chunk->mNext = nullptr;
}

__attribute__((noinline)) void TSmallBlockPool::FreeChunkAt(std::uint32_t index) {
  std::free(mTable[index]);
  --mChunkCount;
  std::memmove(mTable + index, mTable + index + 1,
               (mChunkCount - index) * sizeof(TSmallBlockChunk*));
  Renumber(index);
  mLastAllocation = -1;
  mLastRelease = -1;
}

void TSmallBlockPool::Renumber(std::uint32_t from) {
  for (std::uint32_t i = from; i < mChunkCount; ++i)
    mTable[i]->mTableIndex = i;
}

std::uint32_t TSmallBlockPool::ChunkCount() const {
  std::lock_guard lock(mLock);
  return mChunkCount;
}

std::uint32_t TSmallBlockPool::EmptyChunkCount() const {
  std::lock_guard lock(mLock);
  return mEmptyChunkCount;
}

std::uint32_t TSmallBlockPool::TableCapacity() const {
  std::lock_guard lock(mLock);
  return mTableCapacity;
}

std::uint32_t TSmallBlockPool::BlocksPerChunk() const {
  std::lock_guard lock(mLock);
  return mBlocksPerChunk;
}

bool TSmallBlockPool::Owns(const void* address) const {
  std::lock_guard lock(mLock);
  return mTable && FindChunk(address) >= 0;
}

void TSmallBlockPool::LockForFork() {
  mLock.lock();
}

void TSmallBlockPool::UnlockAfterFork() {
  mLock.unlock();
}

// --- Entry points -----------------------------------------------------------

TSmallBlockPool& SSmallBlockPool(std::size_t size) {
  // Record 0 is never set up (size 0 is served by the pool of 1): it stands
  // in for the sizes that have no pool.
  return sPools.mPools[size < SMaxSmallBlockSize() ? PoolSize(size) : 0];
}

void* SAllocateSmall(std::size_t size) {
  if (size >= SMaxSmallBlockSize()) {
    void* block = SHeapAlloc(size);
    if (!block)
      SFatalOutOfMemory();
    return block;
  }
  std::uint32_t poolSize = PoolSize(size);
  return sPools.mPools[poolSize].Allocate(poolSize);
}

void* SAllocate(std::size_t size) {
  return SAllocateSmall(size);
}

void SDeallocate(void* block, std::size_t size) {
  if (!block)
    return;
  if (size >= SMaxSmallBlockSize()) {
    SHeapFree(block);
    return;
  }
  std::uint32_t poolSize = PoolSize(size);
  sPools.mPools[poolSize].Release(block, poolSize);
}

void* SAllocate8() {
  return sPools.mPools[8].Allocate(8);
}

void SDeallocate8(void* block) {
  if (block)
    sPools.mPools[8].Release(block, 8);
}

void SReportMemoryCorruption(const char* detail) {
  char text[kMaxReportLength + 1];
  std::snprintf(text, sizeof text, "Memory corrupt: %s", detail ? detail : "");
  SRaiseFatalError(TString(text));
}
