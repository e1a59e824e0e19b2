/*
 * Reads and sets CPU affinity in groups of kProcessorsPerGroup processors, laid over Linux's flat
 * CPU sets. CpuSet owns a cpu_set_t sized at run time. ReadAffinity retries sched_getaffinity with
 * ever larger sets until the kernel accepts the size. GroupMask folds one group's slice of a set
 * into a 64-bit mask. The public functions report the process mask against the online processors,
 * report the calling thread's first group, or replace the calling thread's set with one group's
 * mask.
 */
#include "quorvan/system/Affinity.h"

#include "quorvan/system/ProcessorTopology.h"

#include "FileText.h"

#include <sched.h>
#include <unistd.h>
#include <cerrno>
#include <memory>

namespace quorvan::system {

namespace {

// A CPU set large enough for every processor the kernel knows of.
class CpuSet {
public:
  explicit CpuSet(int processors)
      : mProcessors(processors), mSet(CPU_ALLOC(processors), &FreeSet),
        mSize(CPU_ALLOC_SIZE(processors)) {
    if (mSet)
      CPU_ZERO_S(mSize, mSet.get());
  }

  bool Valid() const { return mSet != nullptr; }
  std::size_t Size() const { return mSize; }
  cpu_set_t* Get() const { return mSet.get(); }
  int Processors() const { return mProcessors; }
  bool Has(int cpu) const { return CPU_ISSET_S(cpu, mSize, mSet.get()); }
  void Add(int cpu) { CPU_SET_S(cpu, mSize, mSet.get()); }

private:
  static void FreeSet(cpu_set_t* set) { CPU_FREE(set); }

  int mProcessors;
  std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> mSet;
  std::size_t mSize;
};

// The set of a thread (0: the calling one); the set grows while the kernel
// finds it too small (EINVAL).
int ReadAffinity(pid_t thread, std::unique_ptr<CpuSet>& result) {
  // Sizes double from 1024 to 65536 processors, which makes at most seven tries. If the kernel
  // still rejects 65536 with EINVAL, the result is EINVAL.
  for (int processors = 1024; processors <= (1 << 16); processors *= 2) {
    auto set = std::make_unique<CpuSet>(processors);
    if (!set->Valid())
      return ENOMEM;
    if (sched_getaffinity(thread, set->Size(), set->Get()) == 0) {
      result = std::move(set);
      return 0;
    }
    if (errno != EINVAL)
      return errno;
  }
  return EINVAL;
}

// Bit b of the result stands for processor group*kProcessorsPerGroup + b. For example, group 1,
// bit 3 is processor kProcessorsPerGroup+3. Processors beyond the set's allocated size count as
// absent.
std::uint64_t GroupMask(const CpuSet& set, std::uint32_t group) {
  std::uint64_t mask = 0;
  for (std::uint32_t bit = 0; bit < kProcessorsPerGroup; ++bit) {
    int cpu = static_cast<int>(group * kProcessorsPerGroup + bit);
    if (cpu < set.Processors() && set.Has(cpu))
      mask |= std::uint64_t{1} << bit;
  }
  return mask;
}

} // namespace

bool GetProcessAffinityMasks(std::uint64_t& processMask, std::uint64_t& systemMask) {
  std::unique_ptr<CpuSet> set;
  auto text = detail::ReadTextFile(std::string(kSysfsRoot) + "/devices/system/cpu/online");
  auto online = text ? ParseProcessorList(*text) : std::nullopt;
  // The main thread's set stands for the process's.
  if (ReadAffinity(getpid(), set) != 0 || !online)
    return false;
  // Only group 0 is reported. Processors in later groups are absent from both the process mask and
  // the system mask.
  processMask = GroupMask(*set, 0);
  systemMask = 0;
  for (std::uint32_t cpu : *online)
    if (cpu < kProcessorsPerGroup)
      systemMask |= std::uint64_t{1} << cpu;
  return true;
}

int GetCurrentThreadGroupAffinity(GroupAffinity& affinity) {
  std::unique_ptr<CpuSet> set;
  if (int error = ReadAffinity(0, set))
    return error;
  // The group of the lowest processor in the set is chosen, so a thread allowed in several groups
  // is reported with that one group only.
  for (int cpu = 0; cpu < set->Processors(); ++cpu) {
    if (set->Has(cpu)) {
      affinity.group = static_cast<std::uint32_t>(cpu) / kProcessorsPerGroup;
      affinity.mask = GroupMask(*set, affinity.group);
      return 0;
    }
  }
  // Reached only when the kernel returned an empty set.
  return EINVAL;
}

int SetCurrentThreadGroupAffinity(const GroupAffinity& affinity) {
  // lastCpu is one past the group's last processor, so the set is just large enough. For example,
  // group 2 needs 3*kProcessorsPerGroup processors. The 65536 cap matches the largest size
  // ReadAffinity tries.
  std::uint64_t lastCpu = std::uint64_t{affinity.group} * kProcessorsPerGroup + kProcessorsPerGroup;
  if (lastCpu > (1u << 16))
    return EINVAL;
  CpuSet set(static_cast<int>(lastCpu));
  if (!set.Valid())
    return ENOMEM;
  for (std::uint32_t bit = 0; bit < kProcessorsPerGroup; ++bit)
    if (affinity.mask & (std::uint64_t{1} << bit))
      set.Add(static_cast<int>(affinity.group * kProcessorsPerGroup + bit));
  // The thread's whole set is replaced, so processors in any other group are dropped.
  return sched_setaffinity(0, set.Size(), set.Get()) == 0 ? 0 : errno;
}

} // namespace quorvan::system
