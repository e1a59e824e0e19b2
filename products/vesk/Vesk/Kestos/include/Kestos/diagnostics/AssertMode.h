// The assertion mode of the older class family: chosen by the debug option
// "SetAssertMode" and held as a process-wide flag word whose bits say
// whether a failed assertion is logged, shown in a message box, aborts the
// process or breaks into the debugger. Also the start-up step that applies
// this and a few other debug options once they are loaded.
//
// Thread-safety: the flag word is created thread-safely on first use,
// written on the main thread at start-up and only read afterwards.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

class TOptionSwitch;

enum class TAssertMode : std::int32_t {
  None = 0,
  LogOnly = 1,
  LogAndBox = 2,
  LogAndAbort = 3,
  LogAndBreak = 4,
};

// Bits of the flag word.
inline constexpr std::uint32_t kAssertFlagLog = 0x1;
inline constexpr std::uint32_t kAssertFlagMessageBox = 0x100;
inline constexpr std::uint32_t kAssertFlagAbort = 0x10000;
inline constexpr std::uint32_t kAssertFlagBreak = 0x1000000;

// One row of the table that maps an option text to a mode.
struct TAssertModeName {
  const char* mName;
  TAssertMode mMode;
};

// The five mode names, then the empty text for None: the table for
// LOptionsHelper::GetAssertMode.
std::span<const TAssertModeName> SAssertModeNames();

// The process-wide flag word; LogAndBox until a mode is applied.
std::atomic<std::uint32_t>& SGetAssertFlags();

// Any value outside the modes gives the flags of LogAndBox.
std::uint32_t SAssertModeToFlags(TAssertMode mode);

// The switch "AcceptanceTestsIgnoreAssertions", loaded with the flag word.
TOptionSwitch& SAcceptanceTestsIgnoreAssertions();

// Stores the flags of the option's mode (default None) and loads the switch.
void SReadAssertOptions();

// Run once by the program's entry right after the debug options are loaded:
// takes the start time, places real-time threads, reads the trace file name,
// applies the assertion options and, when "ForceCrashWithAccessViolation" is
// given, crashes at once.
void SApplyStartupDebugOptions();
