// The machine's processor cores as sysfs describes them, in the shape of
// Windows processor groups: group g holds the logical processors 64g to
// 64g + 63, and a processor's bit in its group's mask is its number modulo
// 64. Each core also has an efficiency class, higher for faster cores:
//   - Intel hybrid parts (devices/cpu_atom and devices/cpu_core both listed):
//     class 0 for the Atom cores, 1 for the others;
//   - else, when every processor reports cpu_capacity: the rank of its
//     capacity among the distinct capacities, the smallest being 0;
//   - else 0 for every core.
//
// Thread-safety: no state; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvan::system {

inline constexpr std::uint32_t kProcessorsPerGroup = 64;
inline constexpr const char* kSysfsRoot = "/sys";

struct ProcessorCore {
  std::uint32_t group;
  std::uint8_t efficiencyClass;
  std::uint64_t mask; // the core's logical processors (its SMT siblings)

  bool operator==(const ProcessorCore&) const = default;
};

// One record per core of the online processors, in the order of their lowest
// processor; empty when the online processors cannot be read.
std::vector<ProcessorCore> ReadProcessorCores(const std::string& sysfsRoot = kSysfsRoot);

// The processor numbers of a sysfs list such as "0-3,8,10-11", in order;
// nothing when the text is not such a list.
std::optional<std::vector<std::uint32_t>> ParseProcessorList(std::string_view text);

} // namespace quorvan::system
