/*
 * Decides once at start-up which cores real-time threads may use, and pins each such thread to
 * them when it asks. SInitRealTimeThreadAffinity reads the performance-core masks, whether process
 * affinity is unrestricted, and two options, then stores the decision through
 * SSetRealTimePlacement. Later, PlacementOfThread looks up the calling thread's processor group in
 * that table for SGetRealTimeThreadAffinity and SApplyRealTimeThreadAffinity.
 */
#include "Kestos/threads/RealTimeThreadAffinity.h"

#include "Kestos/process/OsVersion.h"
#include "Kestos/process/SystemInfo.h"
#include "quorvan/logging/LineFactory.h"
#include "threads/RealTimeThreadAffinityInternal.h"

#include "quorvan/system/Affinity.h"

#include <algorithm>
#include <bitset>

namespace {

constexpr const char* kRestrictOption = "RestrictAudioCalculationToPerformanceCores";
constexpr const char* kMaskOption = "RealTimeThreadProcessorMask";

// Written once at start-up, before real-time threads exist.
TRealTimePlacement sPlacement;

// The first 64 characters are the mask, the last of them bit 0; the rest
// must still be "0" or "1". Nothing for any other character.
std::optional<std::uint64_t> ParseMask(const std::string& text) {
  // For example, "101" gives 5 and "1x" gives nothing.
  if (text.find_first_not_of("01") != std::string::npos)
    return std::nullopt;
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < text.size() && i < 64; ++i)
    mask = (mask << 1) | (text[i] == '1');
  return mask;
}

void ApplyMaskOption(const LOptionsHelper::TOption& option, TProcessorMasks& table) {
  // Values match table rows by position, not by group number. Values beyond the table and rows
  // beyond the values are left alone, and an empty value keeps its row's mask.
  for (std::size_t i = 0; i < table.size() && i < option.mValues.size(); ++i) {
    const std::string& value = option.mValues[i];
    if (value.empty())
      continue;
    if (std::optional<std::uint64_t> mask = ParseMask(value)) {
      table[i].second = *mask;
      continue;
    }
    // An options file must not end the program: keep the performance cores.
    quorvan::logging::openDefaultLine(quorvan::logging::Level::error)
        << "Ignoring " << kMaskOption << " value '" << value << "' for processor group "
        << table[i].first << ": a mask holds only 0 and 1";
  }
}

// The calling thread's group and the placement's mask for it.
std::optional<std::uint64_t> PlacementOfThread(quorvan::system::GroupAffinity& current) {
  // With restriction off, current is not filled and nothing is looked up.
  if (!sPlacement.mRestrict)
    return std::nullopt;
  if (int error = quorvan::system::GetCurrentThreadGroupAffinity(current)) {
    quorvan::logging::openUnconditionalInfoLine()
        << "Getting group affinity failed: " << static_cast<unsigned>(error);
    return std::nullopt;
  }
  auto entry = std::find_if(sPlacement.mTable.begin(), sPlacement.mTable.end(),
                            [&](const auto& pair) { return pair.first == current.group; });
  if (entry == sPlacement.mTable.end()) {
    quorvan::logging::openUnconditionalInfoLine()
        << "Could not find processor group " << current.group;
    return std::nullopt;
  }
  return entry->second;
}

} // namespace

TRealTimePlacement SDecideRealTimePlacement(const TProcessorMasks& performanceMasks,
                                            bool restrictByDefault, bool processUnrestricted,
                                            const LOptionsHelper::TOption* restrictOption,
                                            const LOptionsHelper::TOption* maskOption) {
  TRealTimePlacement placement;
  placement.mTable = performanceMasks;
  placement.mRestrict =
      LOptionsHelper::BoolValue(restrictOption, restrictByDefault) && processUnrestricted;
  if (maskOption)
    ApplyMaskOption(*maskOption, placement.mTable);
  return placement;
}

void SSetRealTimePlacement(TRealTimePlacement placement) {
  sPlacement = std::move(placement);
}

void SInitRealTimeThreadAffinity() {
  TProcessorMasks performanceMasks = SGetPerformanceCoreMasks();
  const bool unrestricted = SIsProcessAffinityUnrestricted();
  // Restriction is on by default only on Windows 11 or greater, and the options can change that.
  SSetRealTimePlacement(SDecideRealTimePlacement(performanceMasks, SIsWindows11OrGreater(),
                                                 unrestricted,
                                                 LOptionsHelper::FindLoadedOption(kRestrictOption),
                                                 LOptionsHelper::FindLoadedOption(kMaskOption)));
  SCheckCpuSupported();
}

// Gives nothing when restriction is off, when the thread's affinity can't be read, or when its
// group is not in the table.
std::optional<std::uint64_t> SGetRealTimeThreadAffinity() {
  quorvan::system::GroupAffinity current;
  return PlacementOfThread(current);
}

// The thread keeps its own group and gets that group's mask. The affinity is then read back and
// logged as 64 binary digits, bit 63 first, so the log shows what is actually in force.
void SApplyRealTimeThreadAffinity() {
  quorvan::system::GroupAffinity current;
  std::optional<std::uint64_t> mask = PlacementOfThread(current);
  if (!mask)
    return;
  quorvan::system::SetCurrentThreadGroupAffinity({current.group, *mask});
  quorvan::system::GroupAffinity inForce;
  quorvan::system::GetCurrentThreadGroupAffinity(inForce);
  quorvan::logging::openUnconditionalInfoLine()
      << "Real Time Thread Affinity: " << std::bitset<64>(inForce.mask).to_string();
}
