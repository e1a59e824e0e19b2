/*
 * When profiling is on, a meter reports its elapsed time in seconds as it is destroyed. Each slot
 * keeps only the longest duration it has seen. A slot outside the array is ignored when recording
 * and reads as 0.
 */
#include "Kestos/time/TPerformanceMeter.h"

#include <array>

namespace {

constinit bool sProfiling = false;
constinit std::array<double, TPerformanceMeter::kPerformanceMeterSlots> sLongestDurations{};

} // namespace

TPerformanceMeter::~TPerformanceMeter() {
  if (!sProfiling)
    return;
  SRecordLongestDuration(mSlot, ElapsedMilliSeconds() * 0.001);
}

void SSetProfiling(bool on) {
  sProfiling = on;
}

bool SIsProfiling() {
  return sProfiling;
}

void SRecordLongestDuration(std::uint64_t slot, double seconds) {
  if (slot >= sLongestDurations.size())
    return;
  if (seconds > sLongestDurations[slot])
    sLongestDurations[slot] = seconds;
}

double SGetLongestDuration(std::uint64_t slot) {
  return slot < sLongestDurations.size() ? sLongestDurations[slot] : 0.0;
}
