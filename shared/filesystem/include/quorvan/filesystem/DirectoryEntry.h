//===- DirectoryEntry.h - One entry of a folder -----------------*- C++ -*-===//
//
// What directory iteration yields and directory listings collect. An entry
// owns its implementation; copying clones it, so a copy stays valid after
// the iterator has moved on. An entry without an implementation has the
// empty path and the status (none, unknown permissions), and answers its
// other queries with 0 (false) without touching the error code.
//
// Thread-safety: one object is used by one thread at a time.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_DIRECTORY_ENTRY_H
#define QUORVAN_FILESYSTEM_DIRECTORY_ENTRY_H

#include "quorvan/filesystem/detail/DirEntryImpl.h"

#include <cstdint>
#include <memory>
#include <system_error>

namespace quorvan::filesystem {

class directory_entry {
public:
  directory_entry() noexcept = default;
  explicit directory_entry(std::unique_ptr<detail::IDirEntryImpl> impl) noexcept
      : mImpl(std::move(impl)) {}
  directory_entry(const directory_entry& other);
  directory_entry& operator=(const directory_entry& other);
  directory_entry(directory_entry&&) noexcept = default;
  directory_entry& operator=(directory_entry&&) noexcept = default;
  ~directory_entry() = default;

  const filesystem::path& path() const noexcept;

  file_status status(std::error_code& ec) const;
  file_status status() const;
  file_status symlink_status(std::error_code& ec) const;
  file_status symlink_status() const;
  std::uint64_t file_size(std::error_code& ec) const;
  std::uint64_t file_size() const;
  std::uint64_t hard_link_count(std::error_code& ec) const;
  std::uint64_t hard_link_count() const;
  file_time last_write_time(std::error_code& ec) const;
  file_time last_write_time() const;
  bool is_hidden(std::error_code& ec) const;
  bool is_hidden() const;

  const detail::IDirEntryImpl* impl() const noexcept { return mImpl.get(); }

private:
  std::unique_ptr<detail::IDirEntryImpl> mImpl;
};

} // namespace quorvan::filesystem

#endif // QUORVAN_FILESYSTEM_DIRECTORY_ENTRY_H
