/*
 * Gathers system facts through the system layer and the registry: memory totals and this process's
 * usage, its pid (read once and cached), affinity masks, error texts, hardware model and CPU
 * brand. SCheckCpuSupported shows a task-modal message and exits with code 1 when the processor
 * lacks a 16-byte compare-exchange.
 */
#include "Kestos/process/SystemInfo.h"

#include "Kestos/process/Registry.h"
#include "Kestos/text/CLocale.h"
#include "process/SystemInfoInternal.h"

#include "quorvan/system/Affinity.h"
#include "quorvan/system/CpuFeatures.h"
#include "quorvan/system/MemoryStatus.h"
#include "quorvan/system/Process.h"
#include "quorvan/system/ProcessList.h"
#include "quorvan/system/RegistrySources.h"
#include "quorvan/system/SystemError.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr unsigned kCpuMessageBoxFlags = 0x2010; // MB_ICONHAND | MB_TASKMODAL

TString ReadStringOrEmpty(const char* subKey, const char* valueName) {
  return SReadRegistryString(TString(subKey), TString(valueName)).value_or(TString());
}

} // namespace

void SGetMemoryTotals(std::uint64_t& totalPhysical, std::uint64_t& totalVirtual) {
  quorvan::system::MemoryTotals totals;
  quorvan::system::ReadMemoryTotals(totals);
  totalPhysical = totals.physical;
  totalVirtual = totals.addressSpace;
}

void SGetMemoryUsage(std::uint64_t& workingSet, std::uint64_t& usedVirtual,
                     std::uint64_t& privateBytes) {
  quorvan::system::ProcessMemory memory;
  // A failed read reports zero for all three figures.
  if (!quorvan::system::ReadProcessMemory(memory))
    memory = {};
  workingSet = memory.workingSet;
  usedVirtual = memory.usedAddressSpace;
  privateBytes = memory.privateBytes;
}

std::uint32_t SGetCurrentProcessId() {
  static const std::uint32_t sId = quorvan::system::CurrentProcessId();
  return sId;
}

std::pair<std::uint64_t, std::uint64_t> SGetProcessAffinityMasks() {
  std::uint64_t process = 0, system = 0;
  if (!quorvan::system::GetProcessAffinityMasks(process, system))
    return {0, 0};
  return {process, system};
}

bool SIsProcessAffinityUnrestricted() {
  auto [process, system] = SGetProcessAffinityMasks();
  return process == system;
}

std::string SGetWindowsErrorText(std::uint32_t code) {
  char head[48];
  // The longest head, for 4294967295, is 29 characters, well inside the 48-byte buffer.
  std::snprintf(head, sizeof(head), "error %u (0x%08x)", code, code);
  std::string text = head;
  std::string description = quorvan::system::SystemErrorDescription(code);
  for (char& c : description)
    if (c == '\r' || c == '\n')
      c = ' ';
  // Line breaks became spaces and trailing spaces go; if all were spaces, npos + 1 wraps to 0 and
  // empties it. E.g. code 2 with "Not found.\r\n" gives "error 2 (0x00000002): Not found.".
  description.erase(description.find_last_not_of(' ') + 1);
  if (!description.empty())
    text.append(": ").append(description);
  return text;
}

locale_t SGetCLocale() {
  return SCLocale();
}

void SCheckCpuSupported() {
  if (!quorvan::system::HasCompareExchange16())
    SRefuseUnsupportedCpu();
}

void SRefuseUnsupportedCpu() {
  quorvan::system::ShowMessageBox("This software cannot run on this computer because the processor "
                                  "does not support certain required "
                                  "features (CMPXCHG16b instruction)",
                                  "CPU unsupported", kCpuMessageBoxFlags);
  std::exit(1);
}

TString SGetHardwareModel() {
  TString manufacturer = ReadStringOrEmpty(quorvan::system::kOemInformationKey, "Manufacturer");
  TString model = ReadStringOrEmpty(quorvan::system::kOemInformationKey, "Model");
  // Trimmed removes the joining space when either part is empty.
  return (manufacturer + " " + model).Trimmed();
}

TString SGetCpuBrandString() {
  // The subkey \0 under the central-processor key holds the first processor's values.
  return ReadStringOrEmpty((std::string(quorvan::system::kCentralProcessorKey) + "\\0").c_str(),
                           "ProcessorNameString");
}
