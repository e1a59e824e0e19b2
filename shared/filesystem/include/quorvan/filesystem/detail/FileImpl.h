//===- FileImpl.h - What opens a file ---------------------------*- C++ -*-===//
//
// The exchangeable implementation behind a File: a real file on disk, or a
// file of a virtual file system. It is made unopened; open gives the
// stream to read or write.
//
// Thread-safety: one object is used by one thread at a time.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_DETAIL_FILE_IMPL_H
#define QUORVAN_FILESYSTEM_DETAIL_FILE_IMPL_H

#include "quorvan/filesystem/Path.h"

#include <ios>
#include <iosfwd>
#include <system_error>

namespace quorvan::filesystem::detail {

class IFileImpl {
public:
  virtual ~IFileImpl() = default;

  /// Opens \p p with the stream open mode \p mode (std::ios_base::in to
  /// read, std::ios_base::out to write). Returns the stream whether or not
  /// the open succeeded; \p ec tells.
  virtual std::iostream& open(const path& p, std::ios_base::openmode mode, std::error_code& ec) = 0;
  virtual bool isOpen() const = 0;
  virtual void close(std::error_code& ec) = 0;
};

} // namespace quorvan::filesystem::detail

#endif // QUORVAN_FILESYSTEM_DETAIL_FILE_IMPL_H
