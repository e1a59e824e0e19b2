//===- MemoryVfsDirIter.cpp - Listing a folder of the memory file system --===//

#include "quorvan/filesystem/MemoryVfsDirIter.h"

#include "quorvan/filesystem/Operations.h"

namespace quorvan::filesystem {

namespace {

// Copies the folder's (name, node) pairs into a vector that clones of the iterator share through a
// shared_ptr. A listing therefore keeps its own order and members even if the folder gains or
// loses children while it is being walked.
std::shared_ptr<const MemoryVfsDirIter::Children> children_of(const FSNode& folder) {
  auto children = std::make_shared<MemoryVfsDirIter::Children>();
  children->reserve(folder.mChildren.size());
  for (const auto& child : folder.mChildren)
    children->push_back(child);
  return children;
}

} // namespace

// The copy carries the path, type, permissions and hidden flag, so the clone answers status()
// without another lookup.
std::unique_ptr<detail::IDirEntryImpl> MemoryVfsDirEntryImpl::clone() const {
  return std::make_unique<MemoryVfsDirEntryImpl>(*this);
}

// Answers from the type and permissions captured when entry() built this object, not from the node
// as it is now, and never reports an error.
file_status MemoryVfsDirEntryImpl::status(std::error_code& ec) const {
  ec.clear();
  return {mType, mPermissions};
}

// Returns the same captured type as status().
file_status MemoryVfsDirEntryImpl::symlink_status(std::error_code& ec) const {
  return status(ec);
}

// Unlike status(), this looks the path up again through the layer's operations, so it reports the
// node's present size and can fail if the node has since gone.
std::uint64_t MemoryVfsDirEntryImpl::file_size(std::error_code& ec) const {
  return filesystem::file_size(mPath, ec);
}

std::uint64_t MemoryVfsDirEntryImpl::hard_link_count(std::error_code& ec) const {
  return filesystem::hard_link_count(mPath, ec);
}

file_time MemoryVfsDirEntryImpl::last_write_time(std::error_code& ec) const {
  return filesystem::last_write_time(mPath, ec);
}

// An entry counts as hidden if its name alone marks it hidden or its node carries the hidden flag.
bool MemoryVfsDirEntryImpl::is_hidden(std::error_code& ec) const {
  ec.clear();
  return detail::hasHiddenName(mPath) || mHidden;
}

// mChildren is built from *mFolder, so folder must not be null and mFolder must be initialized
// first, which means it must be declared before mChildren in the class.
MemoryVfsDirIter::MemoryVfsDirIter(std::shared_ptr<FSNode> folder, path given)
    : mFolder(std::move(folder)), mPath(std::move(given)), mChildren(children_of(*mFolder)) {}

// The clone keeps the position and the cached entry, and shares the same children snapshot.
std::unique_ptr<detail::IDirIterImpl> MemoryVfsDirIter::clone() const {
  return std::make_unique<MemoryVfsDirIter>(*this);
}

// Past the end this does nothing and leaves ec as it was. Otherwise it drops the cached entry so
// that entry() builds one for the new position.
void MemoryVfsDirIter::increment(std::error_code& ec) {
  if (at_end())
    return;
  ++mPosition;
  ec.clear();
  mEntryBuilt = false;
  mEntry = directory_entry();
}

// Builds the entry lazily and caches it until the next increment. For a listing made for "docs"
// whose child "a.txt" is current, the entry's path is "docs/a.txt", with permissions left unknown.
const directory_entry& MemoryVfsDirIter::entry() {
  if (at_end()) {
    mEntry = directory_entry();
  } else if (!mEntryBuilt) {
    const auto& [name, node] = (*mChildren)[mPosition];
    mEntry = directory_entry(std::make_unique<MemoryVfsDirEntryImpl>(
        mPath / path(name), node->mType, perms::unknown, node->mHidden));
    mEntryBuilt = true;
  }
  return mEntry;
}

// Two iterators at their ends are equal even if they walk different folders. Otherwise both must
// walk the same folder node and stand on the same child node.
bool MemoryVfsDirIter::equals(const detail::IDirIterImpl& other) const {
  const auto* same = dynamic_cast<const MemoryVfsDirIter*>(&other);
  if (!same)
    return false;
  if (at_end() && same->at_end())
    return true;
  // Listings made at different times may number the children differently.
  return mFolder == same->mFolder && !at_end() && !same->at_end() &&
         (*mChildren)[mPosition].second == (*same->mChildren)[same->mPosition].second;
}

} // namespace quorvan::filesystem
