//===- MemoryVfs.cpp - A file system held in memory -----------------------===//

#include "quorvan/filesystem/MemoryVfs.h"

#include "quorvan/Assert.h"
#include "quorvan/filesystem/MemoryVfsDirIter.h"
#include "quorvan/filesystem/MemoryVfsFileImpl.h"

#include <chrono>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quorvan::filesystem {

namespace {

// The count remove_all returns when it fails after finding the node.
constexpr std::uint64_t kCountFailed = std::numeric_limits<std::uint64_t>::max();

std::error_code error(std::errc e) {
  return std::make_error_code(e);
}

// The system clock truncated to the file time's tick.
file_time now() {
  return std::chrono::time_point_cast<file_time_duration>(std::chrono::system_clock::now());
}

// Empty, "." and ".." are names that cannot be created or erased as children.
bool is_dot_name(const std::string& name) {
  return name.empty() || name == kDot || name == kDotDot;
}

// Where a path's node hangs: the parent's path and the node's name there.
// Trailing "." elements are skipped; the root directory is named "/".
struct Place {
  path parent;
  std::string name;
};

// The name is the last element of leaf_name(p) as a string, and stays empty when the leaf has no
// elements.
Place place_of(const path& p) {
  Place place{parent_of(p), {}};
  for (const path& element : leaf_name(p))
    place.name = element.string();
  return place;
}

// For a path that was not found: its name stands in its folder already, so
// the path went on past a file with trailing "." elements ("f/.").
bool passes_a_file(const FSNode& folder, const Place& place) {
  // Only meaningful after the full path failed to resolve while its parent did.
  return folder.mChildren.count(place.name) != 0;
}

// Read-only lookup: never creates folders.
std::shared_ptr<FSNode> lookup(const std::shared_ptr<FSNode>& top, const path& p,
                               std::error_code& ec) {
  return detail::resolve(top, p, ec, false);
}

void eraseChild(FSNode& parent, const std::string& name) {
  QUORVAN_ASSERT(parent.mType == file_type::directory);
  parent.mChildren.erase(name);
}

// Renaming a node to its own place does nothing. Otherwise the node is inserted under the new name
// before the old entry is erased, and the local pointer keeps it alive in between.
void moveChild(FSNode& srcParent, const std::string& srcName, FSNode& dstParent,
               const std::string& dstName) {
  if (&srcParent == &dstParent && srcName == dstName)
    return;
  QUORVAN_ASSERT(srcParent.mChildren.find(srcName) != end(srcParent.mChildren));
  QUORVAN_ASSERT(dstParent.mChildren.find(dstName) == end(dstParent.mChildren));
  std::shared_ptr<FSNode> node = srcParent.mChildren[srcName];
  dstParent.mChildren.emplace(dstName, std::move(node));
  srcParent.mChildren.erase(srcName);
}

// Why \p source cannot go where \p target (null when missing) stands, or
// no error.
std::errc rename_refusal(const FSNode& source, const FSNode* target) {
  // A folder may move only where nothing stands: onto a folder it gets directory_not_empty, onto a
  // file not_a_directory. A file may replace a file or take a free name. Every other kind of
  // source is not_supported.
  if (source.mType == file_type::directory) {
    if (!target)
      return std::errc{};
    return target->mType == file_type::directory ? std::errc::directory_not_empty
           : target->mType == file_type::regular ? std::errc::not_a_directory
                                                 : std::errc::not_supported;
  }
  if (source.mType == file_type::regular)
    return !target || target->mType == file_type::regular ? std::errc{} : std::errc::not_supported;
  return std::errc::not_supported;
}

// Nodes strictly below \p folder. Iterative: renames can nest deeply.
std::uint64_t count_below(const FSNode& folder) {
  // Counts every descendant, not just children. A folder holding one file and one subfolder with
  // one file gives 3.
  std::uint64_t count = 0;
  std::vector<const FSNode*> pending{&folder};
  while (!pending.empty()) {
    const FSNode* node = pending.back();
    pending.pop_back();
    count += node->mChildren.size();
    for (const auto& child : node->mChildren)
      pending.push_back(child.second.get());
  }
  return count;
}

// Whether \p node is \p folder or lies below it.
bool holds(const FSNode& folder, const FSNode& node) {
  // Depth-first search over the folder's subtree, including the folder itself.
  std::vector<const FSNode*> pending{&folder};
  while (!pending.empty()) {
    const FSNode* current = pending.back();
    pending.pop_back();
    if (current == &node)
      return true;
    for (const auto& child : current->mChildren)
      pending.push_back(child.second.get());
  }
  return false;
}

// A file prints its write time in whole seconds and its size. A folder prints "/" and then each
// child indented two spaces per depth.
void print_node(std::ostream& os, const FSNode& node, std::size_t depth) {
  if (node.mType != file_type::directory) {
    os << " [" << node.mLastWriteTime.time_since_epoch().count() / kFileTimeTicksPerSecond << ", "
       << node.mSize << "by"
       << "]\n";
    return;
  }
  os << "/\n";
  for (const auto& [name, child] : node.mChildren) {
    os << std::string(2 * depth, ' ') << name;
    print_node(os, *child, depth + 1);
  }
}

} // namespace

