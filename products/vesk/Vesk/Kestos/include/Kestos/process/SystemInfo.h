// Read-only facts about the machine and this process: memory figures, the
// process id and affinity, the hardware model and processor brand, the
// processor-feature check, the text of an error code and the "C" locale.
// The figures come from quorvan/system (MemoryStatus.h, Affinity.h) and the
// registry layer.
//
// Thread-safety: every function may be called on any thread; the cached
// process id and locale are created thread-safely on first use.
#pragma once

#include <string>
#include <vector>

#include "Kestos/text/TString.h"

#include <cstdint>
#include <string>
#include <utility>

#include <locale.h>

// Total physical memory and the size of a process's user address space, in
// bytes; both 0 when the system does not answer.
void SGetMemoryTotals(std::uint64_t& totalPhysical, std::uint64_t& totalVirtual);

// The process's working set, its used address space and its private bytes
// (commit charge), in bytes; all 0 when they cannot be read.
void SGetMemoryUsage(std::uint64_t& workingSet, std::uint64_t& usedVirtual,
                     std::uint64_t& privateBytes);

// Cached on first call.
std::uint32_t SGetCurrentProcessId();

// (process mask, system mask) of processor group 0; both 0 when the system
// does not answer.
std::pair<std::uint64_t, std::uint64_t> SGetProcessAffinityMasks();
// The process may run on every processor: its mask equals the system's.
bool SIsProcessAffinityUnrestricted();

// "error 5 (0x00000005): Input/output error": the code in decimal and as
// eight lower-case hexadecimal digits, then ": " and the system's English
// description when it has one. The code is an errno value here.
std::string SGetWindowsErrorText(std::uint32_t code);

// The C runtime's "C" locale, for comparisons that must not depend on the
// user's locale (strcasecmp_l); kept for the life of the process.
locale_t SGetCLocale();

// Returns when the processor has the 16-byte compare-exchange; otherwise
// shows "CPU unsupported" and ends the process with exit code 1.
void SCheckCpuSupported();

// The maker and model of the computer, "<maker> <model>" trimmed; empty
// parts are empty texts.
TString SGetHardwareModel();
// The processor's brand string; empty when unknown.
TString SGetCpuBrandString();
// The display adapters that drive a connected screen (DRM cards with a
// connected connector), each by its driver's name, in card order; empty on
// a machine without screens.
std::vector<TString> SGetDisplayDeviceNames(const std::string& drmFolder = "/sys/class/drm");
