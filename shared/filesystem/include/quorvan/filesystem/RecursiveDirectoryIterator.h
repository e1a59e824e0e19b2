//===- recursive_directory_iterator.h - A folder and all below it -*- C++ -*-//
//
// Walks a folder tree. Within each folder the entries that are not folders
// come first, in the order the folder is read, then each sub-folder: its own
// entry, followed by its contents in the same order. A symbolic link to a
// folder is yielded but entered only with follow_directory_symlink.
//
// A folder that cannot be opened on the way down ends the increment with
// its error (the entries yielded before stay valid) and is passed over by
// the next increment; with skip_permission_denied a folder refused for lack
// of permission is passed over silently.
//
// Thread-safety: one object is used by one thread at a time; copies share
// their position.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_RECURSIVE_DIRECTORY_ITERATOR_H
#define QUORVAN_FILESYSTEM_RECURSIVE_DIRECTORY_ITERATOR_H

#include "quorvan/filesystem/DirectoryEntry.h"
#include "quorvan/filesystem/Path.h"

#include <cstdint>
#include <memory>
#include <system_error>

namespace quorvan::filesystem {

/// Option bits of the recursive iterator.
namespace directory_options {
inline constexpr std::uint32_t none = 0;
inline constexpr std::uint32_t follow_directory_symlink = 0x1;
inline constexpr std::uint32_t skip_permission_denied = 0x2;
/// Shortcuts are symbolic links here, so follow_directory_symlink decides
/// about them; this bit changes nothing.
inline constexpr std::uint32_t follow_shortcuts = 0x4;
} // namespace directory_options

class recursive_directory_iterator {
public:
  /// The end iterator.
  recursive_directory_iterator() noexcept = default;
  /// The end iterator when \p p cannot be opened (\p ec set) or is empty.
  recursive_directory_iterator(const path& p, std::uint32_t options, std::error_code& ec);
  recursive_directory_iterator(const path& p, std::error_code& ec);

  /// Dereferencing the end iterator aborts.
  const directory_entry& operator*() const;
  const directory_entry* operator->() const { return &**this; }

  /// Moves to the next entry; incrementing at the end does nothing.
  recursive_directory_iterator& increment(std::error_code& ec);

  /// Keeps the next increment out of the folder that is the current entry.
  void disable_recursion_pending() noexcept;

  bool at_end() const noexcept;

  /// Equal when both are at their ends, or both stand on the same path.
  friend bool operator==(const recursive_directory_iterator& a,
                         const recursive_directory_iterator& b);

private:
  class IImpl;
  std::shared_ptr<IImpl> mImpl;
};

} // namespace quorvan::filesystem

#endif // QUORVAN_FILESYSTEM_RECURSIVE_DIRECTORY_ITERATOR_H
