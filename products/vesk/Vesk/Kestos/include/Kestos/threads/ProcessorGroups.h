// The machine's processor groups with their performance-core and
// efficiency-core masks, the core counts derived from them, and the number
// of processors. Groups are those of quorvan/system/ProcessorTopology.h
// (64 logical processors each); a group's efficiency cores are those of its
// lowest efficiency class when it has exactly two classes, its performance
// cores those of its highest class.
//
// Thread-safety: the group list is built by its first caller under a lock
// and never changes afterwards; every function may be called on any thread.
// A TProcessorInfoBuffer belongs to one thread.
#pragma once

#include "quorvan/system/ProcessorTopology.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct TProcessorGroup {
  std::uint32_t mGroupNumber = 0;
  std::uint64_t mEfficiencyCoreMask = 0; // 0 unless the group has exactly two classes
  std::uint64_t mPerformanceCoreMask = 0;

  bool operator==(const TProcessorGroup&) const = default;
};

// (group number, mask) pairs in the order of the group list.
using TProcessorMasks = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

// In the order in which the cores first name each group. Empty when the
// processor information cannot be read; a later call then tries again.
const std::vector<TProcessorGroup>& SGetProcessorGroups();

TProcessorMasks SGetPerformanceCoreMasks();
TProcessorMasks SGetEfficiencyCoreMasks();

// Bits set in all performance-core (efficiency-core) masks.
std::uint32_t SCountPerformanceCores();
std::uint32_t SCountEfficiencyCores();
// Bits set in the group's two masks together; 0 for an unknown group. Of a
// group with three or more classes only the highest class counts.
std::uint32_t SCountGroupCores(std::uint32_t groupNumber);

// The number of sub-keys of HKEY_LOCAL_MACHINE
// "HARDWARE\DESCRIPTION\System\CentralProcessor"; 0 when it cannot be opened.
std::uint32_t SGetProcessorCount();

// A walk over the processor-core records of the machine, held in a buffer
// of the private heap.
class TProcessorInfoBuffer {
public:
  static constexpr std::uint32_t kRelationProcessorCore = 0;

  // Fills the buffer with the processor cores that sysfs under the root
  // describes.
  explicit TProcessorInfoBuffer(std::string sysfsRoot = quorvan::system::kSysfsRoot);
  ~TProcessorInfoBuffer();
  TProcessorInfoBuffer(const TProcessorInfoBuffer&) = delete;
  TProcessorInfoBuffer& operator=(const TProcessorInfoBuffer&) = delete;

  // Fills the buffer again for the stored relationship kind and starts the
  // walk over; false, with no current record, when there is nothing to read.
  bool Load();
  // The record of the walk; null after the last one.
  const quorvan::system::ProcessorCore* Current() const { return mCurrent; }
  void Next();

private:
  void FreeBuffer();

  std::string mSysfsRoot;
  quorvan::system::ProcessorCore* mBuffer = nullptr;
  const quorvan::system::ProcessorCore* mCurrent = nullptr;
  std::uint32_t mBytesRemaining = 0;
  std::uint32_t mRelationship = kRelationProcessorCore;
};