namespace detail {

// Walks p's elements from top. A name that is not "." or ".." pushes the current node onto the
// stack, and ".." pops back to it. Since the stack starts with top, one ".." past the top stays at
// top and a second fails. For example, "a/../.." resolves to top, and "a/../../.." fails.
std::shared_ptr<FSNode> resolve(const std::shared_ptr<FSNode>& top, const path& p,
                                std::error_code& ec, bool create) {
  std::vector<std::shared_ptr<FSNode>> stack{top};
  std::shared_ptr<FSNode> current = top;
  // Folders made on the way, taken back out if the lookup fails later.
  std::vector<std::pair<FSNode*, std::string>> created;
  // Removes the folders this call made, newest first, so a failed create leaves the tree as it
  // was.
  const auto fail = [&](std::errc e) {
    for (auto it = created.rbegin(); it != created.rend(); ++it)
      it->first->mChildren.erase(it->second);
    ec = error(e);
    return std::shared_ptr<FSNode>();
  };
  for (const path& element : p) {
    // Checked before each element, so a file ends a path only as its last element. "f/x" on a file
    // f fails with not_a_directory.
    if (current->mType != file_type::directory)
      return fail(std::errc::not_a_directory);
    const std::string name = element.string();
    if (name == kDot)
      continue;
    if (name == kDotDot) {
      if (stack.empty())
        return fail(std::errc::no_such_file_or_directory);
      current = std::move(stack.back());
      stack.pop_back();
      continue;
    }
    const auto found = current->mChildren.find(name);
    // With create, each missing name becomes a new folder instead of failing.
    if (found == current->mChildren.end() && !create)
      return fail(std::errc::no_such_file_or_directory);
    stack.push_back(current);
    if (found != current->mChildren.end()) {
      current = found->second;
    } else {
      created.emplace_back(current.get(), name);
      current = childDirectory(current, name);
    }
  }
  ec.clear();
  return current;
}

std::shared_ptr<FSNode> childDirectory(const std::shared_ptr<FSNode>& parent,
                                       const std::string& name) {
  QUORVAN_ASSERT(parent->mType == file_type::directory);
  // Dot names return the parent itself. Any other name replaces an existing child of that name,
  // since operator[] overwrites.
  if (name == kDot || name == kDotDot)
    return parent;
  auto node = std::make_shared<FSNode>(file_type::directory);
  parent->mChildren[name] = node;
  return node;
}

std::shared_ptr<FSNode> createFileChild(const std::shared_ptr<FSNode>& parent,
                                        const std::string& name) {
  QUORVAN_ASSERT(parent->mType == file_type::directory);
  QUORVAN_ASSERT(name != kDot && name != kDotDot);
  auto node = std::make_shared<FSNode>(file_type::regular);
  // Like childDirectory, an existing child with this name is replaced.
  parent->mChildren[name] = node;
  return node;
}

// True when the last element starts with '.'.
bool hasHiddenName(const path& p) {
  std::string last;
  for (const path& element : p)
    last = element.string();
  return !last.empty() && last.front() == '.';
}

} // namespace detail

path memoryVfsTrashPath() {
  return path("/.trash");
}

// The top node is a nameless folder. with_root_folder hangs a folder named "/" under it, which
// paths beginning with the root directory resolve through.
MemoryFilesystem::MemoryFilesystem(MemoryTree start)
    : mRoot(std::make_shared<FSNode>(file_type::directory)) {
  if (start == MemoryTree::with_root_folder)
    detail::childDirectory(mRoot, "/");
}

