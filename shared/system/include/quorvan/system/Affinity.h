// Processor affinity in the terms of Windows processor groups (see
// ProcessorTopology.h: group g holds processors 64g to 64g + 63): the
// process's and the system's masks, and the calling thread's group and mask,
// from sched_getaffinity and the online processors of sysfs.
//
// Thread-safety: no state; any thread.
#pragma once

#include <cstdint>

namespace quorvan::system {

struct GroupAffinity {
  std::uint32_t group = 0;
  std::uint64_t mask = 0;
};

// The processors of group 0 that the process may run on, and those that are
// online; false when either cannot be read.
bool GetProcessAffinityMasks(std::uint64_t& processMask, std::uint64_t& systemMask);

// The calling thread's group (that of the lowest processor it may run on)
// and its processors in that group. 0, or the errno of the failure.
int GetCurrentThreadGroupAffinity(GroupAffinity& affinity);

// Lets the calling thread run only on the mask's processors of the group.
// 0, or the errno of the failure (EINVAL for a mask with no usable
// processor).
int SetCurrentThreadGroupAffinity(const GroupAffinity& affinity);

} // namespace quorvan::system
