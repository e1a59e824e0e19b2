//===- File.h - A file to open, on disk or virtual --------------*- C++ -*-===//
//
// A File pairs a path with the implementation that can open it: a real file
// over a standard file stream, or the file of the virtual file system that
// serves the path.
//
// Thread-safety: a File and its implementation are used by one thread at a
// time.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_FILE_H
#define QUORVAN_FILESYSTEM_FILE_H

#include "quorvan/filesystem/Path.h"
#include "quorvan/filesystem/detail/FileImpl.h"

#include <memory>
#include <system_error>

namespace quorvan::filesystem {

class File {
public:
  File(std::shared_ptr<detail::IFileImpl> impl, filesystem::path p)
      : mImpl(std::move(impl)), mPath(std::move(p)) {}

  const filesystem::path& path() const noexcept { return mPath; }
  /// Null for a virtual path whose file system is not registered.
  const std::shared_ptr<detail::IFileImpl>& impl() const noexcept { return mImpl; }

  /// Creates the file, or empties it, by opening it for writing and closing
  /// it again. Without an implementation \p ec becomes ENODEV.
  void open(std::error_code& ec);

private:
  std::shared_ptr<detail::IFileImpl> mImpl;
  filesystem::path mPath;
};

/// The File of \p p with a new, unopened implementation: that of the
/// registered virtual file system for a virtual path, else a real file.
File open_file_impl(const path& p);

} // namespace quorvan::filesystem

#endif // QUORVAN_FILESYSTEM_FILE_H