std::unique_ptr<detail::IFileImpl> MemoryFilesystem::create_file_impl() {
  return std::make_unique<MemoryVfsFileImpl>(*this);
}

// A missing path is reported as type not_found with no error. Permissions are always unknown.
file_status MemoryFilesystem::status(const path& p, std::error_code& ec) {
  const auto node = lookup(mRoot, p, ec);
  ec.clear();
  return {node ? node->mType : file_type::not_found, perms::unknown};
}

file_status MemoryFilesystem::symlink_status(const path& p, std::error_code& ec) {
  return status(p, ec);
}

// A missing path gives 0 and keeps the lookup's error.
std::uint64_t MemoryFilesystem::file_size(const path& p, std::error_code& ec) {
  const auto node = lookup(mRoot, p, ec);
  return node ? node->mSize : 0;
}

// Only a regular file can be resized. The data buffer grows with zero bytes or is cut to the new
// size.
void MemoryFilesystem::resize_file(const path& p, std::uint64_t size, std::error_code& ec) {
  const auto node = lookup(mRoot, p, ec);
  if (!node) {
    ec = error(std::errc::no_such_file_or_directory);
    return;
  }
  if (node->mType != file_type::regular) {
    ec = error(std::errc::not_supported);
    return;
  }
  // An equal size leaves both data and write time untouched.
  if (size == node->mSize)
    return;
  // A size no string can hold is refused, not thrown.
  try {
    // size may exceed what std::size_t can hold on the platform. The cast then truncates, and the
    // string's own limits raise the errors caught below.
    node->mData.resize(static_cast<std::size_t>(size));
  } catch (const std::length_error&) {
    ec = error(std::errc::file_too_large);
    return;
  } catch (const std::bad_alloc&) {
    ec = error(std::errc::not_enough_memory);
    return;
  }
  // mSize is updated only after the buffer resize succeeded, so the two stay equal on failure.
  node->mSize = size;
  node->mLastWriteTime = now();
}

// Each node has exactly one name, so any existing node counts 1 and a missing one 0.
std::uint64_t MemoryFilesystem::hard_link_count(const path& p, std::error_code& ec) {
  return lookup(mRoot, p, ec) ? 1 : 0;
}

file_time MemoryFilesystem::last_write_time(const path& p, std::error_code& ec) {
  const auto node = lookup(mRoot, p, ec);
  return node ? node->mLastWriteTime : file_time{};
}

// A missing path leaves the lookup's error and changes nothing.
void MemoryFilesystem::last_write_time(const path& p, file_time time, std::error_code& ec) {
  if (const auto node = lookup(mRoot, p, ec))
    node->mLastWriteTime = time;
}

// Compares node identity, so "/a" and "/a/b/.." are equivalent when both resolve.
bool MemoryFilesystem::equivalent(const path& a, const path& b, std::error_code& ec) {
  const auto first = lookup(mRoot, a, ec);
  const auto second = lookup(mRoot, b, ec);
  if (!first || !second) {
    ec = error(std::errc::no_such_file_or_directory);
    return false;
  }
  return first == second;
}

// An existing folder gives false with no error, because status cleared ec. An existing file gives
// file_exists.
bool MemoryFilesystem::create_directory(const path& p, std::error_code& ec) {
  const file_type type = status(p, ec).type;
  if (type == file_type::directory)
    return false;
  if (type != file_type::not_found) {
    ec = error(std::errc::file_exists);
    return false;
  }
  const Place place = place_of(p);
  // Only a ".." past the top ends in a dot name and is still missing.
  if (is_dot_name(place.name)) {
    ec = error(std::errc::no_such_file_or_directory);
    return false;
  }
  // A missing parent is reported as not_a_directory as well, not as no_such_file_or_directory.
  const auto parent = lookup(mRoot, place.parent, ec);
  if (!parent || parent->mType != file_type::directory) {
    ec = error(std::errc::not_a_directory);
    return false;
  }
  // The path's name already stands in the parent, yet the full path did not resolve, so the path
  // ran past a file.
  if (passes_a_file(*parent, place)) {
    ec = error(std::errc::not_a_directory);
    return false;
  }
  detail::childDirectory(parent, place.name);
  return true;
}

// True also when the folder already existed. A file on the way fails with not_a_directory and
// removes the folders made so far.
bool MemoryFilesystem::create_directories(const path& p, std::error_code& ec) {
  return detail::resolve(mRoot, p, ec, true) != nullptr;
}

