//===- virtual_filesystem.h - Paths served by registered file systems -*- C++ -*-//
//
// A path rooted at "//<name>" (either separator for the first two units) is
// virtual: the file system registered under that root name serves it in
// place of the disk. Every operation of the layer asks its vfs_* dispatcher
// first. A dispatcher answers an empty optional (or false) for a path that
// is not virtual, so that the caller goes on to the disk; for a virtual path
// it answers the registered file system's result, or, when none is
// registered, logs "unhandled virtual filesystem: <root>" as an error and
// answers a fixed neutral result, leaving the caller's error code as it was.
//
// A registered file system receives inner paths: the root directory and the
// relative path, root name dropped ("//<mem>/a/b" becomes "/a/b"). For the
// operations with two paths only the first chooses the file system; the
// second loses its root name, whatever it was.
//
// Thread-safety: the registry is created once under thread-safe static
// initialisation and only read afterwards; registering while other threads
// dispatch is not supported.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_VIRTUAL_FILESYSTEM_H
#define QUORVAN_FILESYSTEM_VIRTUAL_FILESYSTEM_H

#include "quorvan/filesystem/CopyOptions.h"
#include "quorvan/filesystem/FileStatus.h"
#include "quorvan/filesystem/FileTime.h"
#include "quorvan/filesystem/Path.h"
#include "quorvan/filesystem/detail/DirIterImpl.h"
#include "quorvan/filesystem/detail/FileImpl.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>

namespace quorvan::filesystem {

/// A file system that serves the paths below one virtual root. Paths given
/// to it are inner paths; error-code operations clear the code on success.
class IFilesystem {
public:
  virtual ~IFilesystem() = default;

  /// A new, unopened file; the path comes with its open.
  virtual std::unique_ptr<detail::IFileImpl> create_file_impl() = 0;
  virtual bool copy_file(const path& from, const path& to, copy_options options,
                         std::error_code& ec) = 0;
  virtual void create_symlink(const path& target, const path& link, std::error_code& ec) = 0;
  virtual bool create_directory(const path& p, std::error_code& ec) = 0;
  virtual bool create_directories(const path& p, std::error_code& ec) = 0;
  virtual bool equivalent(const path& a, const path& b, std::error_code& ec) = 0;
  virtual std::uint64_t file_size(const path& p, std::error_code& ec) = 0;
  virtual std::uint64_t hard_link_count(const path& p, std::error_code& ec) = 0;
  virtual void last_write_time(const path& p, file_time time, std::error_code& ec) = 0;
  virtual file_time last_write_time(const path& p, std::error_code& ec) = 0;
  virtual void permissions(const path& p, std::uint32_t bits, std::error_code& ec) = 0;
  virtual path read_symlink(const path& p, std::error_code& ec) = 0;
  virtual bool remove(const path& p, std::error_code& ec) = 0;
  virtual std::uint64_t remove_all(const path& p, std::error_code& ec) = 0;
  virtual bool move_to_trash(const path& p, std::error_code& ec) = 0;
  virtual void rename(const path& from, const path& to, std::error_code& ec) = 0;
  virtual file_status status(const path& p, std::error_code& ec) = 0;
  virtual file_status symlink_status(const path& p, std::error_code& ec) = 0;
};

/// Hash and equality of registry keys: those of path::compare.
struct path_hash {
  std::size_t operator()(const path& p) const noexcept {
    return static_cast<std::size_t>(hash_value(p));
  }
};
struct path_equal {
  bool operator()(const path& a, const path& b) const noexcept { return a.compare(b) == 0; }
};

using vfs_map = std::unordered_map<path, std::unique_ptr<IFilesystem>, path_hash, path_equal>;

/// True when \p text begins with two separators ('/' or '\') and '<'.
bool is_virtual_path(std::u16string_view text) noexcept;

/// The process-wide registry from root name ("//<name>") to file system,
/// created empty on first call.
vfs_map& vfs_registry();

/// The file system registered under \p root_name, or null (also for an
/// entry that holds none).
IFilesystem* vfs_lookup(const path& root_name);

/// The inner path: root directory and relative path of \p p.
path vfs_path(const path& p);

// The dispatchers. Neutral results when nothing is registered: status
// (none, 0xFFFF), times and numbers 0, bools false, the empty path, no file
// implementation, the end iterator (a null implementation).

std::optional<file_status> vfs_status(const path& p, std::error_code& ec);
std::optional<file_status> vfs_symlink_status(const path& p, std::error_code& ec);
std::optional<file_time> vfs_last_write_time(const path& p, std::error_code& ec);
std::optional<std::uint64_t> vfs_file_size(const path& p, std::error_code& ec);
std::optional<std::uint64_t> vfs_hard_link_count(const path& p, std::error_code& ec);
std::optional<bool> vfs_create_directory(const path& p, std::error_code& ec);
std::optional<bool> vfs_create_directories(const path& p, std::error_code& ec);
std::optional<bool> vfs_copy_file(const path& from, const path& to, copy_options options,
                                  std::error_code& ec);
std::optional<bool> vfs_remove(const path& p, std::error_code& ec);
std::optional<std::uint64_t> vfs_remove_all(const path& p, std::error_code& ec);
std::optional<bool> vfs_equivalent(const path& a, const path& b, std::error_code& ec);
std::optional<path> vfs_read_symlink(const path& p, std::error_code& ec);
std::optional<bool> vfs_move_to_trash(const path& p, std::error_code& ec);

// The operations without a result answer true when the path was virtual
// (and so dealt with here), false when the caller must go to the disk.

[[nodiscard]] bool vfs_set_last_write_time(const path& p, file_time time, std::error_code& ec);
/// The target chooses the file system.
[[nodiscard]] bool vfs_create_symlink(const path& target, const path& link, std::error_code& ec);
[[nodiscard]] bool vfs_rename(const path& from, const path& to, std::error_code& ec);
[[nodiscard]] bool vfs_permissions(const path& p, std::uint32_t bits, std::error_code& ec);

/// A new, unopened file implementation of the virtual file system.
std::optional<std::unique_ptr<detail::IFileImpl>> vfs_create_file_impl(const path& p);

/// An iterator over the virtual folder \p p as the caller gave it (its
/// entries keep the root name). Only the in-memory file system can list its
/// folders; any other registered file system gives the end iterator.
std::optional<std::unique_ptr<detail::IDirIterImpl>> vfs_directory_iterator(const path& p,
                                                                            std::error_code& ec);

} // namespace quorvan::filesystem

#endif // QUORVAN_FILESYSTEM_VIRTUAL_FILESYSTEM_H
