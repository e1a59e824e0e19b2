//===- MemoryVfsDirIter.h - Listing a memory folder -------------*- C++ -*-===//
//
// The directory iterator of a MemoryFilesystem folder and the entries it
// yields. The iterator takes the folder's children as they are when it is
// made, in the order of the folder's map, and holds them; a child removed
// or added later does not disturb it. Entry paths are the folder's path as
// the caller gave it (virtual root name included) joined with the child's
// name, so that the entries' own queries come back through the dispatch.
//
// Thread-safety: one object is used by one thread at a time, like its file
// system.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_MEMORY_VFS_DIR_ITER_H
#define QUORVAN_FILESYSTEM_MEMORY_VFS_DIR_ITER_H

#include "quorvan/filesystem/DirectoryEntry.h"
#include "quorvan/filesystem/MemoryVfs.h"
#include "quorvan/filesystem/detail/DirEntryImpl.h"
#include "quorvan/filesystem/detail/DirIterImpl.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorvan::filesystem {

class MemoryVfsDirEntryImpl final : public detail::IDirEntryImpl {
public:
  MemoryVfsDirEntryImpl(filesystem::path p, file_type type, std::uint32_t permissions, bool hidden)
      : mPath(std::move(p)), mType(type), mPermissions(permissions), mHidden(hidden) {}

  std::unique_ptr<IDirEntryImpl> clone() const override;
  const filesystem::path& path() const override { return mPath; }
  /// The stored type and permissions; the code is cleared.
  file_status status(std::error_code& ec) const override;
  file_status symlink_status(std::error_code& ec) const override;
  /// The free operations on the stored path.
  std::uint64_t file_size(std::error_code& ec) const override;
  std::uint64_t hard_link_count(std::error_code& ec) const override;
  file_time last_write_time(std::error_code& ec) const override;
  /// A last element beginning with '.', else the stored hidden attribute.
  bool is_hidden(std::error_code& ec) const override;

  using IDirEntryImpl::file_size;
  using IDirEntryImpl::hard_link_count;
  using IDirEntryImpl::is_hidden;
  using IDirEntryImpl::last_write_time;
  using IDirEntryImpl::status;
  using IDirEntryImpl::symlink_status;

private:
  filesystem::path mPath;
  file_type mType;
  std::uint32_t mPermissions;
  bool mHidden;
};

class MemoryVfsDirIter final : public detail::IDirIterImpl {
public:
  using Children = std::vector<std::pair<std::string, std::shared_ptr<FSNode>>>;

  /// At the first child of \p folder; \p given is the folder's path as the
  /// caller spelt it.
  MemoryVfsDirIter(std::shared_ptr<FSNode> folder, path given);

  std::unique_ptr<IDirIterImpl> clone() const override;
  /// Nothing at the end; otherwise the next child and a cleared code.
  void increment(std::error_code& ec) override;
  /// The entry of the current child, built on first use; an empty entry at
  /// the end.
  const directory_entry& entry() override;
  /// Another iterator over the same folder at the same child, or both at
  /// their ends.
  bool equals(const IDirIterImpl& other) const override;
  bool at_end() const override { return mPosition == mChildren->size(); }

private:
  directory_entry mEntry;
  bool mEntryBuilt = false;
  std::size_t mPosition = 0;
  std::shared_ptr<FSNode> mFolder;
  path mPath;
  // Shared by clones: the children as they were when listing began.
  std::shared_ptr<const Children> mChildren;
};

} // namespace quorvan::filesystem

#endif // QUORVAN_FILESYSTEM_MEMORY_VFS_DIR_ITER_H
