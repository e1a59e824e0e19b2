//===- BoostDirectory.cpp - Folders and entries on disk -------------------===//

#include "BoostDirectory.h"

#include "DiskOperations.h"
#include "DiskPath.h"
#include "quorvan/filesystem/BoostInterop.h"
#include "quorvan/filesystem/FileAttributes.h"

namespace quorvan::filesystem::detail {

namespace bfs = boost::filesystem;

namespace {

// A cached status counts only when both its type and its permissions are known. A
// default-constructed Boost status has neither, so the first query of each kind always goes to the
// disk.
bool is_known(const bfs::file_status& s) {
  return s.type() != bfs::status_error && s.permissions() != bfs::perms_not_known;
}

} // namespace

BoostDirEntryImpl::BoostDirEntryImpl(bfs::path native) : mNative(std::move(native)) {}

std::unique_ptr<IDirEntryImpl> BoostDirEntryImpl::clone() const {
  return std::make_unique<BoostDirEntryImpl>(*this);
}

// The path is rebuilt from the disk name on every call and kept in a mutable member, so the
// returned reference stays valid until the next call.
const path& BoostDirEntryImpl::path() const {
  mPath = from_disk_path(mNative);
  return mPath;
}

// There are three sources, tried in order: the cached status; the cached symlink status when the
// entry is not a link, since a non-link resolves to itself; otherwise a disk query. A result that
// is_known rejects is queried again on the next call.
file_status BoostDirEntryImpl::status(std::error_code& ec) const {
  if (is_known(mStatus)) {
    ec.clear();
  } else if (is_known(mSymlinkStatus) && mSymlinkStatus.type() != bfs::symlink_file) {
    mStatus = mSymlinkStatus;
    ec.clear();
  } else {
    boost::system::error_code bec;
    mStatus = bfs::status(mNative, bec);
    ec = from_boost_error_code(bec);
  }
  return from_boost_file_status(mStatus);
}

file_status BoostDirEntryImpl::symlink_status(std::error_code& ec) const {
  if (is_known(mSymlinkStatus)) {
    ec.clear();
  } else {
    boost::system::error_code bec;
    mSymlinkStatus = bfs::symlink_status(mNative, bec);
    ec = from_boost_error_code(bec);
  }
  return from_boost_file_status(mSymlinkStatus);
}

std::uint64_t BoostDirEntryImpl::file_size(std::error_code& ec) const {
  return disk_file_size(mNative, ec);
}

std::uint64_t BoostDirEntryImpl::hard_link_count(std::error_code& ec) const {
  return disk_hard_link_count(mNative, ec);
}

file_time BoostDirEntryImpl::last_write_time(std::error_code& ec) const {
  return disk_last_write_time(mNative, ec);
}

// This query goes through the layer's path rather than mNative, and so it also refreshes mPath.
bool BoostDirEntryImpl::is_hidden(std::error_code& ec) const {
  return has_attribute(path(), file_attribute::hidden, ec);
}

BoostFSDirIter::BoostFSDirIter(bfs::directory_iterator it) : mIt(std::move(it)) {}

// The cached entry and its flag are copied with the underlying iterator, so the clone need not
// rebuild the entry at the same position.
std::unique_ptr<IDirIterImpl> BoostFSDirIter::clone() const {
  auto copy = std::make_unique<BoostFSDirIter>(mIt);
  copy->mEntry = mEntry;
  copy->mEntryValid = mEntryValid;
  return copy;
}

// At the end this returns at once and leaves ec as the caller had it. Otherwise the cached entry
// is dropped, so that entry() builds the new position's entry.
void BoostFSDirIter::increment(std::error_code& ec) {
  if (at_end())
    return;
  boost::system::error_code bec;
  mIt.increment(bec);
  ec = from_boost_error_code(bec);
  mEntryValid = false;
  mEntry = directory_entry();
}

// The entry is built at most once per position. At the end, an empty entry is returned.
const directory_entry& BoostFSDirIter::entry() {
  if (at_end()) {
    mEntry = directory_entry();
  } else if (!mEntryValid) {
    mEntry = directory_entry(std::make_unique<BoostDirEntryImpl>(mIt->path()));
    mEntryValid = true;
  }
  return mEntry;
}

// Only another disk iterator can be equal. Two iterators at the end compare equal through Boost's
// end-iterator equality.
bool BoostFSDirIter::equals(const IDirIterImpl& other) const {
  const auto* same = dynamic_cast<const BoostFSDirIter*>(&other);
  return same && mIt == same->mIt;
}

bool BoostFSDirIter::at_end() const {
  return mIt == mEnd;
}

const bfs::path* disk_native(const directory_entry& e) {
  const auto* disk = dynamic_cast<const BoostDirEntryImpl*>(e.impl());
  return disk ? &disk->native() : nullptr;
}

// A readable empty folder gives an iterator that is already at_end, not null.
std::unique_ptr<IDirIterImpl> open_disk_folder(const bfs::path& native, std::error_code& ec) {
  boost::system::error_code bec;
  bfs::directory_iterator it(native, bec);
  ec = from_boost_error_code(bec);
  if (ec)
    return nullptr;
  return std::make_unique<BoostFSDirIter>(std::move(it));
}

} // namespace quorvan::filesystem::detail
