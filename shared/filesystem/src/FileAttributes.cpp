//===- FileAttributes.cpp - Read-only, hidden and folder flags ------------===//

#include "quorvan/filesystem/FileAttributes.h"

#include "quorvan/filesystem/PathConversions.h"

#include <sys/stat.h>

#include <cerrno>

namespace quorvan::filesystem {

namespace {

// Wraps an errno value in the system category, the same category the system calls here report in.
std::error_code system_error(int value) {
  return std::error_code(value, std::system_category());
}

// Hidden means a leaf longer than one character that starts with '.', but not "..". So ".git" is
// hidden, while "." and ".." are not.
bool is_hidden_name(const path& p) {
  const path leaf = leaf_name(p);
  const std::u16string& name = leaf.native();
  return name.size() > 1 && name.front() == u'.' && name != u"..";
}

std::uint32_t attributes_of(const path& p, const struct stat& info) {
  std::uint32_t attributes = 0;
  if ((info.st_mode & S_IWUSR) == 0)
    attributes |= file_attribute::readonly;
  if (is_hidden_name(p))
    attributes |= file_attribute::hidden;
  if (S_ISDIR(info.st_mode))
    attributes |= file_attribute::directory;
  return attributes;
}

} // namespace

// Uses lstat, so a symbolic link is judged by the link itself and not its target. The result is
// true when any bit of mask is among the derived attributes.
bool has_attribute(const path& p, std::uint32_t mask, std::error_code& ec) {
  struct stat info {};
  if (::lstat(SGenericUtf8Path(p).c_str(), &info) != 0) {
    ec = system_error(errno);
    return false;
  }
  ec.clear();
  return (attributes_of(p, info) & mask) != 0;
}

// Follows links with stat and keeps the permission, setuid, setgid and sticky bits (07777), adding
// only the owner's write bit. For example, 0444 becomes 0644. A failure of either call reports its
// errno.
bool clear_readonly_attribute(const path& p, std::error_code& ec) {
  const std::string text = SGenericUtf8Path(p);
  struct stat info {};
  if (::stat(text.c_str(), &info) != 0 ||
      ::chmod(text.c_str(), (info.st_mode & 07777) | S_IWUSR) != 0) {
    ec = system_error(errno);
    return false;
  }
  ec.clear();
  return true;
}

} // namespace quorvan::filesystem
