//===- LineFactory.h - Opening log lines ------------------------*- C++ -*-===//
//
// Every statement opens its line through one process-wide factory slot.
// Before logging is configured the slot holds openLine, which sends every
// channel but "uncond-default" and "trace" to "default"; configuration swaps
// in openLineOn, which opens a line only on a logger of exactly the channel's
// name; while lines are captured it holds openCapturedLine. Under openLineOn
// a line that no logger can take (below every level of the loggers whose
// names share the channel's length, first and last byte, or on a channel
// nobody configured) is turned away by one atomic load, before any logger is
// looked up by name.
//
// Thread-safety: the slot is an atomic pointer replaced only by atomic
// exchanges; statements load it without a lock. The default set-up runs at
// most once, under a process-wide once-flag. The levels behind the early
// check are published atomically by configureLogger.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_LOGGING_LINEFACTORY_H
#define QUORVAN_LOGGING_LINEFACTORY_H

#include "quorvan/logging/Level.h"
#include "quorvan/logging/LogLine.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace quorvan::logging {

/// Fills the line for a level (spdlog numbering) and a channel name (UTF-8).
using LineFactory = void (*)(LogLine& out, int level, const std::string& channel);

/// The factory slot. The first call runs the default set-up (unless
/// configuration came first) and sets the slot to openLine.
std::atomic<LineFactory>& lineFactory();

void openLine(LogLine& out, int level, const std::string& channel);
void openLineOn(LogLine& out, int level, const std::string& channel);
void openCapturedLine(LogLine& out, int level, const std::string& channel);

/// Records that the logger \p name now takes lines from \p level on (spdlog
/// numbering; kSpdlogOff when it is gone). configureLogger calls it for every
/// logger it drops or makes; loggers made past it are not seen by the lines.
void noteChannelLevel(const std::string& name, int level);

/// Makes "default", "uncond-default" and "trace" over the default sinks at
/// level trace, flushing every line.
void configureDefaultLoggers();

/// The name of the channel of ordinary lines.
inline constexpr std::string_view kDefaultChannelName = "default";

namespace detail {

/// The slot behind lineFactory(); null until its first use.
extern std::atomic<LineFactory> gFactorySlot;

/// The early check: one entry per class of channel names (length, first and
/// last byte), holding how far below off the most willing logger of that
/// class reaches: 0 (no logger) turns every line away, 6 none.
inline constexpr std::size_t kGateSlots = 256;
extern std::array<std::atomic<unsigned char>, kGateSlots> gGateReach;

constexpr std::size_t gateSlot(std::string_view channel) noexcept {
  const std::size_t size = channel.size();
  if (size == 0)
    return 0;
  return (size * 131 + static_cast<unsigned char>(channel.front()) * 31 +
          static_cast<unsigned char>(channel.back())) %
         kGateSlots;
}

/// True when no logger can take the line: only while lines are routed by
/// their channel's exact name, as other factories send a name elsewhere.
inline bool turnedAway(int level, std::size_t slot) noexcept {
  return gFactorySlot.load(std::memory_order_acquire) == &openLineOn &&
         level + gGateReach[slot].load(std::memory_order_relaxed) < kSpdlogOff;
}

LogLine openThroughFactory(int level, const std::string& channel);
LogLine openDefaultLineOn(int level);

} // namespace detail

inline LogLine openDefaultLine(Level level) {
  constexpr std::size_t slot = detail::gateSlot(kDefaultChannelName);
  if (detail::turnedAway(toSpdlogLevel(level), slot))
    return LogLine();
  return detail::openDefaultLineOn(toSpdlogLevel(level));
}

inline LogLine openLineAt(Level level, const std::string& channel) {
  if (detail::turnedAway(toSpdlogLevel(level), detail::gateSlot(channel)))
    return LogLine();
  return detail::openThroughFactory(toSpdlogLevel(level), channel);
}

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
