//===- MemoryVfs.h - A file system held in memory ---------------*- C++ -*-===//
//
// A virtual file system whose folders and files are a tree of nodes in
// memory. Register one under a virtual root ("//<name>") and the layer's
// operations, files and directory iterators serve that root from the tree.
// Paths given to it are inner paths ("/a/b"); every element, the root
// directory "/" included, is looked up by name, so the folder "/" is a child
// of a nameless top node. Failures go to the error code; nothing throws.
//
// Nodes are shared: a rename hands the same node to its new parent, and a
// node removed from the tree stays valid for whoever still holds it.
//
// Thread-safety: none; a file system and its nodes are used by one thread
// at a time.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_MEMORY_VFS_H
#define QUORVAN_FILESYSTEM_MEMORY_VFS_H

#include "quorvan/filesystem/VirtualFilesystem.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <system_error>
#include <unordered_map>

namespace quorvan::filesystem {

/// One file or folder of the tree.
struct FSNode {
  explicit FSNode(file_type type) : mType(type) {}

  file_type mType; ///< regular or directory
  file_time mLastWriteTime{};
  std::uint64_t mSize = 0;
  /// Children of a folder by their UTF-8 name; never "." or "..".
  std::unordered_map<std::string, std::shared_ptr<FSNode>> mChildren;
  std::string mData;
  bool mHidden = false;
};

/// "/.trash", where move_to_trash puts things.
path memoryVfsTrashPath();

/// Whether a new file system starts with the folder "/" under its top node.
enum class MemoryTree { with_root_folder, top_node_only };

class MemoryFilesystem final : public IFilesystem {
public:
  explicit MemoryFilesystem(MemoryTree start = MemoryTree::with_root_folder);
  MemoryFilesystem(const MemoryFilesystem&) = delete;
  MemoryFilesystem& operator=(const MemoryFilesystem&) = delete;

  /// A closed MemoryVfsFileImpl of this file system.
  std::unique_ptr<detail::IFileImpl> create_file_impl() override;
  /// Options: skip_existing, overwrite_existing, update_existing.
  bool copy_file(const path& from, const path& to, copy_options options,
                 std::error_code& ec) override;
  bool create_directory(const path& p, std::error_code& ec) override;
  /// True when a node stands at \p p afterwards; a failure creates nothing.
  bool create_directories(const path& p, std::error_code& ec) override;
  bool equivalent(const path& a, const path& b, std::error_code& ec) override;
  std::uint64_t file_size(const path& p, std::error_code& ec) override;
  std::uint64_t hard_link_count(const path& p, std::error_code& ec) override;
  void last_write_time(const path& p, file_time time, std::error_code& ec) override;
  file_time last_write_time(const path& p, std::error_code& ec) override;
  bool remove(const path& p, std::error_code& ec) override;
  /// The number of nodes removed; 0 for a missing path.
  std::uint64_t remove_all(const path& p, std::error_code& ec) override;
  /// Moves \p p to "/.trash" under its leaf name, or leaf-1 up to leaf-32.
  bool move_to_trash(const path& p, std::error_code& ec) override;
  /// A folder cannot move into its own subtree (invalid_argument); a file
  /// renamed onto itself stays as it is.
  void rename(const path& from, const path& to, std::error_code& ec) override;
  /// (type, 0xFFFF); a missing path is type not_found with the code clear.
  file_status status(const path& p, std::error_code& ec) override;
  file_status symlink_status(const path& p, std::error_code& ec) override;

  /// There are no links and no permissions: function_not_supported.
  void create_symlink(const path& target, const path& link, std::error_code& ec) override;
  void permissions(const path& p, std::uint32_t bits, std::error_code& ec) override;
  path read_symlink(const path& p, std::error_code& ec) override;

  /// Grows a file with zero bytes or cuts it.
  void resize_file(const path& p, std::uint64_t size, std::error_code& ec);
  /// "/.trash", created when missing; empty on failure.
  path trash_directory(std::error_code& ec);
  bool hidden_attribute(const path& p, std::error_code& ec);
  bool set_hidden_attribute(const path& p, bool hidden, std::error_code& ec);
  /// A last element beginning with '.' is hidden; otherwise the attribute.
  bool is_hidden(const path& p, std::error_code& ec);

  /// An iterator over the folder \p given as the caller spelt it (with its
  /// root name, which the entries keep); null with \p ec set on failure.
  std::unique_ptr<detail::IDirIterImpl> directory_iterator(const path& given, std::error_code& ec);

  /// The tree below "/" as text, between two dashed lines.
  void dump(std::ostream& os);

  std::shared_ptr<FSNode> root() const { return mRoot; }

private:
  std::shared_ptr<FSNode> mRoot;
};

namespace detail {

/// The node at \p p below \p top, or null with \p ec set (not_a_directory,
/// no_such_file_or_directory). With \p create, missing names become new
/// folders; a lookup that fails anyway takes them back out.
std::shared_ptr<FSNode> resolve(const std::shared_ptr<FSNode>& top, const path& p,
                                std::error_code& ec, bool create);
/// A new empty folder \p name under \p parent; "." and ".." give \p parent.
std::shared_ptr<FSNode> childDirectory(const std::shared_ptr<FSNode>& parent,
                                       const std::string& name);
/// A new empty file \p name under \p parent, replacing any child so named.
std::shared_ptr<FSNode> createFileChild(const std::shared_ptr<FSNode>& parent,
                                        const std::string& name);
/// \p p is not empty and its last element begins with '.'.
bool hasHiddenName(const path& p);

} // namespace detail

} // namespace quorvan::filesystem

#endif // QUORVAN_FILESYSTEM_MEMORY_VFS_H
