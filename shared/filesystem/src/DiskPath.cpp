//===- DiskPath.cpp - Paths at the system call ----------------------------===//

#include "DiskPath.h"

#include <string_view>

namespace quorvan::filesystem::detail {

boost::filesystem::path to_disk_path(const path& p) {
  return boost::filesystem::path(to_generic(p).string());
}

path from_disk_path(const boost::filesystem::path& p) {
  return path(std::string_view(p.native()));
}

} // namespace quorvan::filesystem::detail
