// Placement of real-time threads on processors. Once at start-up, after the
// debug options are loaded, SInitRealTimeThreadAffinity decides whether
// real-time threads are restricted and to which processors of each group:
// by default to the performance cores, and only when the process may run on
// every processor. The debug options "RestrictAudioCalculationToPerformanceCores"
// ("true" or "false") and "RealTimeThreadProcessorMask" (one mask of "0" and
// "1" per group, lowest processor last) change that. Each real-time thread
// then calls SApplyRealTimeThreadAffinity after raising its priority.
//
// Thread-safety: SInitRealTimeThreadAffinity runs on the main thread before
// real-time threads exist; afterwards any thread may read the placement.
#pragma once

#include <cstdint>
#include <optional>

// Decides the placement, then makes sure that the processor is supported
// (SCheckCpuSupported), which may end the process.
void SInitRealTimeThreadAffinity();

// The mask for the calling thread's processor group; no value when real-time
// threads are not restricted or the group is unknown (which is logged).
std::optional<std::uint64_t> SGetRealTimeThreadAffinity();

// Restricts the calling thread to its mask, when it has one, and logs the
// mask then in force.
void SApplyRealTimeThreadAffinity();
