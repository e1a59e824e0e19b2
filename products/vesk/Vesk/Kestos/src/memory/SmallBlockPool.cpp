#include "Kestos/memory/SmallBlockPool.h"

#include "Kestos/errors/FatalError.h"
#include "Kestos/memory/PrivateHeap.h"
#include "Kestos/text/TString.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include <pthread.h>

using quorvan::system::SpinLock;

namespace {

constexpr std::uint32_t kMaxBlockSize = static_cast<std::uint32_t>(SMaxSmallBlockSize()) - 1;
constexpr std::size_t kMaxReportLength = 512;

constexpr char kOutOfMemory[] = "Out of memory";
constexpr char kCorruptOnAllocation1[] = "Heap corrupt on allocation (1)";
constexpr char kCorruptOnAllocation2[] = "Heap corrupt on allocation (2)";
constexpr char kSizeMismatchOnAllocation[] = "Size mismatch upon allocation";
constexpr char kSizeMismatch[] = "Size mismatch upon deallocation";
constexpr char kInvalid[] = "Invalid deallocation";
constexpr char kMisaligned[] = "Misaligned deallocation";
// Not a failure: the block is not in the pool asked, but may be in another.
constexpr char kNotHere[] = "";

std::uintptr_t Address(const void* p) {
  return reinterpret_cast<std::uintptr_t>(p);
}

// A block of size 0 is a block of size 1.
std::uint32_t PoolSize(std::size_t size) {
  return size ? static_cast<std::uint32_t>(size) : 1;
}

// Record 0 is never set up (size 0 is served by the pool of 1): it stands in
// for the sizes that have no pool.
std::uint32_t RecordIndex(std::size_t size) {
  return size < SMaxSmallBlockSize() ? PoolSize(size) : 0;
}

[[noreturn]] __attribute__((noinline, cold)) void Report(const char* failure) {
  if (failure == kOutOfMemory)
    SFatalOutOfMemory();
  SReportMemoryCorruption(failure);
}

// Takes the lock unless the caller holds it already.
std::unique_lock<SpinLock> LockUnlessHeld(SpinLock& lock, bool held) {
  return held ? std::unique_lock(lock, std::defer_lock) : std::unique_lock(lock);
}

// The block sizes whose pool some thread has set up: a release to a size
// never set up is a size mismatch.
constinit std::atomic<std::uint64_t> sSizesSetUp{0};

} // namespace

// One thread's pools. Records are never destroyed: when its thread ends a
// record waits, orphaned, for the next new thread to take it over.
struct TSmallBlockPools {
  TSmallBlockPool mPools[SMaxSmallBlockSize()];
  // Every record; guarded by sRecordsLock for writing, read without it.
  TSmallBlockPools* mNext = nullptr;
  // The orphaned records; guarded by sRecordsLock.
  TSmallBlockPools* mNextOrphan = nullptr;
  // One bit per block size whose pool has a chunk that other threads have
  // wholly released: set by those threads, cleared by the pools' own thread
  // as it takes the blocks back. Apart, as it is read on every allocation and
  // release.
  alignas(64) std::atomic<std::uint64_t> mToTakeBack{0};

  static TSmallBlockPools& ForThisThread();
  static void ThreadEnded(void* record);
  static void* Allocate(std::uint32_t size);
  static void* AllocateOnNewThread(std::uint32_t size);
  static void* AllocateSlowly(TSmallBlockPools* pools, std::uint32_t size);
  static void Release(void* block, std::uint32_t size);
  static void ReleaseSlowly(void* block, std::uint32_t size, TSmallBlockPools* pools);
  static void ReleaseElsewhere(void* block, std::uint32_t size, const TSmallBlockPools* own);
  static bool TryReleaseInto(TSmallBlockPools* record, void* block, std::uint32_t size);
  void* TakeBack(void* result = nullptr);
  void Orphan();
  void Adopt();
};

