//===- PathLogLine.cpp - Paths in log lines -------------------------------===//

#include "quorvan/filesystem/Path.h"
#include "quorvan/logging/LogLine.h"

namespace quorvan::logging::detail {

void appendPath(LogLine& line, const quorvan::filesystem::path& path) {
  const std::string text = path.string();
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '"';
  for (const char c : text) {
    if (c == '"' || c == '&')
      quoted += '&';
    quoted += c;
  }
  quoted += '"';
  line.append(quoted);
}

} // namespace quorvan::logging::detail
