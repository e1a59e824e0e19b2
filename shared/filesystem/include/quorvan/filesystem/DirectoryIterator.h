//===- DirectoryIterator.h - The entries of one folder ----------*- C++ -*-===//
//
// Walks the entries of one folder in the order the file system gives them,
// "." and ".." left out. A real folder is read from the disk; a virtual one
// through its registered file system. Failures go to an error code; an
// iterator whose folder could not be opened is at its end. The default
// iterator is the end iterator.
//
// Thread-safety: one object is used by one thread at a time. Copies read
// the same open folder (they share its position).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_DIRECTORY_ITERATOR_H
#define QUORVAN_FILESYSTEM_DIRECTORY_ITERATOR_H

#include "quorvan/filesystem/DirectoryEntry.h"
#include "quorvan/filesystem/Path.h"
#include "quorvan/filesystem/detail/DirIterImpl.h"

#include <memory>
#include <system_error>

namespace quorvan::filesystem {

class directory_iterator {
public:
  directory_iterator() noexcept = default;
  directory_iterator(const path& p, std::error_code& ec);
  explicit directory_iterator(std::unique_ptr<detail::IDirIterImpl> impl) noexcept
      : mBaseIt(std::move(impl)) {}
  directory_iterator(const directory_iterator& other);
  directory_iterator& operator=(const directory_iterator& other);
  directory_iterator(directory_iterator&&) noexcept = default;
  directory_iterator& operator=(directory_iterator&&) noexcept = default;
  ~directory_iterator() = default;

  /// Incrementing or dereferencing the end iterator aborts.
  directory_iterator& increment(std::error_code& ec);
  const directory_entry& operator*() const;
  const directory_entry* operator->() const { return &**this; }

  /// True for the end iterator and for one whose folder is exhausted.
  bool at_end() const;

  friend bool operator==(const directory_iterator& a, const directory_iterator& b);

  /// Gives up the open folder; the iterator is the end iterator afterwards.
  std::unique_ptr<detail::IDirIterImpl> release() noexcept { return std::move(mBaseIt); }

private:
  std::unique_ptr<detail::IDirIterImpl> mBaseIt;
};

} // namespace quorvan::filesystem

#endif // QUORVAN_FILESYSTEM_DIRECTORY_ITERATOR_H
