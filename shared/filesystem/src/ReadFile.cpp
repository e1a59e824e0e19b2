//===- ReadFile.cpp - A whole file in one string --------------------------===//

#include "quorvan/filesystem/ReadFile.h"

#include "quorvan/filesystem/File.h"
#include "quorvan/filesystem/FilesystemError.h"

#include <cerrno>
#include <ios>
#include <istream>

namespace quorvan::filesystem {

namespace {

// False on a read error. A file stream reports one by throwing.
bool read_all(std::streambuf& buffer, std::string& content) {
  char chunk[8192];
  try {
    for (;;) {
      const std::streamsize count = buffer.sgetn(chunk, sizeof chunk);
      if (count <= 0)
        return true;
      content.append(chunk, static_cast<std::size_t>(count));
    }
  } catch (const std::ios_base::failure&) {
    return false;
  }
}

} // namespace

std::string read_file(const path& p) {
  const std::error_code ioError(EIO, std::generic_category());
  const File file = open_file_impl(p);
  std::string content;
  // A virtual path without its file system cannot be opened at all.
  std::error_code ec = ioError;
  if (detail::IFileImpl* impl = file.impl().get()) {
    std::iostream& stream = impl->open(p, std::ios_base::in, ec);
    // A folder opens like a file; only reading it fails.
    if (!ec && !read_all(*stream.rdbuf(), content))
      ec = ioError;
    if (impl->isOpen()) {
      std::error_code closeError;
      impl->close(closeError);
      if (!ec)
        ec = closeError;
    }
  }
  if (ec)
    throw filesystem_error("Failed opening/closing file", p, ec);
  return content;
}

} // namespace quorvan::filesystem
