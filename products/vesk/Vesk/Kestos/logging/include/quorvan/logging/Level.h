//===- Level.h - Log levels -------------------------------------*- C++ -*-===//
//
// The system's own level numbers, used where levels are parsed and
// configured, and their mapping onto spdlog's numbering, in which line and
// logger levels are held (trace 0, debug 1, info 2, warn 3, error 4,
// critical 5, off 6).
//
// Thread-safety: plain values and a pure function.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_LOGGING_LEVEL_H
#define QUORVAN_LOGGING_LEVEL_H

namespace quorvan::logging {

enum class Level : int { off = 0, debug = 1, info = 2, warn = 3, error = 4 };

/// spdlog's numbers of the levels lines are opened with.
inline constexpr int kSpdlogTrace = 0;
inline constexpr int kSpdlogDebug = 1;
inline constexpr int kSpdlogInfo = 2;
inline constexpr int kSpdlogWarn = 3;
inline constexpr int kSpdlogError = 4;
inline constexpr int kSpdlogOff = 6;

/// Off becomes spdlog's off, debug to error keep their number, anything
/// else becomes debug.
constexpr int toSpdlogLevel(int level) {
  if (level == static_cast<int>(Level::off))
    return kSpdlogOff;
  if (level >= static_cast<int>(Level::debug) && level <= static_cast<int>(Level::error))
    return level;
  return kSpdlogDebug;
}

constexpr int toSpdlogLevel(Level level) {
  return toSpdlogLevel(static_cast<int>(level));
}

} // namespace quorvan::logging

#endif // QUORVAN_LOGGING_LEVEL_H
