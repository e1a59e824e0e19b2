/*
 * A mutex-guarded list of text lines. AddLine appends one line, and TakeLines hands over every
 * stored line and leaves the list empty.
 */
#include "Kestos/diagnostics/MemoryLog.h"

void MemoryLog::AddLine(std::string_view line) {
  const std::lock_guard<std::mutex> lock(mMutex);
  mLines.emplace_back(line);
}

std::vector<std::string> MemoryLog::TakeLines() {
  std::vector<std::string> lines;
  const std::lock_guard<std::mutex> lock(mMutex);
  lines.swap(mLines);
  return lines;
}

const std::shared_ptr<MemoryLog>& SGetMemoryLog() {
  static const std::shared_ptr<MemoryLog> sLog = std::make_shared<MemoryLog>();
  return sLog;
}
