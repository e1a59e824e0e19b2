//===- LineFactory.h - Opening log lines ------------------------*- C++ -*-===//
//
// Every statement opens its line through one process-wide factory slot.
// Before logging is configured the slot holds openLine, which sends every
// channel but "uncond-default" and "trace" to "default"; configuration swaps
// in openLineOn, which opens a line only on a logger of exactly the channel's
// name; while lines are captured it holds openCapturedLine.
//
// Thread-safety: the slot is an atomic pointer replaced only by atomic
// exchanges; statements load it without a lock. The default set-up runs at
// most once, under a process-wide once-flag.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_LOGGING_LINEFACTORY_H
#define QUORVAN_LOGGING_LINEFACTORY_H

#include "quorvan/logging/Level.h"
#include "quorvan/logging/LogLine.h"

#include <atomic>
#include <memory>
#include <string>

namespace quorvan::logging {

/// Fills the line for a level (spdlog numbering) and a channel name (UTF-8).
using LineFactory = void (*)(LogLine& out, int level, const std::string& channel);

/// The factory slot. The first call runs the default set-up (unless
/// configuration came first) and sets the slot to openLine.
std::atomic<LineFactory>& lineFactory();

void openLine(LogLine& out, int level, const std::string& channel);
void openLineOn(LogLine& out, int level, const std::string& channel);
void openCapturedLine(LogLine& out, int level, const std::string& channel);

/// Makes "default", "uncond-default" and "trace" over the default sinks at
/// level trace, flushing every line.
void configureDefaultLoggers();

LogLine openDefaultLine(Level level);
LogLine openLineAt(Level level, const std::string& channel);
LogLine openUnconditionalInfoLine();
LogLine openDevErrorLine();

/// A capture scope: the factory in force when capturing began.
struct LineCapture {
  LineFactory savedFactory = nullptr;
};

/// Drops the ">captured" logger and puts the saved factory back.
void endCapture(LineCapture& capture);

struct LineCaptureDeleter {
  void operator()(LineCapture* capture) const;
};

using LineCaptureScope = std::unique_ptr<LineCapture, LineCaptureDeleter>;

} // namespace quorvan::logging

#endif // QUORVAN_LOGGING_LINEFACTORY_H
