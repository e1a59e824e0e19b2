//===- ILogLines.h - Receiver of finished lines -----------------*- C++ -*-===//
//
// A receiver of formatted log lines kept in memory instead of a file.
//
// Thread-safety: AddLine is called by one thread at a time per sink that
// holds the receiver; a receiver shared by several sinks locks itself.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_LOGGING_ILOGLINES_H
#define QUORVAN_LOGGING_ILOGLINES_H

#include <string_view>

namespace quorvan::logging {

class ILogLines {
public:
  virtual ~ILogLines() = default;
  /// One formatted line, its line end included.
  virtual void AddLine(std::string_view line) = 0;
};

} // namespace quorvan::logging

#endif // QUORVAN_LOGGING_ILOGLINES_H
