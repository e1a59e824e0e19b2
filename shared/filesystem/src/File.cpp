//===- File.cpp - A file to open, on disk or virtual ----------------------===//

#include "quorvan/filesystem/File.h"

#include "quorvan/filesystem/RealFileImpl.h"
#include "quorvan/filesystem/VirtualFilesystem.h"

#include <cerrno>

namespace quorvan::filesystem {

void File::open(std::error_code& ec) {
  // A virtual path without its file system has nothing to open.
  if (!mImpl) {
    ec = std::error_code(ENODEV, std::generic_category());
    return;
  }
  struct CloseGuard {
    detail::IFileImpl& impl;
    std::error_code& ec;
    ~CloseGuard() {
      if (impl.isOpen())
        impl.close(ec);
    }
  } guard{*mImpl, ec};
  mImpl->open(mPath, std::ios_base::out, ec);
}

File open_file_impl(const path& p) {
  if (auto impl = vfs_create_file_impl(p))
    return File(std::move(*impl), p);
  return File(std::make_shared<RealFileImpl>(), p);
}

} // namespace quorvan::filesystem
