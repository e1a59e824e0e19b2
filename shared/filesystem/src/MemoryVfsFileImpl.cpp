//===- MemoryVfsFileImpl.cpp - A file of the memory file system -----------===//

#include "quorvan/filesystem/MemoryVfsFileImpl.h"

#include "quorvan/Assert.h"

#include <chrono>
#include <string>
#include <utility>

namespace quorvan::filesystem {

namespace {

std::error_code error(std::errc e) {
  return std::make_error_code(e);
}

bool has(std::ios_base::openmode mode, std::ios_base::openmode bit) {
  return (mode & bit) != 0;
}

// A new empty file at the missing path \p inner, or null with \p ec set.
std::shared_ptr<FSNode> create_file(const std::shared_ptr<FSNode>& top, const path& inner,
                                    std::error_code& ec) {
  std::string name;
  for (const path& element : leaf_name(inner))
    name = element.string();
  const std::shared_ptr<FSNode> folder = detail::resolve(top, parent_of(inner), ec, false);
  // A missing path that ends in a dot name went ".." past the top.
  if (!folder || name.empty() || name == kDot || name == kDotDot) {
    ec = error(std::errc::no_such_file_or_directory);
    return nullptr;
  }
  // A name that stands already was passed with a trailing "." ("f/.").
  if (folder->mType != file_type::directory || folder->mChildren.count(name) != 0) {
    ec = error(std::errc::not_a_directory);
    return nullptr;
  }
  return detail::createFileChild(folder, name);
}

} // namespace

MemoryVfsFileImpl::~MemoryVfsFileImpl() {
  if (isOpen()) {
    std::error_code ignored;
    close(ignored);
  }
}

std::iostream& MemoryVfsFileImpl::open(const path& p, std::ios_base::openmode mode,
                                       std::error_code& ec) {
  QUORVAN_ASSERT(!isOpen());
  const bool in = has(mode, std::ios_base::in);
  const bool out = has(mode, std::ios_base::out);
  const bool app = has(mode, std::ios_base::app);
  const bool trunc = has(mode, std::ios_base::trunc);
  if ((app && trunc) || (in && trunc && !out && !app)) {
    ec = error(std::errc::io_error);
    return mStream;
  }
  const std::shared_ptr<FSNode> top = mFilesystem->root();
  const path inner = vfs_path(p);
  std::shared_ptr<FSNode> node = detail::resolve(top, inner, ec, false);
  std::string contents;
  if (node) {
    if (node->mType != file_type::regular) {
      ec = error(std::errc::is_a_directory);
      return mStream;
    }
    if (!(out && !app && (!in || trunc)))
      contents = node->mData;
  } else if ((out && !in) || app) {
    node = create_file(top, inner, ec);
    if (!node)
      return mStream;
  } else {
    ec = error(std::errc::no_such_file_or_directory);
    return mStream;
  }
  ec.clear();
  // Appending writes, as it does for a file stream.
  mStream = std::stringstream(std::move(contents), app ? mode | std::ios_base::out : mode);
  mNode = std::move(node);
  mOpenMode = in && (out || app) ? kReadWrite : in ? kRead : kWrite;
  return mStream;
}

void MemoryVfsFileImpl::close(std::error_code& ec) {
  if (!isOpen()) {
    ec = error(std::errc::bad_file_descriptor);
    return;
  }
  if (mOpenMode != kRead) {
    QUORVAN_ASSERT(mNode);
    mNode->mData = mStream.str();
    mNode->mSize = mNode->mData.size();
    mNode->mLastWriteTime =
        std::chrono::time_point_cast<file_time_duration>(std::chrono::system_clock::now());
  }
  ec.clear();
  mStream = std::stringstream();
  mNode.reset();
  mOpenMode = kClosed;
}

} // namespace quorvan::filesystem
