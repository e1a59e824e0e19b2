// TPerformanceMeter: times its own lifetime and, while profiling is switched
// on, keeps the longest duration seen per meter slot in a process-wide table.
//
// Thread-safety: the table and the switch are plain globals, updated without
// a lock; meant for the main thread.
#pragma once

#include "Kestos/time/TMicroSecondsStamp.h"

#include <cstdint>

class TPerformanceMeter : public TMicroSecondsStamp {
public:
  // Slots from kPerformanceMeterSlots on are not recorded.
  static constexpr std::uint64_t kPerformanceMeterSlots = 64;

  explicit TPerformanceMeter(std::uint64_t slot) : mSlot(slot) {}
  TPerformanceMeter(const TPerformanceMeter&) = delete;
  TPerformanceMeter& operator=(const TPerformanceMeter&) = delete;
  // While profiling: records the seconds since construction for the slot.
  virtual ~TPerformanceMeter();

private:
  std::uint64_t mSlot;
};

// The profiling switch; off unless a component switches it on.
void SSetProfiling(bool on);
bool SIsProfiling();

// Keeps the larger of the slot's entry and \p seconds.
void SRecordLongestDuration(std::uint64_t slot, double seconds);
// The slot's longest duration in seconds; 0 when none was recorded.
double SGetLongestDuration(std::uint64_t slot);
