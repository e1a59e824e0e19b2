/*
 * Reads the processor layout from a Linux sysfs tree and groups the online processors into cores,
 * each with a group, an efficiency class and a bit mask. ReadProcessorCores first reads the online
 * list. It then ranks processors into efficiency classes, taken from the hybrid cpu_atom/cpu_core
 * lists when both can be read and otherwise from each processor's cpu_capacity. Next it walks the
 * online processors in ascending order and folds each one's thread siblings of the same group into
 * a single mask, so each processor lands in one core only. ParseProcessorList turns sysfs range
 * text into a sorted, duplicate-free list, and every list file here is read through it.
 */
#include "quorvan/system/ProcessorTopology.h"

#include "FileText.h"

#include <algorithm>
#include <map>
#include <set>

namespace quorvan::system {

namespace {

using detail::ReadTextFile;
using detail::Trim;

// Bounds the lists a corrupt file could describe.
constexpr std::uint32_t kMaxProcessors = 1u << 16;

std::optional<std::uint32_t> ParseNumber(std::string_view text) {
  return detail::ParseDecimal<std::uint32_t>(text);
}

// Gives nullopt both when the file cannot be read and when its text is not a valid list, and
// callers treat the two cases alike.
std::optional<std::vector<std::uint32_t>> ReadProcessorList(const std::string& file) {
  std::optional<std::string> text = ReadTextFile(file);
  if (!text)
    return std::nullopt;
  return ParseProcessorList(*text);
}

std::string CpuFolder(const std::string& sysfsRoot, std::uint32_t cpu) {
  return sysfsRoot + "/devices/system/cpu/cpu" + std::to_string(cpu);
}

// Processor number to efficiency class.
std::map<std::uint32_t, std::uint8_t> EfficiencyClasses(const std::string& sysfsRoot,
                                                        const std::vector<std::uint32_t>& online) {
  std::map<std::uint32_t, std::uint8_t> classes;
  auto atoms = ReadProcessorList(sysfsRoot + "/devices/cpu_atom/cpus");
  auto cores = ReadProcessorList(sysfsRoot + "/devices/cpu_core/cpus");
  // Both hybrid lists must be readable. Processors in the atom list get class 0 and all others get
  // 1. The binary search relies on ParseProcessorList returning a sorted list.
  if (atoms && cores) {
    for (std::uint32_t cpu : online)
      classes[cpu] = std::binary_search(atoms->begin(), atoms->end(), cpu) ? 0 : 1;
    return classes;
  }
  // Fallback: one cpu_capacity per online processor. A single missing or unparsable value returns
  // an empty map, and every processor then gets class 0 in ReadProcessorCores.
  std::map<std::uint32_t, std::uint32_t> capacities;
  for (std::uint32_t cpu : online) {
    std::optional<std::string> text = ReadTextFile(CpuFolder(sysfsRoot, cpu) + "/cpu_capacity");
    std::optional<std::uint32_t> capacity = text ? ParseNumber(Trim(*text)) : std::nullopt;
    if (!capacity)
      return {};
    capacities[cpu] = *capacity;
  }
  std::set<std::uint32_t> distinct;
  for (const auto& [cpu, capacity] : capacities)
    distinct.insert(capacity);
  // The class is the rank of the processor's capacity among the distinct values, capped at 255 to
  // fit the byte. For example, capacities 512, 1024, 512 give classes 0, 1, 0.
  for (const auto& [cpu, capacity] : capacities)
    classes[cpu] = static_cast<std::uint8_t>(
        std::min<std::size_t>(std::distance(distinct.begin(), distinct.find(capacity)), 255));
  return classes;
}

// The bit position within the processor's group; the group itself is cpu / kProcessorsPerGroup in
// ReadProcessorCores.
std::uint64_t Bit(std::uint32_t cpu) {
  return std::uint64_t{1} << (cpu % kProcessorsPerGroup);
}

} // namespace

std::optional<std::vector<std::uint32_t>> ParseProcessorList(std::string_view text) {
  text = Trim(text);
  std::vector<std::uint32_t> processors;
  // Each comma-separated item is "n" or "n-m", so "0-2,5" yields 0, 1, 2, 5. Text that is empty
  // after trimming yields an empty list, not nullopt, and a trailing comma simply ends the loop.
  while (!text.empty()) {
    std::size_t comma = text.find(',');
    std::string_view range = text.substr(0, comma);
    std::size_t dash = range.find('-');
    std::optional<std::uint32_t> first = ParseNumber(range.substr(0, dash));
    std::optional<std::uint32_t> last =
        dash == std::string_view::npos ? first : ParseNumber(range.substr(dash + 1));
    // A reversed range, or a bound at or above kMaxProcessors, rejects the whole list, so no item
    // can push more than kMaxProcessors entries.
    if (!first || !last || *last < *first || *last >= kMaxProcessors)
      return std::nullopt;
    for (std::uint32_t cpu = *first; cpu <= *last; ++cpu)
      processors.push_back(cpu);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  // Overlapping items such as "0-3,2" collapse to 0, 1, 2, 3, and the sorted result lets callers
  // use binary_search.
  std::sort(processors.begin(), processors.end());
  processors.erase(std::unique(processors.begin(), processors.end()), processors.end());
  return processors;
}

std::vector<ProcessorCore> ReadProcessorCores(const std::string& sysfsRoot) {
  auto online = ReadProcessorList(sysfsRoot + "/devices/system/cpu/online");
  if (!online)
    return {};
  std::map<std::uint32_t, std::uint8_t> classes = EfficiencyClasses(sysfsRoot, *online);
  std::vector<ProcessorCore> cores;
  std::set<std::uint32_t> seen;
  // seen holds processors already folded into an earlier core, so a sibling met later in the walk
  // does not start a core of its own.
  for (std::uint32_t cpu : *online) {
    if (seen.count(cpu))
      continue;
    ProcessorCore core{cpu / kProcessorsPerGroup,
                       classes.count(cpu) ? classes[cpu] : std::uint8_t{0}, Bit(cpu)};
    seen.insert(cpu);
    // A core's siblings are online processors of the same group.
    auto siblings = ReadProcessorList(CpuFolder(sysfsRoot, cpu) + "/topology/thread_siblings_list");
    // An unreadable siblings list leaves the core with only its own bit. Siblings from another
    // group, or offline ones, are left out of the mask.
    for (std::uint32_t sibling : siblings.value_or(std::vector<std::uint32_t>())) {
      if (sibling / kProcessorsPerGroup != core.group ||
          !std::binary_search(online->begin(), online->end(), sibling))
        continue;
      core.mask |= Bit(sibling);
      seen.insert(sibling);
    }
    cores.push_back(core);
  }
  return cores;
}

} // namespace quorvan::system
