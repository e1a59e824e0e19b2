//===- quorvan/logging/CaptureLinesSink.h - Sink into a receiver -*- C++ -*-=//
//
// A spdlog sink that formats each message with the logger's pattern and hands
// the text to an ILogLines receiver. Flushing does nothing.
//
// Thread-safety: spdlog calls it under the sink's own mutex.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_LOGGING_CAPTURELINESSINK_H
#define QUORVAN_LOGGING_CAPTURELINESSINK_H

#include "quorvan/logging/ILogLines.h"

#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>

namespace quorvan::logging {

class CaptureLinesSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
  explicit CaptureLinesSink(std::shared_ptr<ILogLines> receiver);

protected:
  void sink_it_(const spdlog::details::log_msg& message) override;
  void flush_() override {}

private:
  std::shared_ptr<ILogLines> mReceiver;
};

} // namespace quorvan::logging

#endif // QUORVAN_LOGGING_CAPTURELINESSINK_H