// The source must be a regular file. An existing target is replaced with overwrite_existing.
// Otherwise skip_existing returns false quietly, update_existing copies only onto a strictly older
// target, and with neither the result is file_exists.
bool MemoryFilesystem::copy_file(const path& from, const path& to, copy_options options,
                                 std::error_code& ec) {
  const auto source = lookup(mRoot, from, ec);
  if (!source) {
    ec = error(std::errc::no_such_file_or_directory);
    return false;
  }
  if (source->mType != file_type::regular) {
    ec = error(std::errc::is_a_directory);
    return false;
  }
  auto target = lookup(mRoot, to, ec);
  if (target) {
    if (target->mType != file_type::regular) {
      ec = error(std::errc::is_a_directory);
      return false;
    }
    if ((options & copy_options::overwrite_existing) == 0) {
      if ((options & copy_options::skip_existing) != 0)
        return false;
      if ((options & copy_options::update_existing) == 0) {
        ec = error(std::errc::file_exists);
        return false;
      }
      if (!(target->mLastWriteTime < source->mLastWriteTime))
        return false;
    }
  } else {
    const Place place = place_of(to);
    if (is_dot_name(place.name)) {
      ec = error(std::errc::no_such_file_or_directory);
      return false;
    }
    const auto parent = lookup(mRoot, place.parent, ec);
    // A missing parent keeps the lookup's no_such_file_or_directory.
    if (!parent)
      return false;
    if (parent->mType != file_type::directory || passes_a_file(*parent, place)) {
      ec = error(std::errc::not_a_directory);
      return false;
    }
    target = detail::createFileChild(parent, place.name);
  }
  // The write time is copied along with the contents, while the target's hidden flag is kept.
  target->mData = source->mData;
  target->mSize = source->mSize;
  target->mLastWriteTime = source->mLastWriteTime;
  ec.clear();
  return true;
}

// A folder is removed only when empty. "/a/.." and the top node have no name in a parent and give
// invalid_argument.
bool MemoryFilesystem::remove(const path& p, std::error_code& ec) {
  const auto node = lookup(mRoot, p, ec);
  if (!node) {
    ec = error(std::errc::no_such_file_or_directory);
    return false;
  }
  const Place place = place_of(p);
  // "/a/.." and the top node have no name to erase.
  if (is_dot_name(place.name)) {
    ec = error(std::errc::invalid_argument);
    return false;
  }
  if (node->mType == file_type::directory && !node->mChildren.empty()) {
    ec = error(std::errc::directory_not_empty);
    return false;
  }
  const auto parent = lookup(mRoot, place.parent, ec);
  if (!parent)
    return false;
  eraseChild(*parent, place.name);
  return true;
}

// A missing path gives 0 with no error. The count includes the node itself, so a folder with two
// files gives 3.
std::uint64_t MemoryFilesystem::remove_all(const path& p, std::error_code& ec) {
  const auto node = lookup(mRoot, p, ec);
  if (!node) {
    ec.clear();
    return 0;
  }
  const Place place = place_of(p);
  if (is_dot_name(place.name)) {
    ec = error(std::errc::invalid_argument);
    return kCountFailed;
  }
  const auto parent = lookup(mRoot, place.parent, ec);
  if (!parent)
    return kCountFailed;
  // Counted before the erase; erasing the entry drops the whole subtree with it.
  const std::uint64_t count = 1 + count_below(*node);
  eraseChild(*parent, place.name);
  return count;
}

