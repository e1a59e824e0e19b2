#include "memory/TPrivateHeap.h"

#include "quorvan/system/VirtualMemory.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <pthread.h>

// Chunk layout: an 8-byte head word (size | flags) followed by the payload.
// A free chunk also keeps its list links after the head and its size in its
// last word, where the next chunk finds it when the previous-in-use flag of
// its own head is clear. Neighbouring free chunks are always merged, and a
// free chunk that reaches the top chunk joins it.
//
// A freed chunk of up to 1032 bytes first goes to the quick list of its size
// (at most kQuickDepth deep) without being merged: its own in-use flag is cleared (so a second
// release is caught) but its neighbours still see it in use. Quick lists are merged into the bins
// before the heap grows or trims.
//
// A segment is a run of system regions holding chunks; its last bytes are
// the foot: a fencepost head, then the segment record. The fencepost is in
// use and carries the direct flag, which no other chunk in a segment has.

using Byte = unsigned char;
using Word = std::size_t __attribute__((may_alias));

struct __attribute__((may_alias)) TPrivateHeap::TFreeChunk {
  std::size_t mHead;
  TFreeChunk* mNext;
  TFreeChunk* mPrevious;
};

struct __attribute__((may_alias)) TPrivateHeap::TSegment {
  Byte* mBase;
  std::size_t mSize;
  TSegment* mPrevious;
  TSegment* mNext;
};

struct __attribute__((may_alias)) TPrivateHeap::TDirectRegion {
  TDirectRegion* mPrevious;
  TDirectRegion* mNext;
  std::size_t mSize;
};

namespace {

constexpr std::size_t kHeadSize = 8;
constexpr std::size_t kMinChunk = 32;
constexpr std::size_t kSmallChunkLimit = 256;
constexpr std::size_t kInUse = 1;
constexpr std::size_t kPreviousInUse = 2;
constexpr std::size_t kDirect = 4;
constexpr std::size_t kFlags = 7;
// Requests at or above 2^64 - 128 bytes fail.
constexpr std::uint64_t kMaxRequest = UINT64_MAX - 127;
// System requests: a segment gets room for the chunk, a minimal top chunk and
// the foot; a direct region for the chunk and its region header.
constexpr std::size_t kSegmentPadding = 73;
constexpr std::size_t kDirectPadding = 55;
// Chunks of a large bin looked at for the best fit before a larger bin is
// taken.
constexpr std::size_t kBestFitScan = 16;

Word& Head(Byte* chunk) {
  return *reinterpret_cast<Word*>(chunk);
}
std::size_t SizeOf(std::size_t head) {
  return head & ~kFlags;
}
void SetFoot(Byte* chunk, std::size_t size) {
  *reinterpret_cast<Word*>(chunk + size - kHeadSize) = size;
}
std::size_t FootBefore(Byte* chunk) {
  return *reinterpret_cast<Word*>(chunk - kHeadSize);
}
std::uintptr_t Address(const void* p) {
  return reinterpret_cast<std::uintptr_t>(p);
}

std::size_t PaddedRequest(std::uint64_t bytes) {
  std::size_t padded = (static_cast<std::size_t>(bytes) + 15) & ~std::size_t{7};
  return padded < kMinChunk ? kMinChunk : padded;
}

bool RoundUp(std::size_t size, std::size_t unit, std::size_t& rounded) {
  if (size > SIZE_MAX - (unit - 1))
    return false;
  rounded = (size + unit - 1) & ~(unit - 1);
  return true;
}

// Two bins per half octave from 256 bytes on: level = top bit, then the next
// three bits.
unsigned LargeIndex(std::size_t size) {
  unsigned level = 63 - static_cast<unsigned>(std::countl_zero(size));
  unsigned sub = static_cast<unsigned>(size >> (level - 3)) & 7;
  return (level - 8) * 8 + sub;
}

// The foot of a segment: a fencepost head, then the segment record.
constexpr std::size_t kFootSize = kHeadSize + 4 * sizeof(void*);

} // namespace

// --- Entry points -----------------------------------------------------------

