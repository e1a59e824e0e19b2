//===- BoostDirectory.h - Folders and entries on disk -----------*- C++ -*-===//
//
// The implementations of a folder being read and of its entries for the
// real file system, over Boost.Filesystem's directory iterator. An entry
// keeps the name as the disk holds it, so its own queries reach the file
// even when the layer's path of it (decoded as UTF-8, split at every '\')
// does not.
//
// Thread-safety: one object is used by one thread at a time; clones of an
// open folder share its position.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_BOOST_DIRECTORY_H
#define QUORVAN_FILESYSTEM_BOOST_DIRECTORY_H

#include "quorvan/filesystem/DirectoryEntry.h"
#include "quorvan/filesystem/detail/DirEntryImpl.h"
#include "quorvan/filesystem/detail/DirIterImpl.h"

#include <boost/filesystem/directory.hpp>
#include <boost/filesystem/operations.hpp>

#include <memory>
#include <system_error>

namespace quorvan::filesystem::detail {

class BoostDirEntryImpl final : public IDirEntryImpl {
public:
  explicit BoostDirEntryImpl(boost::filesystem::path native);

  std::unique_ptr<IDirEntryImpl> clone() const override;
  const filesystem::path& path() const override;
  file_status status(std::error_code& ec) const override;
  file_status symlink_status(std::error_code& ec) const override;
  std::uint64_t file_size(std::error_code& ec) const override;
  std::uint64_t hard_link_count(std::error_code& ec) const override;
  file_time last_write_time(std::error_code& ec) const override;
  bool is_hidden(std::error_code& ec) const override;

  using IDirEntryImpl::file_size;
  using IDirEntryImpl::hard_link_count;
  using IDirEntryImpl::is_hidden;
  using IDirEntryImpl::last_write_time;
  using IDirEntryImpl::status;
  using IDirEntryImpl::symlink_status;

  /// The name as the disk holds it.
  const boost::filesystem::path& native() const noexcept { return mNative; }

private:
  boost::filesystem::path mNative;
  mutable filesystem::path mPath;
  // Folder enumeration here gives no permissions, so these start unknown.
  mutable boost::filesystem::file_status mStatus;
  mutable boost::filesystem::file_status mSymlinkStatus;
};

class BoostFSDirIter final : public IDirIterImpl {
public:
  /// \p it is open on a folder, or the end iterator.
  explicit BoostFSDirIter(boost::filesystem::directory_iterator it);

  std::unique_ptr<IDirIterImpl> clone() const override;
  void increment(std::error_code& ec) override;
  const directory_entry& entry() override;
  bool equals(const IDirIterImpl& other) const override;
  bool at_end() const override;

private:
  directory_entry mEntry;
  bool mEntryValid = false;
  boost::filesystem::directory_iterator mIt;
  boost::filesystem::directory_iterator mEnd;
};

/// The name as the disk holds it of an entry read from a folder on disk;
/// null for any other entry.
const boost::filesystem::path* disk_native(const directory_entry& e);

/// The open folder \p native; null with \p ec set when it cannot be read.
std::unique_ptr<IDirIterImpl> open_disk_folder(const boost::filesystem::path& native,
                                               std::error_code& ec);

} // namespace quorvan::filesystem::detail

#endif // QUORVAN_FILESYSTEM_BOOST_DIRECTORY_H
