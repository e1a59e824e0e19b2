//===- ChannelNames.h - Standard channels -----------------------*- C++ -*-===//
//
// The names of the standard channels, the current log file and the table of
// open log files. Any other channel name is a category.
//
// Thread-safety: created on first use under thread-safe static
// initialisation; the names are constant, the current log file and the file
// sinks are guarded by `mutex`.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_LOGGING_CHANNELNAMES_H
#define QUORVAN_LOGGING_CHANNELNAMES_H

#include "quorvan/logging/LineFactory.h"

#include <spdlog/sinks/basic_file_sink.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quorvan::logging {

struct ChannelNames {
  /// Ordinary lines.
  const std::string defaultChannel{kDefaultChannelName};
  /// Lines that must reach the log unconditionally.
  const std::string unconditionalChannel{"uncond-default"};
  /// Trace output, always at the lowest level.
  const std::string traceChannel{"trace"};
  /// Receives every line while lines are captured.
  const std::string capturedChannel{">captured"};

  std::mutex mutex;
  /// UTF-8; empty until logging is configured with a file.
  std::string currentLogFile;
  /// Each log file is opened once and shared by every channel naming it.
  std::unordered_map<std::string, std::shared_ptr<spdlog::sinks::basic_file_sink_mt>> fileSinks;
};

ChannelNames& channelNames();

} // namespace quorvan::logging

#endif // QUORVAN_LOGGING_CHANNELNAMES_H
