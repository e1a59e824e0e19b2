//===- DirectoryIterator.cpp - The entries of one folder ------------------===//

#include "quorvan/filesystem/DirectoryIterator.h"

#include "BoostDirectory.h"
#include "DiskPath.h"
#include "quorvan/Assert.h"
#include "quorvan/filesystem/VirtualFilesystem.h"

namespace quorvan::filesystem {

namespace {

// failAssertion receives this name and the line given to require_impl when an iterator with no
// implementation is advanced or dereferenced.
constexpr const char* kSource =
    "shared\\filesystem\\include\\quorvan\\filesystem\\DirectoryIterator";

void require_impl(bool present, int line) {
  if (!present)
    failAssertion("mBaseIt", kSource, line);
}

} // namespace

// A virtual file system is asked first. If it answers no implementation, the path is opened on
// disk, and that call sets ec.
directory_iterator::directory_iterator(const path& p, std::error_code& ec) {
  if (auto impl = vfs_directory_iterator(p, ec)) {
    mBaseIt = std::move(*impl);
    return;
  }
  mBaseIt = detail::open_disk_folder(detail::to_disk_path(p), ec);
}

directory_iterator::directory_iterator(const directory_iterator& other)
    : mBaseIt(other.mBaseIt ? other.mBaseIt->clone() : nullptr) {}

directory_iterator& directory_iterator::operator=(const directory_iterator& other) {
  if (this != &other)
    mBaseIt = other.mBaseIt ? other.mBaseIt->clone() : nullptr;
  return *this;
}

directory_iterator& directory_iterator::increment(std::error_code& ec) {
  require_impl(mBaseIt != nullptr, 120);
  mBaseIt->increment(ec);
  return *this;
}

const directory_entry& directory_iterator::operator*() const {
  require_impl(mBaseIt != nullptr, 128);
  return mBaseIt->entry();
}

// An iterator with no implementation, such as a default one, counts as the end.
bool directory_iterator::at_end() const {
  return !mBaseIt || mBaseIt->at_end();
}

// Two iterators are equal when they share one implementation or both have none. With only one
// present, they are equal when that one is at its end. Otherwise the implementations decide.
bool operator==(const directory_iterator& a, const directory_iterator& b) {
  if (a.mBaseIt == b.mBaseIt)
    return true;
  if (!a.mBaseIt || !b.mBaseIt)
    return a.at_end() && b.at_end();
  return a.mBaseIt->equals(*b.mBaseIt);
}

} // namespace quorvan::filesystem
