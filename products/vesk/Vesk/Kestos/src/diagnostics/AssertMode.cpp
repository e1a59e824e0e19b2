/*
 * Reads the start-up debug options that control assertions and crash testing. A mode name from the
 * options maps to a set of assert flags, kept in one process-wide atomic. That atomic holds
 * log-and-box until the options are read. SApplyStartupDebugOptions sets the start time, real-time
 * thread affinity, trace file name and assert options in that order. Only then does it crash on
 * purpose if the option asks for it.
 */
#include "Kestos/diagnostics/AssertMode.h"

#include "Kestos/diagnostics/OptionsHelper.h"
#include "Kestos/errors/FatalError.h"
#include "Kestos/threads/RealTimeThreadAffinity.h"
#include "Kestos/time/TMilliSecondsStamp.h"
#include "Kestos/trace/TraceOutput.h"
#include "quorvan/logging/AssertionReporter.h"

namespace {

constexpr const char* kForceCrashOption = "ForceCrashWithAccessViolation";

// The entry with an empty name, mapped to None, marks the end of the table.
constexpr TAssertModeName kAssertModeNames[] = {
    {"None", TAssertMode::None},
    {"LogOnly", TAssertMode::LogOnly},
    {"LogAndBox", TAssertMode::LogAndBox},
    {"LogAndAbort", TAssertMode::LogAndAbort},
    {"LogAndBreak", TAssertMode::LogAndBreak},
    {"", TAssertMode::None},
};

// Whoever applies the start-up options gets the default assertion handler
// linked in, and with it its registration at start-up.
[[maybe_unused]] const bool& sAssertionReporter = quorvan::logging::registerAssertionReporter();

} // namespace

std::span<const TAssertModeName> SAssertModeNames() {
  return kAssertModeNames;
}

std::atomic<std::uint32_t>& SGetAssertFlags() {
  // A function-local static, so the flags start at log-and-box on first use, before any options
  // are read.
  static std::atomic<std::uint32_t> sFlags{SAssertModeToFlags(TAssertMode::LogAndBox)};
  return sFlags;
}

std::uint32_t SAssertModeToFlags(TAssertMode mode) {
  switch (mode) {
  case TAssertMode::None:
    return 0;
  case TAssertMode::LogOnly:
    return kAssertFlagLog;
  case TAssertMode::LogAndAbort:
    return kAssertFlagLog | kAssertFlagAbort;
  case TAssertMode::LogAndBreak:
    return kAssertFlagLog | kAssertFlagBreak;
  // LogAndBox, and any value not listed, logs and shows a message box.
  default:
    return kAssertFlagLog | kAssertFlagMessageBox;
  }
}

TOptionSwitch& SAcceptanceTestsIgnoreAssertions() {
  static TOptionSwitch sSwitch("AcceptanceTestsIgnoreAssertions");
  return sSwitch;
}

void SReadAssertOptions() {
  // None is passed as the fallback mode. After this call the flags come from the options and no
  // longer from the log-and-box start value.
  const TAssertMode mode = LOptionsHelper::GetAssertMode(SAssertModeNames(), TAssertMode::None);
  SGetAssertFlags().store(SAssertModeToFlags(mode));
  SAcceptanceTestsIgnoreAssertions().Load();
}

void SApplyStartupDebugOptions() {
  SSetStartTime();
  SInitRealTimeThreadAffinity();
  SInitTraceFileName();
  SReadAssertOptions();
  // Checked last, so that every option above is applied before the forced crash.
  if (LOptionsHelper::FindLoadedOption(kForceCrashOption))
    SCrashNow();
}