TPrivateHeap::~TPrivateHeap() {
  for (TSegment* segment = mSegments; segment;) {
    TSegment* next = segment->mNext;
    quorvan::system::VirtualRelease(segment->mBase, segment->mSize);
    segment = next;
  }
  for (TDirectRegion* region = mDirect; region;) {
    TDirectRegion* next = region->mNext;
    quorvan::system::VirtualRelease(region, region->mSize);
    region = next;
  }
}

void* TPrivateHeap::Allocate(std::uint64_t bytes) {
  if (bytes >= kMaxRequest)
    return nullptr;
  std::size_t chunkSize = PaddedRequest(bytes ? bytes : 1);
  std::lock_guard lock(mLock);
  return AllocateLocked(chunkSize);
}

void TPrivateHeap::Free(void* block) {
  if (!block)
    return;
  std::lock_guard lock(mLock);
  FreeLocked(static_cast<Byte*>(block) - kHeadSize);
}

void* TPrivateHeap::AllocateLocked(std::size_t chunkSize) {
  Byte* chunk = TakeFree(chunkSize);
  if (!chunk && mQuickTotal) {
    FlushQuick();
    chunk = TakeFree(chunkSize);
  }
  if (!chunk) {
    if (chunkSize >= kMmapThreshold)
      if (void* block = AllocateDirect(chunkSize))
        return block;
    if (!GrowFromSystem(chunkSize))
      return nullptr;
    chunk = TakeFree(chunkSize);
    if (!chunk)
      return nullptr;
  }
  mInUseBytes += SizeOf(Head(chunk));
  return chunk + kHeadSize;
}

// --- Taking chunks ----------------------------------------------------------

Byte* TPrivateHeap::TakeFree(std::size_t chunkSize) {
  Byte* chunk = nullptr;
  if (chunkSize >> 3 < kQuickListCount)
    chunk = TakeQuick(chunkSize);
  if (!chunk)
    chunk = chunkSize < kSmallChunkLimit ? TakeSmall(chunkSize) : TakeLarge(chunkSize);
  return chunk ? chunk : TakeFromTop(chunkSize);
}

Byte* TPrivateHeap::TakeQuick(std::size_t chunkSize) {
  unsigned index = static_cast<unsigned>(chunkSize >> 3);
  TFreeChunk* quick = mQuick[index];
  if (!quick)
    return nullptr;
  if (quick->mNext)
    CheckAddress(quick->mNext);
  if ((quick->mHead & kInUse) || SizeOf(quick->mHead) != chunkSize)
    std::abort();
  mQuick[index] = quick->mNext;
  --mQuickCount[index];
  --mQuickTotal;
  mQuickLarge -= chunkSize >= kSmallChunkLimit;
  quick->mHead |= kInUse;
  return reinterpret_cast<Byte*>(quick);
}

Byte* TPrivateHeap::TakeSmall(std::size_t chunkSize) {
  unsigned index = static_cast<unsigned>(chunkSize >> 3);
  if (std::uint32_t fits = mSmallMap >> index) {
    index += static_cast<unsigned>(std::countr_zero(fits));
    auto* chunk = reinterpret_cast<Byte*>(mSmallBins[index]);
    std::size_t size = std::size_t{index} << 3;
    UnlinkFree(chunk, size);
    return Carve(chunk, size, chunkSize);
  }
  unsigned large = NextLargeBin(0);
  if (large == kLargeBinCount)
    return nullptr;
  auto* chunk = reinterpret_cast<Byte*>(mLargeBins[large]);
  std::size_t size = SizeOf(Head(chunk));
  UnlinkFree(chunk, size);
  return Carve(chunk, size, chunkSize);
}

