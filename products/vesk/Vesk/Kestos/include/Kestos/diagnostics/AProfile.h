// The profile log: when the debug option "EnableProfileLog" is present, each
// AProfile::TLogger writes one line to "Profilings.txt" when its scope ends,
// with the time the scope took in microseconds. Lines of nested scopes are
// held until the outermost scope ends. Every scope's end is also an end
// event on the trace-event recorder, when one is set and active.
//
// Thread-safety: the profile log and the profiling switch are set on the
// main thread at start-up; loggers are meant for marked threads (ALog.h).
#pragma once

#include "Kestos/diagnostics/ALog.h"
#include "Kestos/text/TString.h"

#include <cstdint>

// The installed profile log, or null.
ALog* SGetProfileLog();
// Installs \p log (taking it over), destroying a previous one.
void SSetProfileLog(ALog* log);

// With "EnableProfileLog": switches profiling on and installs a new profile
// log in \p defaultFolder (ALog::InitProfileLog; none without a folder);
// otherwise switches it off.
void SInitProfileLogIfEnabled(const quorvan::filesystem::path& defaultFolder);
// The same with the application environment's log folder.
void SInitProfileLogIfEnabled();

// The indent of the profile log's lines, two per open TLogger.
std::int32_t SGetProfileIndent();

class AProfile {
public:
  // Times one scope; the line is "<prefix><<< <name>: <microseconds> us",
  // the prefix being the indent at construction in blanks.
  class TLogger {
  public:
    explicit TLogger(const TString& name);
    explicit TLogger(const char* name);
    TLogger(const TLogger&) = delete;
    TLogger& operator=(const TLogger&) = delete;
    ~TLogger();

  private:
    std::int64_t mStart;
    TString mName;
    TString mPrefix;
  };
};
