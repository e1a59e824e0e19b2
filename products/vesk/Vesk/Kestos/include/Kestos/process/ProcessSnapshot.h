// Questions about the running processes, answered from a fresh snapshot
// each time (quorvan/system/ProcessList.h).
//
// Thread-safety: no state; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The ids of the processes whose executable name equals the name, ASCII
// letters compared without regard to case; no value when no snapshot can
// be taken.
std::optional<std::vector<std::uint32_t>>
SGetProcessIdsByName(const std::u16string& executableName);

// True when the process that started this one no longer runs (its id is not
// in a snapshot), and when no snapshot can be taken. A new process that got
// the old id counts as the parent.
bool SIsParentProcessGone();
