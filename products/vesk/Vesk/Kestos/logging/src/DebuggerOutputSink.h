//===- DebuggerOutputSink.h - Lines for an attached debugger ----*- C++ -*-===//
//
// Writes each formatted line to standard error, but only while a debugger is
// attached to the process; otherwise the line goes nowhere.
//
// Thread-safety: spdlog calls it under the sink's own mutex.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_LOGGING_DEBUGGEROUTPUTSINK_H
#define QUORVAN_LOGGING_DEBUGGEROUTPUTSINK_H

#include <spdlog/sinks/base_sink.h>

#include <mutex>
#include <string_view>

namespace quorvan::logging {

/// True when the "TracerPid:" line of a /proc status text names a process.
bool tracerPidIsSet(std::string_view status);

/// True when a debugger (any tracer) is attached to this process.
bool isDebuggerAttached();

class DebuggerOutputSink final : public spdlog::sinks::base_sink<std::mutex> {
protected:
  void sink_it_(const spdlog::details::log_msg& message) override;
  void flush_() override;
};

} // namespace quorvan::logging

#endif // QUORVAN_LOGGING_DEBUGGEROUTPUTSINK_H
