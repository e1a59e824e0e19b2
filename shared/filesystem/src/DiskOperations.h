//===- DiskOperations.h - Queries of a file on disk -------------*- C++ -*-===//
//
// The disk side of the queries that both the operations and the entries of
// a folder read on disk answer; they take the name as the disk holds it, so
// that an entry reaches its file even when its name does not survive the
// trip through the layer's path.
//
// Thread-safety: no shared state.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_DISK_OPERATIONS_H
#define QUORVAN_FILESYSTEM_DISK_OPERATIONS_H

#include "quorvan/filesystem/FileStatus.h"
#include "quorvan/filesystem/FileTime.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <system_error>

namespace quorvan::filesystem::detail {

file_status disk_status(const boost::filesystem::path& p, std::error_code& ec);
file_status disk_symlink_status(const boost::filesystem::path& p, std::error_code& ec);
std::uint64_t disk_file_size(const boost::filesystem::path& p, std::error_code& ec);
file_time disk_last_write_time(const boost::filesystem::path& p, std::error_code& ec);
std::uint64_t disk_hard_link_count(const boost::filesystem::path& p, std::error_code& ec);
/// The device number of the file system that holds \p p (links followed).
std::uint64_t disk_device(const boost::filesystem::path& p, std::error_code& ec);

/// Makes the folder \p target, with the permission bits of the folder
/// \p model (plus the owner's) when one is given. False without an error
/// when \p target is a folder already.
bool disk_create_directory(const boost::filesystem::path& target,
                           const boost::filesystem::path* model, std::error_code& ec);

/// Adds the owner's write bit to the folder \p p itself. Anything that is
/// not a folder, a symbolic link above all, is left as it is.
void make_folder_writable(const boost::filesystem::path& p, std::error_code& ec);

} // namespace quorvan::filesystem::detail

#endif // QUORVAN_FILESYSTEM_DISK_OPERATIONS_H
