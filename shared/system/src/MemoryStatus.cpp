/*
 * Reports system-wide memory totals from sysinfo and getrlimit. It also reports one process's
 * memory use from the VmRSS, VmSize, VmData and VmStk lines of a status file, converting their kB
 * figures to bytes.
 */
#include "quorvan/system/MemoryStatus.h"

#include "FileText.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>
#include <optional>
#include <string_view>

namespace quorvan::system {

namespace {

std::uint64_t UserAddressSpace() {
#if defined(__x86_64__)
  // On x86-64 this is 2^47 bytes less one page; with 4096-byte pages that is 140737488351232.
  // Other targets use a flat 2^48.
  return (std::uint64_t{1} << 47) - static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
#else
  return std::uint64_t{1} << 48;
#endif
}

// The figure of the first "Name:   1234 kB" line, in bytes.
std::optional<std::uint64_t> StatusFigure(std::string_view status, std::string_view name) {
  std::optional<std::string_view> figure;
  detail::ForEachLine(status, [&](std::string_view line) {
    // Only the first matching line counts, and the name must be followed directly by ':', so
    // "VmRSS" does not match a line starting "VmRSSx:". For example, "VmRSS:\t  1234 kB" trims to
    // "1234 kB", loses " kB" and gives 1234*1024 = 1263616 bytes.
    if (!figure && line.starts_with(name) && line.substr(name.size(), 1) == ":")
      figure = detail::Trim(line.substr(name.size() + 1));
  });
  constexpr std::string_view kUnit = " kB";
  if (!figure || !figure->ends_with(kUnit))
    return std::nullopt;
  figure->remove_suffix(kUnit.size());
  std::optional<std::uint64_t> kib = detail::ParseDecimal<std::uint64_t>(*figure);
  if (!kib)
    return std::nullopt;
  return *kib * 1024;
}

} // namespace

bool ReadMemoryTotals(MemoryTotals& totals) {
  struct sysinfo info {};
  if (sysinfo(&info) != 0)
    return false;
  // totalram is counted in units of mem_unit bytes.
  totals.physical = std::uint64_t{info.totalram} * info.mem_unit;
  totals.addressSpace = UserAddressSpace();
  struct rlimit limit {};
  // A finite RLIMIT_AS below the address-space size lowers the reported figure. An unlimited or
  // larger limit leaves it unchanged.
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < totals.addressSpace)
    totals.addressSpace = limit.rlim_cur;
  return true;
}

bool ReadProcessMemory(ProcessMemory& memory, const std::string& statusFile) {
  std::optional<std::string> status = detail::ReadTextFile(statusFile);
  if (!status)
    return false;
  auto rss = StatusFigure(*status, "VmRSS");
  auto size = StatusFigure(*status, "VmSize");
  auto data = StatusFigure(*status, "VmData");
  auto stack = StatusFigure(*status, "VmStk");
  // Any missing or malformed line fails the whole read and leaves memory untouched.
  if (!rss || !size || !data || !stack)
    return false;
  memory.workingSet = *rss;
  memory.usedAddressSpace = *size;
  // Private bytes are taken as the data segment size plus the stack size.
  memory.privateBytes = *data + *stack;
  return true;
}

} // namespace quorvan::system
