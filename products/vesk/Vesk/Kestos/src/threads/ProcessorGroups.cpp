/*
 * Builds the processor-group list once per process, with two core masks per group, and answers
 * mask and count queries from it. TProcessorInfoBuffer copies the processor-core records read
 * under mSysfsRoot into a private-heap block and walks them one at a time. SMakeProcessorGroups
 * folds that walk into the list, and SGetProcessorGroups caches the result under a mutex. The mask
 * and count functions all read the cached list.
 */
#include "Kestos/threads/ProcessorGroups.h"

#include "Kestos/errors/FatalError.h"
#include "Kestos/memory/PrivateHeap.h"
#include "Kestos/process/Registry.h"
#include "threads/ProcessorGroupsInternal.h"

#include "quorvan/system/RegistrySources.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

using quorvan::system::ProcessorCore;

namespace {

// One group while the list is built: the mask of each efficiency class.
struct TGroupClasses {
  std::uint32_t mGroupNumber;
  std::map<std::uint8_t, std::uint64_t> mClassMasks;
};

// Gives one (group number, mask) pair per group, in the list's order.
template <typename Mask> TProcessorMasks MasksOf(Mask mask) {
  TProcessorMasks masks;
  for (const TProcessorGroup& group : SGetProcessorGroups())
    masks.emplace_back(group.mGroupNumber, mask(group));
  return masks;
}

template <typename Mask> std::uint32_t CountOf(Mask mask) {
  std::uint32_t count = 0;
  for (const TProcessorGroup& group : SGetProcessorGroups())
    count += static_cast<std::uint32_t>(std::popcount(mask(group)));
  return count;
}

std::uint64_t PerformanceMask(const TProcessorGroup& group) {
  return group.mPerformanceCoreMask;
}
std::uint64_t EfficiencyMask(const TProcessorGroup& group) {
  return group.mEfficiencyCoreMask;
}

} // namespace

// Groups appear in the order their first record is met, and the masks of one efficiency class
// within a group are ORed together. The highest class's mask is always kept. The lowest class's
// mask is kept only when the group has exactly two classes; otherwise that slot is 0. For example,
// class 0 with 0x0F and class 1 with 0xF0 keep both masks, while a group whose only class has 0xFF
// keeps 0xFF and a 0.
std::vector<TProcessorGroup> SMakeProcessorGroups(TProcessorInfoBuffer& buffer) {
  std::vector<TGroupClasses> working;
  for (; const ProcessorCore* core = buffer.Current(); buffer.Next()) {
    auto entry = std::find_if(working.begin(), working.end(), [&](const TGroupClasses& g) {
      return g.mGroupNumber == core->group;
    });
    if (entry == working.end())
      entry = working.insert(working.end(), TGroupClasses{core->group, {}});
    entry->mClassMasks[core->efficiencyClass] |= core->mask;
  }
  std::vector<TProcessorGroup> groups;
  for (const TGroupClasses& entry : working) {
    const auto& classes = entry.mClassMasks;
    groups.push_back({entry.mGroupNumber, classes.size() == 2 ? classes.begin()->second : 0,
                      classes.rbegin()->second});
  }
  return groups;
}

const std::vector<TProcessorGroup>& SGetProcessorGroups() {
  static std::mutex sMutex;
  static std::vector<TProcessorGroup> sGroups;
  std::lock_guard lock(sMutex);
  // An empty result is not cached, so a read that found nothing is tried again on the next call.
  if (sGroups.empty()) {
    TProcessorInfoBuffer buffer;
    sGroups = SMakeProcessorGroups(buffer);
  }
  return sGroups;
}

TProcessorMasks SGetPerformanceCoreMasks() {
  return MasksOf(PerformanceMask);
}

TProcessorMasks SGetEfficiencyCoreMasks() {
  return MasksOf(EfficiencyMask);
}

std::uint32_t SCountPerformanceCores() {
  return CountOf(PerformanceMask);
}

std::uint32_t SCountEfficiencyCores() {
  return CountOf(EfficiencyMask);
}

// Counts the union of both masks. An unknown group number gives 0.
std::uint32_t SCountGroupCores(std::uint32_t groupNumber) {
  for (const TProcessorGroup& group : SGetProcessorGroups())
    if (group.mGroupNumber == groupNumber)
      return static_cast<std::uint32_t>(
          std::popcount(group.mEfficiencyCoreMask | group.mPerformanceCoreMask));
  return 0;
}

std::uint32_t SGetProcessorCount() {
  return SGetRegistrySubKeyCount(TString(quorvan::system::kCentralProcessorKey));
}

TProcessorInfoBuffer::TProcessorInfoBuffer(std::string sysfsRoot)
    : mSysfsRoot(std::move(sysfsRoot)) {
  Load();
}

TProcessorInfoBuffer::~TProcessorInfoBuffer() {
  FreeBuffer();
}

bool TProcessorInfoBuffer::Load() {
  FreeBuffer();
  // Any relationship other than processor core leaves mCurrent null, so a walk sees no records.
  if (mRelationship != kRelationProcessorCore)
    return false;
  std::vector<ProcessorCore> cores = quorvan::system::ReadProcessorCores(mSysfsRoot);
  std::size_t bytes = cores.size() * sizeof(ProcessorCore);
  if (cores.empty() || bytes > std::numeric_limits<std::uint32_t>::max())
    return false;
  mBuffer = static_cast<ProcessorCore*>(SHeapAlloc(bytes));
  if (!mBuffer)
    SFatalOutOfMemory();
  std::memcpy(static_cast<void*>(mBuffer), cores.data(), bytes);
  mCurrent = mBuffer;
  mBytesRemaining = static_cast<std::uint32_t>(bytes);
  return true;
}

void TProcessorInfoBuffer::Next() {
  if (!mCurrent)
    return;
  // Each step uses up one record's bytes, and when the count reaches zero the current record
  // becomes null.
  mBytesRemaining -= sizeof(ProcessorCore);
  mCurrent = mBytesRemaining == 0 ? nullptr : mCurrent + 1;
}

void TProcessorInfoBuffer::FreeBuffer() {
  SHeapFree(mBuffer);
  mBuffer = nullptr;
  mCurrent = nullptr;
  mBytesRemaining = 0;
}
