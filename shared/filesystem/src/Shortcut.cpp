//===- Shortcut.cpp - Shortcut files --------------------------------------===//

#include "quorvan/filesystem/Shortcut.h"

#include "quorvan/filesystem/PathConversions.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace quorvan::filesystem {

namespace {

// The link's text, however long; nothing with errno set on failure.
bool read_link(const std::string& link, std::string& target) {
  // readlink truncates without saying so, so a result filling the buffer is retried at double
  // size: a 300-byte target fills 256, then fits 512.
  for (std::size_t size = 256;; size *= 2) {
    target.resize(size);
    const ssize_t length = ::readlink(link.c_str(), target.data(), size);
    if (length < 0)
      return false;
    if (static_cast<std::size_t>(length) < size) {
      target.resize(static_cast<std::size_t>(length));
      return true;
    }
  }
}

} // namespace

path resolve_shortcut(const path& p, std::error_code& ec) {
  std::string target;
  if (!read_link(SGenericUtf8Path(p), target)) {
    // readlink's errno, kept as a system error.
    ec = std::error_code(errno, std::system_category());
    return {};
  }
  ec.clear();
  path resolved(target);
  if (resolved.is_absolute())
    return resolved;
  // A relative target is taken from the folder holding the link.
  return parent_of(p) / resolved;
}

} // namespace quorvan::filesystem
