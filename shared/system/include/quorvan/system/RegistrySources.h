// Where the registry layer's keys come from on Linux:
//   HKLM "HARDWARE\DESCRIPTION\System\CentralProcessor\<n>": one key per
//     processor of /proc/cpuinfo, with "ProcessorNameString" from its
//     "model name" when it has one;
//   HKLM "SOFTWARE\Microsoft\Windows\CurrentVersion\OEMInformation":
//     "Manufacturer" and "Model" from /sys/class/dmi/id (sys_vendor,
//     product_name), each only when present and not blank;
//   HKLM "SOFTWARE\Microsoft\Windows NT\CurrentVersion": "ProductName" from
//     PRETTY_NAME of os-release(5) (/etc/os-release, else
//     /usr/lib/os-release), "Linux" when it has none.
//
// Thread-safety: reading keeps no state; LoadRegistry replaces the store
// under the store's lock.
#pragma once

#include "quorvan/system/Registry.h"

#include <string>
#include <vector>

namespace quorvan::system {

inline constexpr const char* kCentralProcessorKey =
    "HARDWARE\\DESCRIPTION\\System\\CentralProcessor";
inline constexpr const char* kOemInformationKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\OEMInformation";
inline constexpr const char* kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

struct RegistrySources {
  std::string cpuInfo = "/proc/cpuinfo";
  std::string dmiFolder = "/sys/class/dmi/id";
  // The first file that can be read counts.
  std::vector<std::string> osRelease = {"/etc/os-release", "/usr/lib/os-release"};
};

// The entries the sources give; a source that cannot be read adds nothing
// (os-release's default name excepted).
std::vector<RegistryEntry> ReadRegistrySources(const RegistrySources& sources = {});

// Replaces the store's contents with what the sources give.
void LoadRegistry(const RegistrySources& sources = {});

} // namespace quorvan::system
