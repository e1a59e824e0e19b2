//===- RealFileImpl.h - A file on disk --------------------------*- C++ -*-===//
//
// Opens a file of the disk through a standard file stream. Opening an open
// file is a programming error and aborts.
//
// Thread-safety: one object is used by one thread at a time.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_REAL_FILE_IMPL_H
#define QUORVAN_FILESYSTEM_REAL_FILE_IMPL_H

#include "quorvan/filesystem/detail/FileImpl.h"

#include <fstream>

namespace quorvan::filesystem {

class RealFileImpl final : public detail::IFileImpl {
public:
  RealFileImpl() = default;
  RealFileImpl(const RealFileImpl&) = delete;
  RealFileImpl& operator=(const RealFileImpl&) = delete;
  /// Closes an open file; errors are dropped.
  ~RealFileImpl() override;

  /// EIO when the file cannot be opened with \p mode.
  std::iostream& open(const path& p, std::ios_base::openmode mode, std::error_code& ec) override;
  bool isOpen() const override { return mIsOpen; }
  /// EBADF when not open; EIO when closing fails.
  void close(std::error_code& ec) override;

private:
  bool mIsOpen = false;
  std::fstream mStream;
};

} // namespace quorvan::filesystem

#endif // QUORVAN_FILESYSTEM_REAL_FILE_IMPL_H
