//===- MemoryVfsFileImpl.h - A file of the memory file system ---*- C++ -*-===//
//
// Opens a file of a MemoryFilesystem as a string stream. Reading starts from
// a copy of the node's contents; what is written reaches the node only when
// the file is closed. Opening an open file is a programming error and
// aborts.
//
// Thread-safety: one object is used by one thread at a time, like its file
// system.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_MEMORY_VFS_FILE_IMPL_H
#define QUORVAN_FILESYSTEM_MEMORY_VFS_FILE_IMPL_H

#include "quorvan/filesystem/MemoryVfs.h"
#include "quorvan/filesystem/detail/FileImpl.h"

#include <cstdint>
#include <memory>
#include <sstream>

namespace quorvan::filesystem {

class MemoryVfsFileImpl final : public detail::IFileImpl {
public:
  /// Closed; \p filesystem must outlive the object.
  explicit MemoryVfsFileImpl(MemoryFilesystem& filesystem) : mFilesystem(&filesystem) {}
  MemoryVfsFileImpl(const MemoryVfsFileImpl&) = delete;
  MemoryVfsFileImpl& operator=(const MemoryVfsFileImpl&) = delete;
  /// Closes an open file; its code is dropped.
  ~MemoryVfsFileImpl() override;

  /// \p p may keep its virtual root name. io_error for app with trunc, or
  /// in with trunc but neither out nor app.
  std::iostream& open(const path& p, std::ios_base::openmode mode, std::error_code& ec) override;
  bool isOpen() const override { return mOpenMode != kClosed; }
  /// bad_file_descriptor when closed.
  void close(std::error_code& ec) override;

private:
  static constexpr std::int32_t kClosed = 0;
  static constexpr std::int32_t kRead = 1;
  static constexpr std::int32_t kWrite = 2;
  static constexpr std::int32_t kReadWrite = 3;

  MemoryFilesystem* mFilesystem;
  std::stringstream mStream;
  std::int32_t mOpenMode = kClosed;
  std::shared_ptr<FSNode> mNode;
};

} // namespace quorvan::filesystem

#endif // QUORVAN_FILESYSTEM_MEMORY_VFS_FILE_IMPL_H
