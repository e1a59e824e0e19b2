/*
 * Thin wrappers that open quorvan log lines: an unconditional info line, and default warning and
 * error lines.
 */
#include "Kestos/diagnostics/LogLineOpeners.h"

#include "quorvan/logging/LineFactory.h"

using namespace quorvan::logging;

LogLine SOpenUncondInfoLine() {
  return openUnconditionalInfoLine();
}

LogLine SOpenDefaultWarnLine() {
  return openDefaultLine(Level::warn);
}

LogLine SOpenDefaultErrorLine() {
  return openDefaultLine(Level::error);
}
