//===- DebuggerOutputSink.cpp - Lines for an attached debugger ------------===//

#include "DebuggerOutputSink.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace quorvan::logging {

// Scans the text line by line, and only the first line that starts with "TracerPid:" decides. For
// example "TracerPid:\t4312" gives true, "TracerPid:\t0" gives false, and text without the key
// gives false.
bool tracerPidIsSet(std::string_view status) {
  static constexpr std::string_view kKey = "TracerPid:";
  std::size_t at = 0;
  while (at < status.size()) {
    // A last line with no '\n' ends at the end of the text, because npos is clamped to the size.
    const std::size_t lineEnd = std::min(status.find('\n', at), status.size());
    const std::string_view line = status.substr(at, lineEnd - at);
    if (line.starts_with(kKey)) {
      const std::string_view value = line.substr(kKey.size());
      const std::size_t digit = value.find_first_not_of(" \t");
      // Only the first non-blank character is checked. A digit from 1 to 9 means a nonzero tracer
      // pid, while a blank value or "0" gives false.
      return digit != std::string_view::npos && value[digit] >= '1' && value[digit] <= '9';
    }
    at = lineEnd + 1;
  }
  return false;
}

bool isDebuggerAttached() {
  // If the file cannot be opened, the text read is empty and the result is false.
  std::ifstream file("/proc/self/status");
  const std::string status{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  return tracerPidIsSet(status);
}

void DebuggerOutputSink::sink_it_(const spdlog::details::log_msg& message) {
  // The check runs for every line, so each line reads /proc/self/status again and a debugger
  // attached or detached mid-run takes effect at once.
  if (!isDebuggerAttached())
    return;
  spdlog::memory_buf_t formatted;
  formatter_->format(message, formatted);
  std::fwrite(formatted.data(), 1, formatted.size(), stderr);
}

void DebuggerOutputSink::flush_() {
  std::fflush(stderr);
}

} // namespace quorvan::logging