Byte* TPrivateHeap::TakeLarge(std::size_t chunkSize) {
  unsigned index = LargeIndex(chunkSize);
  TFreeChunk* best = nullptr;
  std::size_t bestSize = SIZE_MAX;
  std::size_t seen = 0;
  for (TFreeChunk* free = mLargeBins[index]; free && seen < kBestFitScan;
       free = free->mNext, ++seen) {
    std::size_t size = SizeOf(free->mHead);
    if (size >= chunkSize && size < bestSize) {
      best = free;
      bestSize = size;
      if (size == chunkSize)
        break;
    }
  }
  if (!best) {
    // Every chunk of a higher bin is large enough.
    unsigned larger = NextLargeBin(index + 1);
    if (larger == kLargeBinCount)
      return nullptr;
    best = mLargeBins[larger];
    bestSize = SizeOf(best->mHead);
  }
  auto* chunk = reinterpret_cast<Byte*>(best);
  UnlinkFree(chunk, bestSize);
  return Carve(chunk, bestSize, chunkSize);
}

Byte* TPrivateHeap::TakeFromTop(std::size_t chunkSize) {
  if (!mTop || mTopSize < chunkSize + kMinChunk)
    return nullptr;
  Byte* chunk = mTop;
  Head(chunk) = chunkSize | kInUse | kPreviousInUse;
  SetTop(chunk + chunkSize, mTopSize - chunkSize);
  return chunk;
}

// Marks a chunk taken from a bin in use, splitting off a remainder that can
// stand as a chunk of its own.
Byte* TPrivateHeap::Carve(Byte* chunk, std::size_t size, std::size_t chunkSize) {
  std::size_t rest = size - chunkSize;
  if (rest < kMinChunk) {
    Head(chunk) = size | kInUse | kPreviousInUse;
    Head(chunk + size) |= kPreviousInUse;
    return chunk;
  }
  Head(chunk) = chunkSize | kInUse | kPreviousInUse;
  Byte* remainder = chunk + chunkSize;
  Head(remainder) = rest | kPreviousInUse;
  SetFoot(remainder, rest);
  InsertFree(remainder, rest);
  return chunk;
}

void* TPrivateHeap::AllocateDirect(std::size_t chunkSize) {
  InitParameters();
  std::size_t size;
  if (!RoundUp(chunkSize + kDirectPadding, mGranularity, size) || size < chunkSize)
    return nullptr;
  auto* region = static_cast<TDirectRegion*>(quorvan::system::VirtualAllocate(size));
  if (!region)
    return nullptr;
  NoteObtained(reinterpret_cast<Byte*>(region), size);
  region->mSize = size;
  region->mPrevious = nullptr;
  region->mNext = mDirect;
  if (mDirect)
    mDirect->mPrevious = region;
  mDirect = region;
  ++mDirectCount;
  Byte* chunk = reinterpret_cast<Byte*>(region + 1);
  Head(chunk) = (size - sizeof(TDirectRegion)) | kInUse | kPreviousInUse | kDirect;
  return chunk + kHeadSize;
}

// --- Releasing chunks -------------------------------------------------------

void TPrivateHeap::FreeLocked(Byte* chunk) {
  CheckAddress(chunk);
  std::size_t head = Head(chunk);
  if (!(head & kInUse))
    std::abort();
  if (head & kDirect) {
    FreeDirect(chunk);
    return;
  }
  std::size_t size = SizeOf(head);
  Byte* next = chunk + size;
  if (next <= chunk || !(Head(next) & kPreviousInUse))
    std::abort();
  mInUseBytes -= size;
  unsigned index = static_cast<unsigned>(size >> 3);
  if (index < kQuickListCount && mQuickCount[index] < kQuickDepth) {
    auto* quick = reinterpret_cast<TFreeChunk*>(chunk);
    quick->mHead = head & ~kInUse;
    quick->mNext = mQuick[index];
    mQuick[index] = quick;
    ++mQuickCount[index];
    ++mQuickTotal;
    mQuickLarge += size >= kSmallChunkLimit;
    return;
  }
  ReleaseChunk(chunk, size, true);
}

