//===- disk_path.cpp - Paths at the system call ---------------------------===//

#include "disk_path.h"

#include <algorithm>
#include <string_view>

namespace quorvan::filesystem::detail {

// Every backslash becomes '/' before Boost sees the text. For example, "a\b/c" becomes "a/b/c".
boost::filesystem::path to_disk_path(const path &p) {
  std::string text = p.string();
  std::replace(text.begin(), text.end(), '\\', '/');
  return boost::filesystem::path(std::move(text));
}

// Boost's native text is taken as is; no separator is changed back.
path from_disk_path(const boost::filesystem::path &p) {
  return path(std::string_view(p.native()));
}

} // namespace quorvan::filesystem::detail
