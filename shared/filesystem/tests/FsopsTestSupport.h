// Helpers of the operation, iteration and listing tests: a temporary tree
// (from the real-file tests) and a few ways to shape it.
#pragma once

#include "RealFsTestSupport.h"

#include "quorvan/filesystem/DirectoryEntry.h"
#include "quorvan/filesystem/Path.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fsops {

using realfs::mode_bits;
using realfs::read_bytes;

// A temporary tree whose files get their missing folders.
class TempTree : public realfs::TempTree {
public:
  std::string write(const std::string& relative, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(at(relative)).parent_path());
    return realfs::TempTree::write(relative, bytes);
  }
};

// Writes a file by the bytes of its name, past any conversion.
inline void raw_write(const std::string& file, const std::string& bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0) << file;
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

inline void symlink_to(const std::string& target, const std::string& link) {
  std::filesystem::create_symlink(target, link);
}

inline void set_mode(const std::string& item, unsigned mode) {
  ::chmod(item.c_str(), mode);
}

inline bool running_as_root() {
  return ::geteuid() == 0;
}

// A name under /dev/shm (a tmpfs of its own on most systems) for a test that
// crosses file systems; empty when that is on the file system of \p root.
inline std::string other_file_system_item(const std::string& root, const std::string& name) {
  struct stat here {
  }, there{};
  if (::stat(root.c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 ||
      here.st_dev == there.st_dev)
    return {};
  return "/dev/shm/" + name + "-" + std::to_string(::getpid());
}

// The entries' paths relative to \p root, as UTF-8.
inline std::vector<std::string>
relative_names(const std::vector<quorvan::filesystem::directory_entry>& entries,
               const std::string& root) {
  std::vector<std::string> names;
  for (const auto& e : entries)
    names.push_back(e.path().string().substr(root.size() + 1));
  return names;
}

} // namespace fsops