// Merges a chunk with its free neighbours and bins it, or makes it part of
// the top chunk.
void TPrivateHeap::ReleaseChunk(Byte* chunk, std::size_t size, bool mayTrim) {
  Byte* next = chunk + size;
  if (!(Head(chunk) & kPreviousInUse)) {
    std::size_t previousSize = FootBefore(chunk);
    Byte* previous = chunk - previousSize;
    CheckAddress(previous);
    if (previous >= chunk || SizeOf(Head(previous)) != previousSize)
      std::abort();
    UnlinkFree(previous, previousSize);
    chunk = previous;
    size += previousSize;
  }
  if (next == mTop) {
    SetTop(chunk, size + mTopSize);
    if (mayTrim && mTopSize > mTrimCheck)
      Trim();
    else if (mayTrim)
      ReleaseIdleSegmentsIfWorthIt();
    return;
  }
  if (IsBinned(next)) {
    std::size_t nextSize = SizeOf(Head(next));
    UnlinkFree(next, nextSize);
    size += nextSize;
  } else {
    Head(next) &= ~kPreviousInUse;
  }
  Head(chunk) = size | kPreviousInUse;
  SetFoot(chunk, size);
  InsertFree(chunk, size);
  // Regions that joined no segment never become part of the top chunk, so a
  // wholly free segment goes back by itself once enough lies free, now or at
  // a later release.
  if (SpansSegment(chunk, size))
    mIdleSegmentKept = true;
  if (mayTrim)
    ReleaseIdleSegmentsIfWorthIt();
}

void TPrivateHeap::ReleaseIdleSegmentsIfWorthIt() {
  if (mIdleSegmentKept && mSegmentBytes - mInUseBytes > kTrimThreshold)
    ReleaseUnusedSegments();
}

void TPrivateHeap::FlushQuick() {
  for (unsigned index = 0; index < kQuickListCount; ++index) {
    while (TFreeChunk* quick = mQuick[index]) {
      if (quick->mNext)
        CheckAddress(quick->mNext);
      mQuick[index] = quick->mNext;
      ReleaseChunk(reinterpret_cast<Byte*>(quick), SizeOf(quick->mHead), false);
    }
    mQuickCount[index] = 0;
  }
  mQuickTotal = 0;
  mQuickLarge = 0;
}

void TPrivateHeap::FreeDirect(Byte* chunk) {
  auto* region = reinterpret_cast<TDirectRegion*>(chunk) - 1;
  CheckAddress(region);
  quorvan::system::VirtualRegion mapped;
  if (!quorvan::system::VirtualQuery(region, mapped) || mapped.base != region ||
      mapped.size != region->mSize)
    std::abort();
  TDirectRegion* previous = region->mPrevious;
  TDirectRegion* next = region->mNext;
  (previous ? previous->mNext : mDirect) = next;
  if (next)
    next->mPrevious = previous;
  std::size_t size = region->mSize;
  if (!quorvan::system::VirtualRelease(region, size)) {
    // Not a whole region: it stays with the heap.
    (previous ? previous->mNext : mDirect) = region;
    if (next)
      next->mPrevious = region;
    return;
  }
  mFootprint -= size;
  --mDirectCount;
}

// --- Memory from the system -------------------------------------------------

void TPrivateHeap::InitParameters() {
  if (mMagic)
    return;
  mPageSize = quorvan::system::PageSize();
  mGranularity = quorvan::system::kAllocationGranularity;
  if (!std::has_single_bit(mPageSize) || !std::has_single_bit(mGranularity))
    std::abort();
  mTrimCheck = kTrimThreshold;
  mMagic = kMagic;
}

bool TPrivateHeap::GrowFromSystem(std::size_t chunkSize) {
  InitParameters();
  std::size_t size;
  if (chunkSize > SIZE_MAX - kSegmentPadding ||
      !RoundUp(chunkSize + kSegmentPadding, mGranularity, size))
    return false;
  auto* base = static_cast<Byte*>(quorvan::system::VirtualAllocate(size));
  if (!base)
    return false;
  NoteObtained(base, size);
  mSegmentBytes += size;
  mTrimCheck = kTrimThreshold;
  TSegment* top = TopSegment();
  if (top && base == top->mBase + top->mSize)
    ExtendSegment(top, size);
  else if (TSegment* following = SegmentStartingAt(base + size))
    PrependToSegment(following, base, size);
  else
    AddSegment(base, size);
  return true;
}