namespace {

// Guards the list of every record and the orphan list.
constinit SpinLock sRecordsLock;
constinit std::atomic<TSmallBlockPools*> sRecords{nullptr};
constinit TSmallBlockPools* sOrphans = nullptr;

// The calling thread's record; null until it first allocates, and again
// once it has ended.
constinit thread_local TSmallBlockPools* tPools __attribute__((tls_model("initial-exec"))) =
    nullptr;
// The record that took this thread's last release of another thread's block.
constinit thread_local TSmallBlockPools* tLastElsewhere __attribute__((tls_model("initial-exec"))) =
    nullptr;

pthread_key_t sThreadEndKey;
pthread_once_t sThreadEndKeyOnce = PTHREAD_ONCE_INIT;

void CreateThreadEndKey() {
  if (pthread_key_create(&sThreadEndKey, &TSmallBlockPools::ThreadEnded) != 0)
    SFatalOutOfMemory();
}

// A fork while another thread holds a pool would leave the child's pool
// locked for ever; hold them all across the fork. The records lock keeps
// the list of records still meanwhile.
void LockAllPools() {
  sRecordsLock.lock();
  for (TSmallBlockPools* record = sRecords.load(std::memory_order_acquire); record;
       record = record->mNext)
    for (TSmallBlockPool& pool : record->mPools)
      pool.LockForFork();
}

void UnlockAllPools() {
  for (TSmallBlockPools* record = sRecords.load(std::memory_order_acquire); record;
       record = record->mNext)
    for (TSmallBlockPool& pool : record->mPools)
      pool.UnlockAfterFork();
  sRecordsLock.unlock();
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
  std::memset(mHandedOver, 0, sizeof mHandedOver);
}

bool TSmallBlockChunk::MarkHandedOver(std::uint32_t index) {
  std::uint64_t& handedOver = mHandedOver[index / 64];
  if (!(Load(mInUse[index / 64]) & ~handedOver & Bit(index)))
    return false;
  Store(handedOver, handedOver | Bit(index));
  return true;
}

bool TSmallBlockChunk::UnmarkHandedOver(std::uint32_t index) {
  std::uint64_t& handedOver = mHandedOver[index / 64];
  if (!(handedOver & Bit(index)))
    return false;
  Store(handedOver, handedOver & ~Bit(index));
  return true;
}

bool TSmallBlockChunk::AllReleased() {
  for (std::size_t i = 0; i < std::size(mInUse); ++i)
    if (Load(mInUse[i]) & ~mHandedOver[i])
      return false;
  return true;
}

// --- TSmallBlockPool --------------------------------------------------------

TSmallBlockPool::~TSmallBlockPool() {
  for (std::uint32_t i = 0; i < mChunkCount; ++i)
    std::free(mTable[i]);
  std::free(mTable);
  std::free(mHandedOver);
}

bool TSmallBlockPool::Init(std::uint32_t size) {
  std::lock_guard lock(mLock);
  return InitLocked(size);
}

bool TSmallBlockPool::InitLocked(std::uint32_t size) {
  if (mTable)
    return true;
  if (size == 0 || size > kMaxBlockSize)
    return false;
  mTable = static_cast<TSmallBlockChunk**>(std::malloc(kTableGrowth * sizeof(TSmallBlockChunk*)));
  if (!mTable)
    return false;
  mTableCapacity = kTableGrowth;
  mBlockSize = size;
  mBlocksPerChunk = std::min(TSmallBlockChunk::kPayloadBytes / size, TSmallBlockChunk::kMaxBlocks);
  mPayloadSize = size * mBlocksPerChunk;
  mLastAllocation = -1;
  mLastRelease = -1;
  sSizesSetUp.fetch_or(std::uint64_t{1} << size, std::memory_order_relaxed);
  return true;
}

// The chunk at index if it holds the block; null for index -1.
__attribute__((always_inline)) inline TSmallBlockChunk*
TSmallBlockPool::HoldingChunk(std::int32_t index, const void* block) const {
  if (index < 0 || !mTable[index]->Contains(block, mPayloadSize))
    return nullptr;
  return mTable[index];
}

// The common path, a few loads and stores, for a size that is the pool's:
// null when the current chunk is missing or inconsistent or gives its last
// block, for the full steps below.
__attribute__((always_inline)) inline void* TSmallBlockPool::TryAllocate(std::uint32_t size) {
  TSmallBlockChunk* chunk = mCurrent;
  if (!chunk) [[unlikely]]
    return nullptr;
  std::uint32_t freeCount = chunk->mFreeCount;
  std::uint32_t index = chunk->mTableIndex;
  if (freeCount <= 1 || index >= mChunkCount || mTable[index] != chunk) [[unlikely]]
    return nullptr;
  mLastAllocation = static_cast<std::int32_t>(index);
  mEmptyChunkCount -= freeCount == mBlocksPerChunk;
  return chunk->Allocate(size);
}

void* TSmallBlockPool::Allocate(std::uint32_t size) {
  if (size == mBlockSize)
    if (void* block = TryAllocate(size))
      return block;
  return AllocateSlowly(size);
}

__attribute__((noinline)) void* TSmallBlockPool::AllocateSlowly(std::uint32_t size) {
  if (!mTable) {
    if (size == 0 || size > kMaxBlockSize)
      Report(kSizeMismatchOnAllocation);
    if (!Init(size))
      SFatalOutOfMemory();
  }
  if (size != mBlockSize)
    Report(kSizeMismatchOnAllocation);
  // Blocks that other threads released may spare a new chunk.
  if (!mCurrent) {
    const char* failure;
    {
      std::lock_guard lock(mLock);
      failure = TakeBackHandedOver();
    }
    if (failure)
      Report(failure);
  }
  TSmallBlockChunk* chunk = mCurrent;
  if (!chunk) {
    chunk = NewChunk(size);
    if (!chunk)
      SFatalOutOfMemory();
    return chunk->Allocate(size);
  }
  if (chunk->mFreeCount == 0)
    Report(kCorruptOnAllocation1);
  mLastAllocation = static_cast<std::int32_t>(chunk->mTableIndex);
  if (chunk->mTableIndex >= mChunkCount || mTable[chunk->mTableIndex] != chunk)
    Report(kCorruptOnAllocation2);
  if (chunk->mFreeCount == mBlocksPerChunk)
    --mEmptyChunkCount;
  else if (chunk->mFreeCount == 1)
    UnlinkChunk(chunk);
  return chunk->Allocate(size);
}

// The common path of the pool's own thread: false, with nothing changed,
// unless the block is in the current, last-release or last-allocation chunk
// and its release neither links the chunk into the ring nor gives it back.
// The size is not compared: the threads' pools are indexed by it, and the
// chunk's own geometry checks the block.
__attribute__((always_inline)) inline bool TSmallBlockPool::TryRelease(void* block) {
  // The current chunk is mostly the one of the last allocation, and one
  // load nearer.
  TSmallBlockChunk* chunk = mCurrent;
  if (!chunk || !chunk->Contains(block, mPayloadSize)) {
    chunk = HoldingChunk(mLastRelease, block);
    if (!chunk)
      chunk = HoldingChunk(mLastAllocation, block);
    if (!chunk)
      return false;
  }
  auto index = static_cast<std::int32_t>(chunk->mTableIndex);
  std::uint32_t freeCount = chunk->mFreeCount;
  // The pool's own thread never has an orphaned pool.
  if (freeCount == 0 || (freeCount + 1 == mBlocksPerChunk && mEmptyChunkCount >= kMaxEmptyChunks))
    return false;
  if (!chunk->ReleaseInPayload(block, mBlockSize)) [[unlikely]]
    return false;
  mLastRelease = index;
  mEmptyChunkCount += freeCount + 1 == mBlocksPerChunk;
  return true;
}

void TSmallBlockPool::Release(void* block, std::uint32_t size) {
  const char* failure = ReleaseOwn(block, size);
  if (failure == kNotHere)
    failure = !mTable || size != mBlockSize ? kSizeMismatch : kInvalid;
  if (failure)
    Report(failure);
}

// kNotHere when no chunk of this pool holds the block.
const char* TSmallBlockPool::ReleaseOwn(void* block, std::uint32_t size) {
  if (!mTable || size != mBlockSize)
    return kNotHere;
  std::int32_t index = Locate(block);
  if (index < 0)
    return kNotHere;
  return ReleaseAt(index, block, false);
}

// The last-allocation and last-release chunks catch the common patterns
// before the table is searched.
std::int32_t TSmallBlockPool::Locate(const void* block) const {
  if (HoldingChunk(mLastAllocation, block))
    return mLastAllocation;
  if (HoldingChunk(mLastRelease, block))
    return mLastRelease;
  return FindChunk(block);
}

// locked: the caller holds the lock (another thread releasing into an
// orphaned pool, or the pool's own thread as it ends).
const char* TSmallBlockPool::ReleaseAt(std::int32_t index, void* block, bool locked) {
  TSmallBlockChunk* chunk = mTable[index];
  if (!chunk->Release(block, mBlockSize)) [[unlikely]]
    return chunk->Offset(block) % mBlockSize ? kMisaligned : kInvalid;
  mLastRelease = index;
  if (chunk->mFreeCount == 1)
    LinkChunk(chunk);
  std::uint32_t keep = mOrphan ? 0 : kMaxEmptyChunks;
  if (chunk->mFreeCount == mBlocksPerChunk && ++mEmptyChunkCount > keep) {
    UnlinkChunk(chunk);
    FreeChunkAt(static_cast<std::uint32_t>(index), locked);
    --mEmptyChunkCount;
  }
  return nullptr;
}

// Another thread's release, under the lock, of a block in the chunk at
// index: marked, so that a second release on any thread is fatal, and kept
// until the pool's thread takes it back. chunkReleased: every block of the
// chunk is now free or handed over.
const char* TSmallBlockPool::HandOver(std::int32_t index, void* block, bool& chunkReleased) {
  TSmallBlockChunk* chunk = mTable[index];
  std::uintptr_t offset = chunk->Offset(block);
  if (offset % mBlockSize)
    return kMisaligned;
  if (mHandedOverCount == mHandedOverCapacity) {
    std::uint32_t capacity = std::max<std::uint32_t>(2 * mHandedOverCapacity, 64);
    void* grown = std::realloc(mHandedOver, capacity * sizeof(void*));
    if (!grown)
      return kOutOfMemory;
    mHandedOver = static_cast<void**>(grown);
    mHandedOverCapacity = capacity;
  }
  if (!chunk->MarkHandedOver(TSmallBlockChunk::IndexAt(offset, mBlockSize)))
    return kInvalid;
  mHandedOver[mHandedOverCount++] = block;
  chunkReleased = chunk->AllReleased();
  return nullptr;
}

// Under the lock, on the pool's thread: releases the blocks other threads
// handed over, with every check of a release; the first failure stops it.
const char* TSmallBlockPool::TakeBackHandedOver() {
  std::uint32_t count = std::exchange(mHandedOverCount, 0);
  for (std::uint32_t i = 0; i < count; ++i) {
    void* block = mHandedOver[i];
    std::int32_t index = Locate(block);
    if (index < 0)
      return kInvalid;
    TSmallBlockChunk* chunk = mTable[index];
    if (!chunk->UnmarkHandedOver(TSmallBlockChunk::IndexAt(chunk->Offset(block), mBlockSize)))
      return kInvalid;
    if (const char* failure = ReleaseAt(index, block, true))
      return failure;
  }
  return nullptr;
}

// Under the lock.
void TSmallBlockPool::FreeEmptyChunks() {
  for (std::uint32_t i = mChunkCount; i-- > 0;) {
    TSmallBlockChunk* chunk = mTable[i];
    if (chunk->mFreeCount != mBlocksPerChunk)
      continue;
    UnlinkChunk(chunk);
    FreeChunkAt(i, true);
    --mEmptyChunkCount;
  }
}

__attribute__((noinline)) TSmallBlockChunk* TSmallBlockPool::NewChunk(std::uint32_t size) {
  auto* chunk =
      static_cast<TSmallBlockChunk*>(std::malloc(sizeof(TSmallBlockChunk) + mPayloadSize));
  if (!chunk)
    return nullptr;
  chunk->Init(size, mBlocksPerChunk);
  chunk->mPrevious = nullptr;
  chunk->mNext = nullptr;
  {
    std::lock_guard lock(mLock);
    if (mChunkCount == mTableCapacity) {
      std::size_t capacity = std::size_t{mTableCapacity} + kTableGrowth;
      void* grown = std::realloc(mTable, capacity * sizeof(TSmallBlockChunk*));
      if (!grown) {
        std::free(chunk);
        return nullptr;
      }
      mTable = static_cast<TSmallBlockChunk**>(grown);
      mTableCapacity = static_cast<std::uint32_t>(capacity);
    }
    InsertChunk(chunk);
  }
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

__attribute__((noinline)) void TSmallBlockPool::FreeChunkAt(std::uint32_t index, bool locked) {
  {
    std::unique_lock lock = LockUnlessHeld(mLock, locked);
    std::free(mTable[index]);
    --mChunkCount;
    std::memmove(mTable + index, mTable + index + 1,
                 (mChunkCount - index) * sizeof(TSmallBlockChunk*));
    Renumber(index);
  }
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

// --- The threads' pools -----------------------------------------------------

// The first allocation or release of a thread: an orphaned record if there
// is one, else a new one. Its end is watched through a thread-specific value.
__attribute__((noinline)) TSmallBlockPools& TSmallBlockPools::ForThisThread() {
  if (tPools)
    return *tPools;
  TSmallBlockPools* record;
  {
    std::lock_guard lock(sRecordsLock);
    record = sOrphans;
    if (record)
      sOrphans = record->mNextOrphan;
  }
  if (record) {
    record->Adopt();
  } else {
    void* memory = std::aligned_alloc(alignof(TSmallBlockPools), sizeof(TSmallBlockPools));
    if (!memory)
      SFatalOutOfMemory();
    record = new (memory) TSmallBlockPools;
    std::lock_guard lock(sRecordsLock);
    record->mNext = sRecords.load(std::memory_order_relaxed);
    sRecords.store(record, std::memory_order_release);
  }
  pthread_once(&sThreadEndKeyOnce, CreateThreadEndKey);
  if (pthread_setspecific(sThreadEndKey, record) != 0)
    SFatalOutOfMemory();
  tPools = record;
  return *record;
}

// Takes back the blocks of the pools that other threads have marked, so that
// chunks they released wholly count as empty, within the pools' limit.
// Returns result, so that the common paths call it last.
__attribute__((noinline)) void* TSmallBlockPools::TakeBack(void* result) {
  for (std::uint64_t sizes = mToTakeBack.exchange(0, std::memory_order_relaxed); sizes;
       sizes &= sizes - 1) {
    TSmallBlockPool& pool = mPools[std::countr_zero(sizes)];
    const char* failure;
    {
      std::lock_guard lock(pool.mLock);
      failure = pool.TakeBackHandedOver();
    }
    if (failure)
      Report(failure);
  }
  return result;
}

void TSmallBlockPools::ThreadEnded(void* value) {
  auto* record = static_cast<TSmallBlockPools*>(value);
  // Releases on this thread from now on go to the orphaned pools like any
  // other thread's; an allocation takes a record again.
  tPools = nullptr;
  record->Orphan();
  std::lock_guard lock(sRecordsLock);
  record->mNextOrphan = sOrphans;
  sOrphans = record;
}

// Takes back what other threads released and frees every empty chunk; from
// now on other threads release into these pools directly.
void TSmallBlockPools::Orphan() {
  for (TSmallBlockPool& pool : mPools) {
    const char* failure;
    {
      std::lock_guard lock(pool.mLock);
      if (!pool.mTable)
        continue;
      pool.mOrphan = true;
      failure = pool.TakeBackHandedOver();
      if (!failure)
        pool.FreeEmptyChunks();
    }
    if (failure)
      Report(failure);
  }
  mToTakeBack.store(0, std::memory_order_relaxed);
}

void TSmallBlockPools::Adopt() {
  for (TSmallBlockPool& pool : mPools) {
    std::lock_guard lock(pool.mLock);
    pool.mOrphan = false;
  }
}

// Another thread's pool of the block's size takes the block if one of its
// chunks holds it: handed over, or released at once into an orphaned pool.
bool TSmallBlockPools::TryReleaseInto(TSmallBlockPools* record, void* block, std::uint32_t size) {
  TSmallBlockPool& pool = record->mPools[size];
  const char* failure;
  bool chunkReleased = false;
  {
    std::lock_guard lock(pool.mLock);
    int index = pool.mTable ? pool.FindChunk(block) : -1;
    if (index < 0)
      return false;
    failure = pool.mOrphan ? pool.ReleaseAt(index, block, true)
                           : pool.HandOver(index, block, chunkReleased);
  }
  if (failure)
    Report(failure);
  // The owner takes the chunk back on its next allocation or release.
  std::uint64_t bit = std::uint64_t{1} << size;
  if (chunkReleased && !(record->mToTakeBack.load(std::memory_order_relaxed) & bit))
    record->mToTakeBack.fetch_or(bit, std::memory_order_relaxed);
  return true;
}

// A block that the calling thread's pool of its size does not hold: the
// pool of another thread that holds it takes it, or the release is fatal.
// Blocks passed between threads mostly come from the same thread, so the
// record that took the last one is asked first.
__attribute__((noinline)) void TSmallBlockPools::ReleaseElsewhere(void* block, std::uint32_t size,
                                                                  const TSmallBlockPools* own) {
  TSmallBlockPools* hint = tLastElsewhere;
  if (hint && hint != own && TryReleaseInto(hint, block, size))
    return;
  for (TSmallBlockPools* record = sRecords.load(std::memory_order_acquire); record;
       record = record->mNext) {
    if (record != own && record != hint && TryReleaseInto(record, block, size)) {
      tLastElsewhere = record;
      return;
    }
  }
  bool setUp = sSizesSetUp.load(std::memory_order_relaxed) & (std::uint64_t{1} << size);
  Report(setUp ? kInvalid : kSizeMismatch);
}

// --- Entry points -----------------------------------------------------------

TSmallBlockPool& SSmallBlockPool(std::size_t size) {
  return TSmallBlockPools::ForThisThread().mPools[RecordIndex(size)];
}

std::size_t SSmallBlockChunkCount(std::size_t size) {
  std::size_t count = 0;
  for (TSmallBlockPools* record = sRecords.load(std::memory_order_acquire); record;
       record = record->mNext)
    count += record->mPools[RecordIndex(size)].ChunkCount();
  return count;
}

__attribute__((always_inline)) inline void* TSmallBlockPools::Allocate(std::uint32_t size) {
  TSmallBlockPools* pools = tPools;
  if (!pools) [[unlikely]]
    return AllocateOnNewThread(size);
  if (void* block = pools->mPools[size].TryAllocate(size)) [[likely]] {
    if (pools->mToTakeBack.load(std::memory_order_relaxed)) [[unlikely]]
      return pools->TakeBack(block);
    return block;
  }
  return AllocateSlowly(pools, size);
}

__attribute__((noinline)) void* TSmallBlockPools::AllocateSlowly(TSmallBlockPools* pools,
                                                                 std::uint32_t size) {
  if (pools->mToTakeBack.load(std::memory_order_relaxed))
    pools->TakeBack();
  return pools->mPools[size].AllocateSlowly(size);
}

__attribute__((noinline)) void* TSmallBlockPools::AllocateOnNewThread(std::uint32_t size) {
  return ForThisThread().mPools[size].Allocate(size);
}

__attribute__((always_inline)) inline void TSmallBlockPools::Release(void* block,
                                                                     std::uint32_t size) {
  TSmallBlockPools* pools = tPools;
  if (pools && pools->mPools[size].TryRelease(block)) [[likely]] {
    if (pools->mToTakeBack.load(std::memory_order_relaxed)) [[unlikely]]
      pools->TakeBack();
    return;
  }
  ReleaseSlowly(block, size, pools);
}

__attribute__((noinline)) void TSmallBlockPools::ReleaseSlowly(void* block, std::uint32_t size,
                                                               TSmallBlockPools* pools) {
  if (pools) {
    if (pools->mToTakeBack.load(std::memory_order_relaxed))
      pools->TakeBack();
    const char* failure = pools->mPools[size].ReleaseOwn(block, size);
    if (!failure)
      return;
    if (failure != kNotHere)
      Report(failure);
  }
  ReleaseElsewhere(block, size, pools);
}

namespace {

__attribute__((always_inline)) inline void* AllocateAnySize(std::size_t size) {
  if (size >= SMaxSmallBlockSize()) [[unlikely]] {
    void* block = SHeapAlloc(size);
    if (!block)
      SFatalOutOfMemory();
    return block;
  }
  return TSmallBlockPools::Allocate(PoolSize(size));
}

} // namespace

void* SAllocateSmall(std::size_t size) {
  return AllocateAnySize(size);
}

void* SAllocate(std::size_t size) {
  return AllocateAnySize(size);
}

void SDeallocate(void* block, std::size_t size) {
  if (!block)
    return;
  if (size >= SMaxSmallBlockSize()) {
    SHeapFree(block);
    return;
  }
  TSmallBlockPools::Release(block, PoolSize(size));
}

void* SAllocate8() {
  return TSmallBlockPools::Allocate(8);
}

void SDeallocate8(void* block) {
  if (block)
    TSmallBlockPools::Release(block, 8);
}

void SReportMemoryCorruption(const char* detail) {
  char text[kMaxReportLength + 1];
  std::snprintf(text, sizeof text, "Memory corrupt: %s", detail ? detail : "");
  SRaiseFatalError(TString(text));
}
