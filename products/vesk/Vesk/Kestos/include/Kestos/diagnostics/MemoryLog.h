// MemoryLog: keeps the log lines written before the log file is known, so
// that the log set-up can write them behind its start banner.
//
// Thread-safety: any thread may add lines; a mutex guards the list.
#pragma once

#include "quorvan/logging/ILogLines.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class MemoryLog : public quorvan::logging::ILogLines {
public:
  void AddLine(std::string_view line) override;
  // Every line kept so far, oldest first; the list is left empty.
  std::vector<std::string> TakeLines();

private:
  std::mutex mMutex;
  std::vector<std::string> mLines;
};

// The process-wide instance, made on first use.
const std::shared_ptr<MemoryLog>& SGetMemoryLog();
