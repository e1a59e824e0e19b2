//===- DirIterImpl.h - One open folder --------------------------*- C++ -*-===//
//
// The exchangeable implementation behind a directory iterator: a folder on
// disk, or a folder of a virtual file system. Its position yields one
// directory entry at a time.
//
// Thread-safety: one object is used by one thread at a time.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_DETAIL_DIR_ITER_IMPL_H
#define QUORVAN_FILESYSTEM_DETAIL_DIR_ITER_IMPL_H

#include <memory>
#include <system_error>

namespace quorvan::filesystem {

class directory_entry;

namespace detail {

class IDirIterImpl {
public:
  virtual ~IDirIterImpl() = default;

  virtual std::unique_ptr<IDirIterImpl> clone() const = 0;
  virtual void increment(std::error_code& ec) = 0;
  /// The entry at the current position; the iterator may build it lazily.
  virtual const directory_entry& entry() = 0;
  virtual bool equals(const IDirIterImpl& other) const = 0;
  virtual bool at_end() const = 0;
};

} // namespace detail
} // namespace quorvan::filesystem

#endif // QUORVAN_FILESYSTEM_DETAIL_DIR_ITER_IMPL_H
