#include "quorvan/system/TemporaryFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace quorvan::system {

namespace {

// Removes the entry `name` of the open folder `parent` with everything below
// it, by descriptors, so that trees deeper than the path limit go too.
void RemoveEntryAt(int parent, const char* name) {
  if (::unlinkat(parent, name, 0) == 0 || errno != EISDIR)
    return;
  ::fchmodat(parent, name, 0700, 0);
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return;
  DIR* folder = ::fdopendir(fd);
  if (!folder) {
    ::close(fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string entryName = entry->d_name;
    if (entryName != "." && entryName != "..")
      names.push_back(entryName);
  }
  for (const std::string& entryName : names)
    RemoveEntryAt(::dirfd(folder), entryName.c_str());
  ::closedir(folder);
  ::unlinkat(parent, name, AT_REMOVEDIR);
}

} // namespace

std::string MakeTemporaryFolder(const std::string& base, std::string_view prefix) {
  std::string pattern = base;
  if (!pattern.empty() && pattern.back() != '/')
    pattern += '/';
  pattern.append(prefix).append("-XXXXXX");
  std::string folder = pattern; // mkdtemp fills in the Xs even when it fails
  if (!::mkdtemp(folder.data())) {
    const int error = errno;
    throw std::system_error(error, std::generic_category(),
                            "cannot create a temporary folder \"" + pattern + "\"");
  }
  return folder;
}

void RemoveFolderTree(const std::string& folder) noexcept {
  if (!folder.empty())
    RemoveEntryAt(AT_FDCWD, folder.c_str());
}

} // namespace quorvan::system
