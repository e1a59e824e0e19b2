//===- Operations.cpp - Queries and changes of the disk -------------------===//

#include "quorvan/filesystem/Operations.h"

#include "DiskOperations.h"
#include "DiskPath.h"
#include "FileCopy.h"
#include "ThrowingForms.h"
#include "quorvan/filesystem/BoostInterop.h"
#include "quorvan/filesystem/File.h"
#include "quorvan/filesystem/KnownFolders.h"
#include "quorvan/filesystem/Trash.h"
#include "quorvan/filesystem/VirtualFilesystem.h"

#include <boost/filesystem/operations.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

namespace quorvan::filesystem {

namespace bfs = boost::filesystem;
using detail::to_disk_path;

namespace {

// Goes through Boost's status type so the checks below can use Boost's file_type values and their
// order.
bfs::file_type boost_type(const file_status& s) {
  return to_boost_file_status(s).type();
}

// Boost's result and code in the layer's form.
template <class Result>
Result take(Result result, const boost::system::error_code& bec, std::error_code& ec) {
  // Sets ec from Boost's code and hands back the result unchanged, even when that code reports a
  // failure.
  ec = from_boost_error_code(bec);
  return result;
}

// Stores a raw errno value as a system-category code.
void set_errno(std::error_code& ec, int error) {
  ec.assign(error, std::system_category());
}

// rename(2) stays on one file system; a file goes across by copy and delete.
void move_across_file_systems(const bfs::path& from, const bfs::path& to, std::error_code& ec) {
  // lstat does not follow a symlink, so only a real regular file is moved. Any other source, or a
  // source that cannot be inspected, gets EXDEV, as if the rename itself had failed.
  struct stat info;
  if (::lstat(from.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    set_errno(ec, EXDEV);
    return;
  }
  detail::copy_file_on_disk(from, to, true, detail::file_sync::none, ec);
  if (ec)
    return;
  // The source is removed only after the copy succeeded. If unlink fails, the copy stays at the
  // target and ec carries unlink's errno.
  if (::unlink(from.c_str()) != 0)
    set_errno(ec, errno);
  else
    ec.clear();
}

} // namespace

// A value from vfs_status means the path was answered by a virtual file system. Without one, the
// query goes to the disk.
file_status status(const path& p, std::error_code& ec) {
  if (auto s = vfs_status(p, ec))
    return *s;
  return detail::disk_status(to_disk_path(p), ec);
}

// Reports failure by exception, through status_or_throw, instead of through a code.
file_status status(const path& p) {
  std::error_code ec;
  return detail::status_or_throw(status(p, ec), ec, "status() failed", p);
}

file_status symlink_status(const path& p, std::error_code& ec) {
  if (auto s = vfs_symlink_status(p, ec))
    return *s;
  return detail::disk_symlink_status(to_disk_path(p), ec);
}

file_status symlink_status(const path& p) {
  std::error_code ec;
  return detail::status_or_throw(symlink_status(p, ec), ec, "symlink_status() failed", p);
}

// This relies on Boost's file_type order, in which status_error and file_not_found come before
// every type of an existing file. Only those two cases read as missing.
bool exists(const file_status& s) noexcept {
  return boost_type(s) > bfs::file_not_found;
}

bool is_regular_file(const file_status& s) noexcept {
  return boost_type(s) == bfs::regular_file;
}

bool is_directory(const file_status& s) noexcept {
  return boost_type(s) == bfs::directory_file;
}

bool is_symlink(const file_status& s) noexcept {
  return boost_type(s) == bfs::symlink_file;
}

bool exists(const path& p, std::error_code& ec) {
  return exists(status(p, ec));
}

// Any error is dropped, so a path that cannot be queried counts as not existing. The other
// overloads without a code do the same.
bool exists(const path& p) {
  std::error_code ignored;
  return exists(p, ignored);
}

bool is_regular_file(const path& p, std::error_code& ec) {
  return is_regular_file(status(p, ec));
}

bool is_regular_file(const path& p) {
  std::error_code ignored;
  return is_regular_file(p, ignored);
}

bool is_directory(const path& p, std::error_code& ec) {
  return is_directory(status(p, ec));
}

bool is_directory(const path& p) {
  std::error_code ignored;
  return is_directory(p, ignored);
}

bool is_symlink(const path& p, std::error_code& ec) {
  return is_symlink(symlink_status(p, ec));
}

std::uint64_t file_size(const path& p, std::error_code& ec) {
  if (auto size = vfs_file_size(p, ec))
    return *size;
  return detail::disk_file_size(to_disk_path(p), ec);
}

std::uint64_t file_size(const path& p) {
  std::error_code ec;
  return detail::value_or_throw(file_size(p, ec), ec, "file_size() failed", p);
}

file_time last_write_time(const path& p, std::error_code& ec) {
  if (auto time = vfs_last_write_time(p, ec))
    return *time;
  return detail::disk_last_write_time(to_disk_path(p), ec);
}

file_time last_write_time(const path& p) {
  std::error_code ec;
  return detail::value_or_throw(last_write_time(p, ec), ec, "last_write_time() failed", p);
}

// The disk takes whole seconds, so the time is cut by integer division. A time 2.5 seconds past
// the epoch is stored as 2.
void last_write_time(const path& p, file_time time, std::error_code& ec) {
  if (vfs_set_last_write_time(p, time, ec))
    return;
  const std::time_t seconds =
      static_cast<std::time_t>(time.time_since_epoch().count() / kFileTimeTicksPerSecond);
  boost::system::error_code bec;
  bfs::last_write_time(to_disk_path(p), seconds, bec);
  ec = from_boost_error_code(bec);
}

std::uint64_t hard_link_count(const path& p, std::error_code& ec) {
  if (auto count = vfs_hard_link_count(p, ec))
    return *count;
  return detail::disk_hard_link_count(to_disk_path(p), ec);
}

std::uint64_t hard_link_count(const path& p) {
  std::error_code ec;
  return detail::value_or_throw(hard_link_count(p, ec), ec, "hard_link_count() failed", p);
}

bool equivalent(const path& a, const path& b, std::error_code& ec) {
  if (auto same = vfs_equivalent(a, b, ec))
    return *same;
  boost::system::error_code bec;
  return take(bfs::equivalent(to_disk_path(a), to_disk_path(b), bec), bec, ec);
}

// If either root name belongs to a virtual file system, only the root paths are compared. For two
// disk paths the device ids are compared. When b does not exist yet, its parent's device stands
// in, so a destination about to be created can still be checked; only one parent level is tried.
bool same_volume(const path& a, const path& b, std::error_code& ec) {
  if (vfs_lookup(a.root_name()) || vfs_lookup(b.root_name()))
    return same_root_path(a, b, ec);
  const std::uint64_t device = detail::disk_device(to_disk_path(a), ec);
  if (ec)
    return false;
  std::uint64_t other = detail::disk_device(to_disk_path(b), ec);
  if (ec == std::errc::no_such_file_or_directory)
    other = detail::disk_device(to_disk_path(parent_of(b)), ec);
  return !ec && device == other;
}

bool create_directory(const path& p, std::error_code& ec) {
  if (auto created = vfs_create_directory(p, ec))
    return *created;
  return detail::disk_create_directory(to_disk_path(p), nullptr, ec);
}

// The disk form copies attributes from existing. The virtual form receives only p.
bool create_directory(const path& p, const path& existing, std::error_code& ec) {
  if (auto created = vfs_create_directory(p, ec))
    return *created;
  const bfs::path model = to_disk_path(existing);
  return detail::disk_create_directory(to_disk_path(p), &model, ec);
}

bool create_directories(const path& p, std::error_code& ec) {
  if (auto created = vfs_create_directories(p, ec))
    return *created;
  boost::system::error_code bec;
  return take(bfs::create_directories(to_disk_path(p), bec), bec, ec);
}

void create_symlink(const path& target, const path& link, std::error_code& ec) {
  if (vfs_create_symlink(target, link, ec))
    return;
  boost::system::error_code bec;
  bfs::create_symlink(to_disk_path(target), to_disk_path(link), bec);
  ec = from_boost_error_code(bec);
}

path read_symlink(const path& p, std::error_code& ec) {
  if (auto target = vfs_read_symlink(p, ec))
    return *target;
  boost::system::error_code bec;
  const bfs::path target = bfs::read_symlink(to_disk_path(p), bec);
  ec = from_boost_error_code(bec);
  return ec ? path() : detail::from_disk_path(target);
}

// Only adds owner write permission. No other bit is removed or granted.
void permissions(const path& p, std::error_code& ec) {
  if (vfs_permissions(p, perms::owner_write, ec))
    return;
  boost::system::error_code bec;
  bfs::permissions(to_disk_path(p), bfs::add_perms | bfs::owner_write, bec);
  ec = from_boost_error_code(bec);
}

bool remove(const path& p, std::error_code& ec) {
  if (auto removed = vfs_remove(p, ec))
    return *removed;
  boost::system::error_code bec;
  return take(bfs::remove(to_disk_path(p), bec), bec, ec);
}

// errno is read right after std::rename fails, before any other call can change it. EXDEV means
// the two paths lie on different file systems, so the move is done by copying.
void rename(const path& from, const path& to, std::error_code& ec) {
  if (vfs_rename(from, to, ec))
    return;
  const bfs::path source = to_disk_path(from);
  const bfs::path target = to_disk_path(to);
  if (std::rename(source.c_str(), target.c_str()) == 0)
    ec.clear();
  else if (errno == EXDEV)
    move_across_file_systems(source, target, ec);
  else
    set_errno(ec, errno);
}

bool move_to_trash(const path& p, std::error_code& ec) {
  if (auto moved = vfs_move_to_trash(p, ec))
    return *moved;
  return detail::disk_move_to_trash(p, ec);
}

// For a missing path, the file is created by opening it, and the open's result replaces whatever
// code the status query left in ec. Other status errors stop here. Otherwise only the write time
// is set to now.
void touch(const path& p, std::error_code& ec) {
  const file_status s = status(p, ec);
  if (s.type == file_type::not_found) {
    open_file_impl(p).open(ec);
    return;
  }
  if (ec)
    return;
  const auto now =
      std::chrono::time_point_cast<file_time_duration>(std::chrono::system_clock::now());
  last_write_time(p, now, ec);
}

// The temp folder comes from the known-folder service, which creates it when needed.
path temp_directory_path(std::error_code& ec) {
  return create_known_folder(known_folder_id::temp, ec);
}

} // namespace quorvan::filesystem
