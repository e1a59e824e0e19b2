//===- DiskNames.cpp - Names on disk that a path cannot hold --------------===//

#include "quorvan/filesystem/DiskNames.h"

#include "BoostDirectory.h"
#include "DiskPath.h"
#include "quorvan/filesystem/DirectoryIterator.h"
#include "quorvan/string/UnicodeConversion.h"

#include <cstdio>

namespace quorvan::filesystem {

namespace {

// Whether the name that follows the folder text in \p text (from \p offset,
// after one separator) could have been decoded from bytes that a path
// cannot hold: a name on disk holds no '/', so it runs to the next one.
bool follows_lossy_name(std::u16string_view text, std::size_t offset) {
  std::u16string_view rest = text.substr(offset);
  if (!rest.empty() && (rest.front() == u'/' || rest.front() == u'\\'))
    rest.remove_prefix(1);
  rest = rest.substr(0, rest.find(u'/'));
  return rest.find(u'\\') != rest.npos || rest.find(u'\uFFFD') != rest.npos;
}

// \p p is \p base or lies below it, element by element.
bool is_at_or_below(const path& p, const path& base) {
  auto it = p.begin();
  for (const path& element : base) {
    if (it == p.end() || it->compare(element) != 0)
      return false;
    ++it;
  }
  return true;
}

// The entry of \p folder whose path does not round-trip and leads to \p p.
directory_entry lossy_entry_in(const path& folder, const path& p) {
  std::error_code ec;
  for (directory_iterator it(folder, ec); !ec && !it.at_end(); it.increment(ec)) {
    if (!path_round_trips(*it) && is_at_or_below(p, it->path()))
      return *it;
  }
  return {};
}

// Length of the UTF-8 sequence that \p lead opens; 0 for a byte that opens
// none.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80)
    return 1;
  if ((lead & 0xE0) == 0xC0)
    return 2;
  if ((lead & 0xF0) == 0xE0)
    return 3;
  if ((lead & 0xF8) == 0xF0)
    return 4;
  return 0;
}

} // namespace

std::string disk_bytes(const directory_entry& e) {
  if (const boost::filesystem::path* native = detail::disk_native(e))
    return native->native();
  return e.path().string();
}

bool path_round_trips(const directory_entry& e) {
  const boost::filesystem::path* native = detail::disk_native(e);
  return !native || detail::to_disk_path(e.path()).native() == native->native();
}

directory_entry entry_decoded_as(const path& p) {
  const std::u16string_view text = p.native();
  path folder = parent_of(p);
  while (!folder.empty()) {
    if (follows_lossy_name(text, folder.native().size())) {
      if (directory_entry found = lossy_entry_in(folder, p); found.impl())
        return found;
    }
    path up = parent_of(folder);
    // A root is its own end.
    if (up.native().size() >= folder.native().size())
      break;
    folder = std::move(up);
  }
  return {};
}

std::string escape_bytes(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    const std::size_t length = sequence_length(lead);
    const bool printable = lead >= 0x20 && lead != 0x7F && lead != '\\';
    if (length > 0 && printable && quorvan::string::is_valid_utf8(bytes.substr(at, length))) {
      text.append(bytes.substr(at, length));
      at += length;
      continue;
    }
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", lead);
    text += escaped;
    ++at;
  }
  return text;
}

} // namespace quorvan::filesystem
