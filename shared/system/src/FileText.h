// Reading the small text files and folders of /proc, /sys and /etc that the
// system information layer takes its answers from.
//
// Thread-safety: no state; any thread.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvan::system::detail {

// The whole file, read in one go; nothing when it cannot be opened or read.
// Files of /proc report size 0, so the file is read until its end.
std::optional<std::string> ReadTextFile(const std::string& path);

// The text without trailing blanks, TABs, CRs and LFs.
std::string_view TrimTrailing(std::string_view text);

// The text without leading and trailing blanks, TABs, CRs and LFs.
std::string_view Trim(std::string_view text);

// Calls onLine(line) for each line of the text, without its LF.
template <typename OnLine> void ForEachLine(std::string_view text, OnLine onLine) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    onLine(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
}

// The number the whole text spells in decimal digits; nothing for an empty
// text, any other character, or a number too large for the type.
template <typename Unsigned> std::optional<Unsigned> ParseDecimal(std::string_view text) {
  Unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty())
    return std::nullopt;
  return value;
}

// The numbers that name entries of the folder (process or thread ids of
// /proc), in directory order; nothing when the folder cannot be listed.
std::optional<std::vector<std::uint32_t>> ListNumberedEntries(const std::string& folder);

} // namespace quorvan::system::detail
