//===- Operations.h - Queries and changes of the disk -----------*- C++ -*-===//
//
// The free functions that ask about and change files and folders. Each one
// first gives a virtual path to the file system registered for its root
// (see virtual_filesystem.h) and otherwise works on the disk.
//
// Every operation takes a std::error_code last, sets it on failure and
// clears it on success; on failure it answers its failure value (false,
// the empty path, all ones for sizes and counts, time 0, the status of type
// none). Only status, symlink_status, file_size, last_write_time and
// hard_link_count also have throwing forms (filesystem_error with the
// path); exists, is_regular_file and is_directory also have forms that
// ignore errors. A status query of a missing path sets the code but answers
// type not_found, which the throwing forms do not count as a failure.
//
// Thread-safety: no shared state beyond the file system itself.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_OPERATIONS_H
#define QUORVAN_FILESYSTEM_OPERATIONS_H

#include "quorvan/filesystem/FileStatus.h"
#include "quorvan/filesystem/FileTime.h"
#include "quorvan/filesystem/Path.h"

#include <cstdint>
#include <system_error>

namespace quorvan::filesystem {

/// Symbolic links followed.
file_status status(const path& p, std::error_code& ec);
file_status status(const path& p);
/// Symbolic links not followed.
file_status symlink_status(const path& p, std::error_code& ec);
file_status symlink_status(const path& p);

/// A failed status (type none) counts as absent.
bool exists(const file_status& s) noexcept;
bool is_regular_file(const file_status& s) noexcept;
bool is_directory(const file_status& s) noexcept;
bool is_symlink(const file_status& s) noexcept;

bool exists(const path& p, std::error_code& ec);
bool exists(const path& p);
bool is_regular_file(const path& p, std::error_code& ec);
bool is_regular_file(const path& p);
bool is_directory(const path& p, std::error_code& ec);
bool is_directory(const path& p);
bool is_symlink(const path& p, std::error_code& ec);

/// The size in bytes; ENOTSUP (system category) for a folder.
std::uint64_t file_size(const path& p, std::error_code& ec);
std::uint64_t file_size(const path& p);

/// The disk keeps whole seconds: reading gives a multiple of a second,
/// writing drops the fraction (toward zero).
file_time last_write_time(const path& p, std::error_code& ec);
file_time last_write_time(const path& p);
void last_write_time(const path& p, file_time time, std::error_code& ec);

std::uint64_t hard_link_count(const path& p, std::error_code& ec);
std::uint64_t hard_link_count(const path& p);

/// Both paths name the same file; \p a chooses the file system.
bool equivalent(const path& a, const path& b, std::error_code& ec);

/// Both lie on one volume: the same device number, never the root path,
/// which is "/" for everything here. A missing \p b is judged by its
/// parent. A path of a virtual file system is on the same volume as
/// another one only when their root paths agree.
bool same_volume(const path& a, const path& b, std::error_code& ec);

/// False without an error when \p p is a folder already.
bool create_directory(const path& p, std::error_code& ec);
/// As above, with the permission bits of the folder \p existing.
bool create_directory(const path& p, const path& existing, std::error_code& ec);
/// Creates the missing parents too; false when nothing had to be made.
bool create_directories(const path& p, std::error_code& ec);

/// A symbolic link at \p link that names \p target.
void create_symlink(const path& target, const path& link, std::error_code& ec);
path read_symlink(const path& p, std::error_code& ec);

/// Makes \p p writable for its owner (clears "read-only"); other bits stay.
void permissions(const path& p, std::error_code& ec);

/// False without an error when \p p does not exist.
bool remove(const path& p, std::error_code& ec);
/// Removes \p p and everything below it after making the folders of the
/// tree writable for their owner. Symbolic links are removed, never
/// followed: no mode changes through them. The count of removed files and
/// folders; 0 for a missing path; all ones on failure.
std::uint64_t remove_all(const path& p, std::error_code& ec);

/// Replaces an existing \p to. A file moves across file systems too.
void rename(const path& from, const path& to, std::error_code& ec);

/// Moves \p p to the user's trash; false on failure.
bool move_to_trash(const path& p, std::error_code& ec);

/// Creates an empty file when \p p is missing, else sets its last write
/// time to now.
void touch(const path& p, std::error_code& ec);

/// The temporary folder ($TMPDIR, else /tmp), created when missing.
path temp_directory_path(std::error_code& ec);

} // namespace quorvan::filesystem

#endif // QUORVAN_FILESYSTEM_OPERATIONS_H