void TPrivateHeap::NoteObtained(const Byte* base, std::size_t size) {
  mFootprint += size;
  if (mFootprint > mMaxFootprint)
    mMaxFootprint = mFootprint;
  if (Address(base) < mLeastAddress)
    mLeastAddress = Address(base);
}

void TPrivateHeap::AddSegment(Byte* base, std::size_t size) {
  static_assert(kFootSize == kHeadSize + sizeof(TSegment));
  RetireTop();
  auto* segment = reinterpret_cast<TSegment*>(base + size - sizeof(TSegment));
  segment->mBase = base;
  segment->mSize = size;
  LinkSegment(segment);
  Head(base + size - kFootSize) = kFootSize | kInUse | kDirect | kPreviousInUse;
  SetTop(base, size - kFootSize);
  ++mSegmentCount;
}

// The new region follows the segment of the top chunk: the old foot and the
// region join the top chunk.
void TPrivateHeap::ExtendSegment(TSegment* segment, std::size_t size) {
  MoveSegmentFoot(segment, segment->mBase + segment->mSize + size);
  SetTop(mTop, mTopSize + size);
}

// The new region precedes a segment: it becomes that segment's first chunk,
// merged with the old first chunk when that is free.
void TPrivateHeap::PrependToSegment(TSegment* segment, Byte* base, std::size_t size) {
  Byte* first = segment->mBase;
  segment->mBase = base;
  segment->mSize += size;
  if (first == mTop) {
    SetTop(base, size + mTopSize);
    return;
  }
  if (IsBinned(first)) {
    std::size_t firstSize = SizeOf(Head(first));
    UnlinkFree(first, firstSize);
    size += firstSize;
  } else {
    Head(first) &= ~kPreviousInUse;
  }
  Head(base) = size | kPreviousInUse;
  SetFoot(base, size);
  InsertFree(base, size);
}

TPrivateHeap::TSegment* TPrivateHeap::MoveSegmentFoot(TSegment* segment, Byte* end) {
  auto* moved = reinterpret_cast<TSegment*>(end - sizeof(TSegment));
  if (moved != segment) {
    std::memmove(moved, segment, sizeof(TSegment));
    (moved->mPrevious ? moved->mPrevious->mNext : mSegments) = moved;
    if (moved->mNext)
      moved->mNext->mPrevious = moved;
  }
  moved->mSize = static_cast<std::size_t>(end - moved->mBase);
  Head(end - kFootSize) = kFootSize | kInUse | kDirect | kPreviousInUse;
  return moved;
}

void TPrivateHeap::LinkSegment(TSegment* segment) {
  segment->mPrevious = nullptr;
  segment->mNext = mSegments;
  if (mSegments)
    mSegments->mPrevious = segment;
  mSegments = segment;
}

void TPrivateHeap::UnlinkSegment(TSegment* segment) {
  (segment->mPrevious ? segment->mPrevious->mNext : mSegments) = segment->mNext;
  if (segment->mNext)
    segment->mNext->mPrevious = segment->mPrevious;
}

TPrivateHeap::TSegment* TPrivateHeap::TopSegment() const {
  for (TSegment* segment = mSegments; segment; segment = segment->mNext)
    if (mTop >= segment->mBase && mTop < segment->mBase + segment->mSize)
      return segment;
  return nullptr;
}

TPrivateHeap::TSegment* TPrivateHeap::SegmentStartingAt(const Byte* base) const {
  for (TSegment* segment = mSegments; segment; segment = segment->mNext)
    if (segment->mBase == base)
      return segment;
  return nullptr;
}

void TPrivateHeap::SetTop(Byte* chunk, std::size_t size) {
  mTop = chunk;
  mTopSize = size;
  Head(chunk) = size | kPreviousInUse;
}

// A new segment takes over as the top: the old top chunk becomes an ordinary
// free chunk.
void TPrivateHeap::RetireTop() {
  if (!mTop)
    return;
  Byte* chunk = mTop;
  std::size_t size = mTopSize;
  mTop = nullptr;
  mTopSize = 0;
  Head(chunk) = size | kPreviousInUse;
  SetFoot(chunk, size);
  Head(chunk + size) &= ~kPreviousInUse;
  InsertFree(chunk, size);
}

