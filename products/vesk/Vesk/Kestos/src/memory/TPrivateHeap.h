// TPrivateHeap: the heap behind SHeapAlloc and SHeapFree, with its bins,
// segments and counters; private to the memory folder and its tests.
// Chunks carry an 8-byte boundary tag; free chunks up to 255 bytes sit in
// exact-size bins, larger ones in size-segregated bins; the rest of the newest
// segment is the top chunk. A few lately freed chunks of each size up to about
// 1 KiB wait unmerged for the next request of their size (they count as bin
// chunks in the statistics). Padded requests of 256 KiB and more that free
// memory cannot serve get a region of their own, given back on release; more
// than 2 MiB free at the top is given back to the system, and so are wholly
// free segments while more than 2 MiB lies free in the heap. Corruption found
// while allocating or releasing ends the process with abort() and no message.
//
// Thread-safety: each heap has a lock of its own; its members may be called
// from any thread.
#pragma once

#include "Kestos/memory/PrivateHeap.h"

#include "quorvan/system/SpinLock.h"

#include <cstddef>
#include <cstdint>

struct TPrivateHeapStats {
  std::size_t footprint;      // bytes obtained from the system, held now
  std::size_t maxFootprint;   // the most ever held at once
  std::size_t segments;       // segments holding chunks
  std::size_t directRegions;  // blocks with a system region of their own
  std::size_t smallBinChunks; // free chunks in the exact-size bins
  std::size_t largeBinChunks; // free chunks in the size-segregated bins
  std::size_t topSize;        // bytes in the top chunk
};

class TPrivateHeap {
public:
  static constexpr std::uint32_t kMagic = 0x58585858; // "XXXX"
  static constexpr std::size_t kMmapThreshold = 0x40000;
  static constexpr std::size_t kTrimThreshold = 0x200000;

  constexpr TPrivateHeap() noexcept = default;
  TPrivateHeap(const TPrivateHeap&) = delete;
  TPrivateHeap& operator=(const TPrivateHeap&) = delete;
  // Gives every segment and region back. The process-wide heap is never
  // destroyed.
  ~TPrivateHeap();

  void* Allocate(std::uint64_t bytes);
  void Free(void* block);

  // Observers for diagnostics and tests.
  TPrivateHeapStats Stats() const;
  // True when the address lies in a segment or region of this heap.
  bool Owns(const void* address) const;

  // Held across fork() so that the child never inherits a taken lock.
  void LockForFork();
  void UnlockAfterFork();

private:
  struct TFreeChunk;
  struct TSegment;
  struct TDirectRegion;

  static constexpr unsigned kSmallBinCount = 32;
  static constexpr unsigned kLargeBinCount = 448;
  static constexpr unsigned kQuickDepth = 8;
  static constexpr unsigned kQuickListCount = 130; // chunks up to 1032 bytes

  void* AllocateLocked(std::size_t chunkSize);
  unsigned char* TakeFree(std::size_t chunkSize);
  unsigned char* TakeQuick(std::size_t chunkSize);
  unsigned char* TakeSmall(std::size_t chunkSize);
  unsigned char* TakeLarge(std::size_t chunkSize);
  unsigned char* TakeFromTop(std::size_t chunkSize);
  unsigned char* Carve(unsigned char* chunk, std::size_t size, std::size_t chunkSize);
  void* AllocateDirect(std::size_t chunkSize);
  void FreeLocked(unsigned char* chunk);
  void ReleaseChunk(unsigned char* chunk, std::size_t size, bool mayTrim);
  void FreeDirect(unsigned char* chunk);
  void FlushQuick();

  void InitParameters();
  bool GrowFromSystem(std::size_t chunkSize);
  void NoteObtained(const unsigned char* base, std::size_t size);
  void AddSegment(unsigned char* base, std::size_t size);
  void ExtendSegment(TSegment* segment, std::size_t size);
  void PrependToSegment(TSegment* segment, unsigned char* base, std::size_t size);
  TSegment* MoveSegmentFoot(TSegment* segment, unsigned char* end);
  void UnlinkSegment(TSegment* segment);
  void LinkSegment(TSegment* segment);
  TSegment* TopSegment() const;
  TSegment* SegmentStartingAt(const unsigned char* base) const;
  void SetTop(unsigned char* chunk, std::size_t size);
  void RetireTop();

  void Trim();
  void ReleaseIdleSegmentsIfWorthIt();
  bool ReleaseUnusedSegments();
  bool TrimTopSegment();

  void InsertFree(unsigned char* chunk, std::size_t size);
  void UnlinkFree(unsigned char* chunk, std::size_t size);
  bool IsBinned(unsigned char* chunk) const;
  bool SpansSegment(unsigned char* chunk, std::size_t size) const;
  unsigned NextLargeBin(unsigned from) const;
  void CheckAddress(const void* address) const;

  mutable quorvan::system::SpinLock mLock;
  std::uint32_t mMagic = 0;
  std::size_t mPageSize = 0;
  std::size_t mGranularity = 0;
  std::size_t mTrimCheck = 0;
  // A segment fell wholly free while too little lay free to give it back.
  bool mIdleSegmentKept = false;
  std::uint32_t mSmallMap = 0;
  std::uint64_t mLargeLevelMap = 0;
  std::uint8_t mLargeMap[kLargeBinCount / 8] = {};
  TFreeChunk* mSmallBins[kSmallBinCount] = {};
  TFreeChunk* mLargeBins[kLargeBinCount] = {};
  // Small chunks freed lately, kept whole for the next request of their size.
  TFreeChunk* mQuick[kQuickListCount] = {};
  std::uint8_t mQuickCount[kQuickListCount] = {};
  std::size_t mQuickTotal = 0;
  std::size_t mQuickLarge = 0;
  unsigned char* mTop = nullptr;
  std::size_t mTopSize = 0;
  TSegment* mSegments = nullptr;
  TDirectRegion* mDirect = nullptr;
  std::uintptr_t mLeastAddress = UINTPTR_MAX;
  std::size_t mFootprint = 0;
  std::size_t mMaxFootprint = 0;
  std::size_t mSegmentBytes = 0;
  std::size_t mInUseBytes = 0;
  std::size_t mSegmentCount = 0;
  std::size_t mDirectCount = 0;
  std::size_t mSmallFree = 0;
  std::size_t mLargeFree = 0;
};

// The process-wide heap behind SHeapAlloc and SHeapFree.
TPrivateHeap& SPrivateHeap();
