//===- DirectoryEntry.cpp - One entry of a folder -------------------------===//

#include "quorvan/filesystem/DirectoryEntry.h"

#include "ThrowingForms.h"

namespace quorvan::filesystem {

namespace {

// The path of a position without an entry.
const path kNoEntryPath;

// An entry without an implementation reports this status: type none with unknown permissions, so
// an empty entry reads as "nothing there" instead of failing.
constexpr file_status kNoEntryStatus{file_type::none, perms::unknown};

} // namespace

namespace detail {

// Each throwing form calls its error-code form. It then hands the result, the code, a message
// naming the call and the entry's path to a helper from ThrowingForms.h.
file_status IDirEntryImpl::status() const {
  std::error_code ec;
  return status_or_throw(status(ec), ec, "status() failed", path());
}

file_status IDirEntryImpl::symlink_status() const {
  std::error_code ec;
  return status_or_throw(symlink_status(ec), ec, "symlink_status() failed", path());
}

std::uint64_t IDirEntryImpl::file_size() const {
  std::error_code ec;
  return value_or_throw(file_size(ec), ec, "file_size() failed", path());
}

std::uint64_t IDirEntryImpl::hard_link_count() const {
  std::error_code ec;
  return value_or_throw(hard_link_count(ec), ec, "hard_link_count() failed", path());
}

file_time IDirEntryImpl::last_write_time() const {
  std::error_code ec;
  return value_or_throw(last_write_time(ec), ec, "last_write_time() failed", path());
}

bool IDirEntryImpl::is_hidden() const {
  std::error_code ec;
  return value_or_throw(is_hidden(ec), ec, "is_hidden() failed", path());
}

} // namespace detail

// The copy gets its own implementation from clone() instead of sharing one; an empty entry copies
// as empty.
directory_entry::directory_entry(const directory_entry& other)
    : mImpl(other.mImpl ? other.mImpl->clone() : nullptr) {}

// The self check skips cloning an implementation only to replace it with its own copy.
directory_entry& directory_entry::operator=(const directory_entry& other) {
  if (this != &other)
    mImpl = other.mImpl ? other.mImpl->clone() : nullptr;
  return *this;
}

// A reference to the static empty path is returned when there is no implementation, so the
// reference outlives this entry.
const path& directory_entry::path() const noexcept {
  return mImpl ? mImpl->path() : kNoEntryPath;
}

// With no implementation the error-code forms leave ec exactly as the caller passed it.
file_status directory_entry::status(std::error_code& ec) const {
  return mImpl ? mImpl->status(ec) : kNoEntryStatus;
}

file_status directory_entry::status() const {
  return mImpl ? mImpl->status() : kNoEntryStatus;
}

file_status directory_entry::symlink_status(std::error_code& ec) const {
  return mImpl ? mImpl->symlink_status(ec) : kNoEntryStatus;
}

file_status directory_entry::symlink_status() const {
  return mImpl ? mImpl->symlink_status() : kNoEntryStatus;
}

// Without an implementation the size and link count are 0, the time is file_time{} and is_hidden
// is false. The throwing forms then never throw.
std::uint64_t directory_entry::file_size(std::error_code& ec) const {
  return mImpl ? mImpl->file_size(ec) : 0;
}

std::uint64_t directory_entry::file_size() const {
  return mImpl ? mImpl->file_size() : 0;
}

std::uint64_t directory_entry::hard_link_count(std::error_code& ec) const {
  return mImpl ? mImpl->hard_link_count(ec) : 0;
}

std::uint64_t directory_entry::hard_link_count() const {
  return mImpl ? mImpl->hard_link_count() : 0;
}

file_time directory_entry::last_write_time(std::error_code& ec) const {
  return mImpl ? mImpl->last_write_time(ec) : file_time{};
}

file_time directory_entry::last_write_time() const {
  return mImpl ? mImpl->last_write_time() : file_time{};
}

// The && short-circuits, so an empty entry never reaches an implementation.
bool directory_entry::is_hidden(std::error_code& ec) const {
  return mImpl && mImpl->is_hidden(ec);
}

bool directory_entry::is_hidden() const {
  return mImpl && mImpl->is_hidden();
}

} // namespace quorvan::filesystem
