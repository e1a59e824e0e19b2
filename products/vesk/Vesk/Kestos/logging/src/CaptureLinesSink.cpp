//===- CaptureLinesSink.cpp - Sink into a receiver ------------------------===//

#include "quorvan/logging/CaptureLinesSink.h"

namespace quorvan::logging {

CaptureLinesSink::CaptureLinesSink(std::shared_ptr<ILogLines> receiver)
    : mReceiver(std::move(receiver)) {}

void CaptureLinesSink::sink_it_(const spdlog::details::log_msg& message) {
  // With no receiver the message is dropped before it is formatted.
  if (!mReceiver)
    return;
  spdlog::memory_buf_t formatted;
  // The formatter set on the sink builds the whole line. The receiver gets a view into this local
  // buffer, which is valid only while AddLine runs.
  formatter_->format(message, formatted);
  mReceiver->AddLine(std::string_view(formatted.data(), formatted.size()));
}

} // namespace quorvan::logging