// --- Giving memory back -----------------------------------------------------

void TPrivateHeap::Trim() {
  FlushQuick();
  bool released = ReleaseUnusedSegments();
  released = TrimTopSegment() || released;
  // Not worth trying again until the top chunk is re-established.
  if (!released)
    mTrimCheck = SIZE_MAX;
}

bool TPrivateHeap::ReleaseUnusedSegments() {
  mIdleSegmentKept = false;
  bool released = false;
  for (TSegment* segment = mSegments; segment;) {
    TSegment* next = segment->mNext;
    Byte* base = segment->mBase;
    std::size_t size = segment->mSize;
    std::size_t room = size - kFootSize;
    std::size_t head = Head(base);
    bool holdsTop = mTop >= base && mTop < base + size;
    if (!holdsTop && SizeOf(head) == room && IsBinned(base)) {
      UnlinkFree(base, room);
      UnlinkSegment(segment);
      if (quorvan::system::VirtualRelease(base, size)) {
        mFootprint -= size;
        mSegmentBytes -= size;
        --mSegmentCount;
        released = true;
      } else {
        LinkSegment(segment);
        InsertFree(base, room);
      }
    }
    segment = next;
  }
  return released;
}

// Gives back the whole regions at the end of the top chunk's segment, keeping
// one granularity unit of top chunk.
bool TPrivateHeap::TrimTopSegment() {
  TSegment* segment = TopSegment();
  if (!segment)
    return false;
  Byte* end = segment->mBase + segment->mSize;
  Byte* lowest = mTop + mGranularity;
  Byte* cut = end;
  quorvan::system::VirtualRegion region;
  while (cut > lowest && quorvan::system::VirtualQuery(cut - 1, region)) {
    auto* regionBase = static_cast<Byte*>(region.base);
    if (regionBase < lowest || regionBase + region.size != cut)
      break;
    cut = regionBase;
  }
  if (cut == end)
    return false;
  segment = MoveSegmentFoot(segment, cut);
  if (!quorvan::system::VirtualRelease(cut, static_cast<std::size_t>(end - cut))) {
    MoveSegmentFoot(segment, end);
    return false;
  }
  mFootprint -= static_cast<std::size_t>(end - cut);
  mSegmentBytes -= static_cast<std::size_t>(end - cut);
  SetTop(mTop, static_cast<std::size_t>(cut - kFootSize - mTop));
  return true;
}

// --- Bins -------------------------------------------------------------------

void TPrivateHeap::InsertFree(Byte* chunk, std::size_t size) {
  auto* free = reinterpret_cast<TFreeChunk*>(chunk);
  TFreeChunk** bin;
  if (size < kSmallChunkLimit) {
    unsigned index = static_cast<unsigned>(size >> 3);
    bin = &mSmallBins[index];
    mSmallMap |= std::uint32_t{1} << index;
    ++mSmallFree;
  } else {
    unsigned index = LargeIndex(size);
    bin = &mLargeBins[index];
    mLargeMap[index / 8] |= static_cast<std::uint8_t>(1u << (index % 8));
    mLargeLevelMap |= std::uint64_t{1} << (index / 8);
    ++mLargeFree;
  }
  free->mPrevious = nullptr;
  free->mNext = *bin;
  if (*bin)
    (*bin)->mPrevious = free;
  *bin = free;
}

void TPrivateHeap::UnlinkFree(Byte* chunk, std::size_t size) {
  auto* free = reinterpret_cast<TFreeChunk*>(chunk);
  TFreeChunk* next = free->mNext;
  TFreeChunk* previous = free->mPrevious;
  if (next) {
    CheckAddress(next);
    if (next->mPrevious != free)
      std::abort();
  }
  if (previous) {
    CheckAddress(previous);
    if (previous->mNext != free)
      std::abort();
  }
  bool small = size < kSmallChunkLimit;
  unsigned index = small ? static_cast<unsigned>(size >> 3) : LargeIndex(size);
  TFreeChunk*& bin = small ? mSmallBins[index] : mLargeBins[index];
  if (!previous && bin != free)
    std::abort();
  (previous ? previous->mNext : bin) = next;
  if (next)
    next->mPrevious = previous;
  if (small) {
    --mSmallFree;
    if (!bin)
      mSmallMap &= ~(std::uint32_t{1} << index);
  } else {
    --mLargeFree;
    if (!bin) {
      mLargeMap[index / 8] &= static_cast<std::uint8_t>(~(1u << (index % 8)));
      if (!mLargeMap[index / 8])
        mLargeLevelMap &= ~(std::uint64_t{1} << (index / 8));
    }
  }
}

