//===- PathLogLine.cpp - Paths in log lines -------------------------------===//

#include "quorvan/filesystem/DiskNames.h"
#include "quorvan/filesystem/Path.h"
#include "quorvan/logging/LogLine.h"

namespace quorvan::logging::detail {

void appendPath(LogLine& line, const quorvan::filesystem::path& path) {
  // Escaped, so that a name holding a line break or a bidirectional control
  // neither breaks the line nor shows as another name.
  const std::string text = quorvan::filesystem::escape_path(path);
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
