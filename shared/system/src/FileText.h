// Reading the small text files of /proc, /sys and /etc that the system
// information layer takes its answers from.
//
// Thread-safety: no state; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvan::system::detail {

// The whole file, read in one go; nothing when it cannot be opened or read.
// Files of /proc report size 0, so the file is read until its end.
std::optional<std::string> ReadTextFile(const std::string& path);

// The text without trailing blanks, TABs, CRs and LFs.
std::string_view TrimTrailing(std::string_view text);

// The text without leading and trailing blanks, TABs, CRs and LFs.
std::string_view Trim(std::string_view text);

}  // namespace quorvan::system::detail
