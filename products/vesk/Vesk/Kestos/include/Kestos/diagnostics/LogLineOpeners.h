// Openers of log lines on a fixed level and channel, shared by the log
// set-up, the debug options and the assertions.
//
// Thread-safety: as any log line (quorvan/logging/LogLine.h).
#pragma once

#include "quorvan/logging/LogLine.h"

// Info on "uncond-default": reaches the log whatever the configured level.
quorvan::logging::LogLine SOpenUncondInfoLine();
// Warn on "default".
quorvan::logging::LogLine SOpenDefaultWarnLine();
// Error on "default".
quorvan::logging::LogLine SOpenDefaultErrorLine();
