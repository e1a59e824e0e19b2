//===- RemoveAll.cpp - Removing a tree ------------------------------------===//

#include "RemoveAll.h"

#include "BoostDirectory.h"
#include "DiskOperations.h"
#include "DiskPath.h"
#include "quorvan/filesystem/BoostInterop.h"
#include "quorvan/filesystem/Operations.h"
#include "quorvan/filesystem/RecursiveDirectoryIterator.h"
#include "quorvan/filesystem/VirtualFilesystem.h"

#include <boost/filesystem/operations.hpp>

#include <limits>

namespace quorvan::filesystem {

namespace {

// Count reported on any failure.
constexpr std::uint64_t kAllOnes = std::numeric_limits<std::uint64_t>::max();

// A disk entry keeps the name the disk holds; any other is converted from its path.
boost::filesystem::path disk_path_of(const directory_entry& e) {
  if (const boost::filesystem::path* native = detail::disk_native(e))
    return *native;
  return detail::to_disk_path(e.path());
}

} // namespace

void detail::make_tree_writable(const path& root, std::error_code& ec) {
  ec.clear();
  std::error_code ignored;
  const boost::filesystem::path native = to_disk_path(root);
  // Symlink status, so a link at the top is not followed; a missing or non-folder root returns
  // with ec clear.
  if (!is_directory(disk_symlink_status(native, ignored)))
    return;
  make_folder_writable(native, ec);
  if (ec)
    return;
  // Links to folders are yielded, not entered, without options.
  recursive_directory_iterator it(root, directory_options::none, ec);
  while (!ec && !it.at_end()) {
    // Symlink status, so a link to a folder is never made writable.
    const file_status s = it->symlink_status(ec);
    if (!ec && is_directory(s))
      make_folder_writable(disk_path_of(*it), ec);
    // The walk stops at the first error, which stays in ec.
    if (!ec)
      it.increment(ec);
  }
}

std::uint64_t remove_all(const path& p, std::error_code& ec) {
  // A count means the virtual file system handled the path; otherwise the disk does.
  if (auto count = vfs_remove_all(p, ec))
    return *count;
  detail::make_tree_writable(p, ec);
  if (ec)
    return kAllOnes;
  boost::system::error_code bec;
  const std::uint64_t count = boost::filesystem::remove_all(detail::to_disk_path(p), bec);
  // The boost count is used only when no error came back.
  ec = from_boost_error_code(bec);
  return ec ? kAllOnes : count;
}

} // namespace quorvan::filesystem