void MemoryFilesystem::rename(const path& from, const path& to, std::error_code& ec) {
  const auto source = lookup(mRoot, from, ec);
  if (!source) {
    ec = error(std::errc::no_such_file_or_directory);
    return;
  }
  const Place src = place_of(from);
  if (is_dot_name(src.name)) {
    ec = error(std::errc::invalid_argument);
    return;
  }
  const auto srcParent = lookup(mRoot, src.parent, ec);
  if (!srcParent)
    return;
  // A missing target is allowed. The target may also be the source itself, which the next step
  // handles.
  const auto target = lookup(mRoot, to, ec);
  // Erasing the target first would delete the file itself.
  if (source->mType == file_type::regular && target == source) {
    ec.clear();
    return;
  }
  if (const std::errc refused = rename_refusal(*source, target.get()); refused != std::errc{}) {
    ec = error(refused);
    return;
  }
  const Place dst = place_of(to);
  if (is_dot_name(dst.name)) {
    ec = error(std::errc::no_such_file_or_directory);
    return;
  }
  // Any failure to find the destination's parent becomes no_such_file_or_directory.
  const auto dstParent = lookup(mRoot, dst.parent, ec);
  if (!dstParent) {
    ec = error(std::errc::no_such_file_or_directory);
    return;
  }
  // When no target exists but its name stands in the parent, the path ran past a file.
  if (dstParent->mType != file_type::directory || (!target && passes_a_file(*dstParent, dst))) {
    ec = error(std::errc::not_a_directory);
    return;
  }
  // A folder stored below itself would drop out of the tree as a cycle.
  if (source->mType == file_type::directory && holds(*source, *dstParent)) {
    ec = error(std::errc::invalid_argument);
    return;
  }
  if (target) {
    QUORVAN_ASSERT(dstParent->mChildren.find(dst.name) != end(dstParent->mChildren));
    // The replaced target is erased first, because moveChild requires the destination name to be
    // free.
    eraseChild(*dstParent, dst.name);
  }
  moveChild(*srcParent, src.name, *dstParent, dst.name);
  ec.clear();
}

// The trash folder is "/.trash" and is made on demand, so with_root_folder is not required
// beforehand.
path MemoryFilesystem::trash_directory(std::error_code& ec) {
  path trash = memoryVfsTrashPath();
  if (!create_directories(trash, ec))
    return path();
  return trash;
}

bool MemoryFilesystem::move_to_trash(const path& p, std::error_code& ec) {
  const path trash = trash_directory(ec);
  if (trash.empty())
    return false;
  const path leaf = leaf_name(p);
  path candidate = trash / leaf;
  // Tries the leaf, then the leaf with "-1" up to "-32" appended after the whole name, so "x.txt"
  // becomes "x.txt-1". When all 33 names are taken, the move fails with operation_would_block.
  for (int n = 0; status(candidate, ec).type != file_type::not_found;) {
    if (++n > 32) {
      ec = error(std::errc::operation_would_block);
      return false;
    }
    const std::string suffix = "-" + std::to_string(n);
    candidate = trash / path(leaf.native() + path(suffix).native());
  }
  rename(p, candidate, ec);
  return !ec;
}

// The stored flag only; a dot name is not considered here.
bool MemoryFilesystem::hidden_attribute(const path& p, std::error_code& ec) {
  const auto node = lookup(mRoot, p, ec);
  return node && node->mHidden;
}

bool MemoryFilesystem::set_hidden_attribute(const path& p, bool hidden, std::error_code& ec) {
  if (const auto node = lookup(mRoot, p, ec))
    node->mHidden = hidden;
  // A missing path is the only failure; the flag is otherwise always stored.
  return !ec;
}

bool MemoryFilesystem::is_hidden(const path& p, std::error_code& ec) {
  ec.clear();
  // The name test comes first, so a dot name counts as hidden even when the node does not exist.
  return detail::hasHiddenName(p) || hidden_attribute(p, ec);
}

std::unique_ptr<detail::IDirIterImpl> MemoryFilesystem::directory_iterator(const path& given,
                                                                           std::error_code& ec) {
  // The tree is searched with vfs_path(given), while the iterator receives the path as given.
  const auto node = lookup(mRoot, vfs_path(given), ec);
  if (!node)
    return nullptr;
  if (node->mType != file_type::directory) {
    ec = error(std::errc::not_a_directory);
    return nullptr;
  }
  return std::make_unique<MemoryVfsDirIter>(node, given);
}

void MemoryFilesystem::dump(std::ostream& os) {
  const std::string line(65, '-');
  os << line << "\n";
  std::error_code ec;
  // Only the folder named "/" is printed. A tree made without it shows just the two ruler lines.
  if (const auto folder = lookup(mRoot, path("/"), ec))
    print_node(os, *folder, 1);
  os << line << "\n";
}

void MemoryFilesystem::create_symlink(const path&, const path&, std::error_code& ec) {
  // The memory tree holds only folders and regular files, so link and permission calls always fail
  // with function_not_supported.
  ec = error(std::errc::function_not_supported);
}

void MemoryFilesystem::permissions(const path&, std::uint32_t, std::error_code& ec) {
  ec = error(std::errc::function_not_supported);
}

path MemoryFilesystem::read_symlink(const path&, std::error_code& ec) {
  ec = error(std::errc::function_not_supported);
  return path();
}

} // namespace quorvan::filesystem