// Free and in a bin, as opposed to in use or waiting in a quick list: the
// next chunk's previous-in-use flag tells.
bool TPrivateHeap::IsBinned(Byte* chunk) const {
  std::size_t head = Head(chunk);
  return !(head & kInUse) && !(Head(chunk + SizeOf(head)) & kPreviousInUse);
}

// True when the free chunk is all that its segment holds.
bool TPrivateHeap::SpansSegment(Byte* chunk, std::size_t size) const {
  Byte* next = chunk + size;
  if ((Head(next) & (kInUse | kDirect)) != (kInUse | kDirect))
    return false;
  auto* segment = reinterpret_cast<const TSegment*>(next + kHeadSize);
  return segment->mBase == chunk;
}

unsigned TPrivateHeap::NextLargeBin(unsigned from) const {
  if (from >= kLargeBinCount)
    return kLargeBinCount;
  unsigned level = from / 8;
  if (unsigned bits = static_cast<unsigned>(mLargeMap[level]) >> (from % 8))
    return from + static_cast<unsigned>(std::countr_zero(bits));
  std::uint64_t levels = mLargeLevelMap & ~((std::uint64_t{2} << level) - 1);
  if (!levels)
    return kLargeBinCount;
  level = static_cast<unsigned>(std::countr_zero(levels));
  return level * 8 +
         static_cast<unsigned>(std::countr_zero(static_cast<unsigned>(mLargeMap[level])));
}

void TPrivateHeap::CheckAddress(const void* address) const {
  if (Address(address) < mLeastAddress)
    std::abort();
}

// --- Observers --------------------------------------------------------------

TPrivateHeapStats TPrivateHeap::Stats() const {
  std::lock_guard lock(mLock);
  return {mFootprint,
          mMaxFootprint,
          mSegmentCount,
          mDirectCount,
          mSmallFree + mQuickTotal - mQuickLarge,
          mLargeFree + mQuickLarge,
          mTopSize};
}

bool TPrivateHeap::Owns(const void* address) const {
  std::lock_guard lock(mLock);
  const Byte* at = static_cast<const Byte*>(address);
  for (TSegment* segment = mSegments; segment; segment = segment->mNext)
    if (at >= segment->mBase && at < segment->mBase + segment->mSize)
      return true;
  for (TDirectRegion* region = mDirect; region; region = region->mNext) {
    auto* base = reinterpret_cast<const Byte*>(region);
    if (at >= base && at < base + region->mSize)
      return true;
  }
  return false;
}

void TPrivateHeap::LockForFork() {
  mLock.lock();
}

void TPrivateHeap::UnlockAfterFork() {
  mLock.unlock();
}

// --- The process-wide heap --------------------------------------------------

namespace {

// Never destroyed: blocks released during static destruction still find it.
union THeapHolder {
  constexpr THeapHolder() : mHeap{} {}
  ~THeapHolder() {}
  TPrivateHeap mHeap;
};

constinit THeapHolder sHeap;

void LockHeap() {
  sHeap.mHeap.LockForFork();
}
void UnlockHeap() {
  sHeap.mHeap.UnlockAfterFork();
}

[[maybe_unused]] const int sForkHandlers = pthread_atfork(LockHeap, UnlockHeap, UnlockHeap);

} // namespace

TPrivateHeap& SPrivateHeap() {
  return sHeap.mHeap;
}

void* SHeapAlloc(std::uint64_t bytes) {
  return sHeap.mHeap.Allocate(bytes);
}

void SHeapFree(void* block) {
  sHeap.mHeap.Free(block);
}
