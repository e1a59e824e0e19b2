//===- DirEntryImpl.h - What one directory entry knows ----------*- C++ -*-===//
//
// The exchangeable implementation behind a directory entry: an entry read
// from a folder on disk, or one of a virtual file system. The error-code
// queries clear the code on success; the throwing forms have defaults that
// call them and throw filesystem_error with the entry's path.
//
// Thread-safety: one object is used by one thread at a time.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_DETAIL_DIR_ENTRY_IMPL_H
#define QUORVAN_FILESYSTEM_DETAIL_DIR_ENTRY_IMPL_H

#include "quorvan/filesystem/FileStatus.h"
#include "quorvan/filesystem/FileTime.h"
#include "quorvan/filesystem/Path.h"

#include <cstdint>
#include <memory>
#include <system_error>

namespace quorvan::filesystem::detail {

class IDirEntryImpl {
public:
  virtual ~IDirEntryImpl() = default;

  virtual std::unique_ptr<IDirEntryImpl> clone() const = 0;
  virtual const filesystem::path& path() const = 0;

  virtual file_status status(std::error_code& ec) const = 0;
  /// Throws "status() failed", except for a missing file.
  virtual file_status status() const;
  virtual file_status symlink_status(std::error_code& ec) const = 0;
  /// Throws "symlink_status() failed", except for a missing file.
  virtual file_status symlink_status() const;
  /// All ones on failure.
  virtual std::uint64_t file_size(std::error_code& ec) const = 0;
  virtual std::uint64_t file_size() const;
  /// All ones on failure.
  virtual std::uint64_t hard_link_count(std::error_code& ec) const = 0;
  virtual std::uint64_t hard_link_count() const;
  /// Time 0 on failure.
  virtual file_time last_write_time(std::error_code& ec) const = 0;
  virtual file_time last_write_time() const;
  virtual bool is_hidden(std::error_code& ec) const = 0;
  virtual bool is_hidden() const;
};

} // namespace quorvan::filesystem::detail

#endif // QUORVAN_FILESYSTEM_DETAIL_DIR_ENTRY_IMPL_H
