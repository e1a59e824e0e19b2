/*
 * Times nested scopes for the profile log. Each TLogger notes the performance counter when
 * created. While profiling, it takes the current indent as its prefix, deepens the shared indent
 * and places a hold on the log. When it is destroyed it releases the hold and writes "prefix<<<
 * name: N us". It then emits a trace scope-end event and undoes the indent. sProfileIndent is a
 * plain global shared by all loggers.
 */
#include "Kestos/diagnostics/AProfile.h"

#include "Kestos/diagnostics/OptionsHelper.h"
#include "Kestos/environment/CurrentAppEnv.h"
#include "Kestos/text/FormatString.h"
#include "Kestos/time/TMicroSecondsStamp.h"
#include "Kestos/time/TPerformanceMeter.h"
#include "Kestos/trace/TraceEvents.h"
#include "quorvan/system/Clock.h"

#include <string>

namespace {

constexpr std::int32_t kIndentStep = 2;

TRefPtr<ALog>& ProfileLog() {
  static TRefPtr<ALog> sLog;
  return sLog;
}

std::int32_t sProfileIndent = 0;

} // namespace

ALog* SGetProfileLog() {
  return ProfileLog().Get();
}

void SSetProfileLog(ALog* log) {
  ProfileLog() = log;
}

void SInitProfileLogIfEnabled(const quorvan::filesystem::path& defaultFolder) {
  // Without the EnableProfileLog option, profiling is switched off and the log already set is
  // kept.
  if (!LOptionsHelper::FindLoadedOption("EnableProfileLog")) {
    SSetProfiling(false);
    return;
  }
  SSetProfiling(true);
  SSetProfileLog(ALog::InitProfileLog(defaultFolder));
}

void SInitProfileLogIfEnabled() {
  SInitProfileLogIfEnabled(NAppEnv::SLogFilesFolder());
}

std::int32_t SGetProfileIndent() {
  return sProfileIndent;
}

AProfile::TLogger::TLogger(const TString& name)
    : mStart(quorvan::system::PerformanceCounter()), mName(name) {
  if (!SIsProfiling())
    return;
  // The prefix is as many spaces as the current indent. A logger nested two deep gets 4 spaces,
  // and its children then start at 6.
  mPrefix = TString(std::string(static_cast<std::size_t>(sProfileIndent), ' ').c_str());
  sProfileIndent += kIndentStep;
  if (ALog* log = SGetProfileLog())
    log->ChangeIndent(false);
}

// A null name becomes an empty one, and an empty name writes no line.
AProfile::TLogger::TLogger(const char* name) : TLogger(TString::FromUtf8(name ? name : "")) {}

AProfile::TLogger::~TLogger() {
  const bool profiling = SIsProfiling();
  ALog* log = SGetProfileLog();
  // The hold is released before writing, so an outermost logger's line and the lines queued under
  // it are flushed at once.
  if (profiling && log)
    log->ChangeIndent(true);
  if (profiling && log && mName.GetLength() > 0) {
    // Ticks are scaled to microseconds and cut to whole ones. For example, 1,500 ticks at 0.1 us
    // per tick gives 150 us.
    const double elapsed = static_cast<double>(quorvan::system::PerformanceCounter() - mStart) *
                           TMicroSecondsStamp::sMicroSecondsPerTick;
    const auto microSeconds = static_cast<std::uint32_t>(static_cast<std::int64_t>(elapsed));
    log->WriteTString(SFormat(TFormatString("$1<<< $2: $3 us")
                              << mPrefix << mName << std::to_string(microSeconds).c_str()));
  }
  STraceScopeEvent("AProfile::TLogger", "Work", 'E');
  // Turning profiling on inside a scope means the constructor skipped the increment; the >= check
  // keeps the indent from going below zero.
  if (profiling && sProfileIndent >= kIndentStep)
    sProfileIndent -= kIndentStep;
}
