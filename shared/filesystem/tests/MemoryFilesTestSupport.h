// A virtual file system whose files live in one string, for the tests of
// what opens and reads files, and a scope that registers it.
#pragma once

#include "quorvan/filesystem/VirtualFilesystem.h"

#include <memory>
#include <sstream>
#include <string>
#include <utility>

namespace memfiles {

namespace fs = quorvan::filesystem;
using fs::path;

// Opens with the text of \p store; closing stores "closed:" and what the
// stream then holds.
class MemoryFile : public fs::detail::IFileImpl {
public:
  explicit MemoryFile(std::string& store) : mStore(store) {}
  std::iostream& open(const path&, std::ios_base::openmode, std::error_code& ec) override {
    mStream.str(mStore);
    mOpen = true;
    ec.clear();
    return mStream;
  }
  bool isOpen() const override { return mOpen; }
  void close(std::error_code& ec) override {
    mStore = "closed:" + mStream.str();
    mOpen = false;
    ec.clear();
  }

private:
  std::string& mStore;
  std::stringstream mStream;
  bool mOpen = false;
};

// Every file is a MemoryFile over `store`; nothing else is used.
class FileSystemOfMemoryFiles : public fs::IFilesystem {
public:
  std::string store;
  std::unique_ptr<fs::detail::IFileImpl> create_file_impl() override {
    return std::make_unique<MemoryFile>(store);
  }
#define UNUSED_OP(result, name, ...)                                                               \
  result name(__VA_ARGS__) override {                                                              \
    return result();                                                                               \
  }
  UNUSED_OP(bool, copy_file, const path&, const path&, fs::copy_options, std::error_code&)
  UNUSED_OP(void, create_symlink, const path&, const path&, std::error_code&)
  UNUSED_OP(bool, create_directory, const path&, std::error_code&)
  UNUSED_OP(bool, create_directories, const path&, std::error_code&)
  UNUSED_OP(bool, equivalent, const path&, const path&, std::error_code&)
  UNUSED_OP(std::uint64_t, file_size, const path&, std::error_code&)
  UNUSED_OP(std::uint64_t, hard_link_count, const path&, std::error_code&)
  UNUSED_OP(void, last_write_time, const path&, fs::file_time, std::error_code&)
  UNUSED_OP(fs::file_time, last_write_time, const path&, std::error_code&)
  UNUSED_OP(void, permissions, const path&, std::uint32_t, std::error_code&)
  UNUSED_OP(path, read_symlink, const path&, std::error_code&)
  UNUSED_OP(bool, remove, const path&, std::error_code&)
  UNUSED_OP(std::uint64_t, remove_all, const path&, std::error_code&)
  UNUSED_OP(bool, move_to_trash, const path&, std::error_code&)
  UNUSED_OP(void, rename, const path&, const path&, std::error_code&)
  UNUSED_OP(fs::file_status, status, const path&, std::error_code&)
  UNUSED_OP(fs::file_status, symlink_status, const path&, std::error_code&)
#undef UNUSED_OP
};

// Registers a FileSystemOfMemoryFiles under \p root for one scope.
class ScopedMemoryFiles {
public:
  explicit ScopedMemoryFiles(path root) : mRoot(std::move(root)) {
    auto owned = std::make_unique<FileSystemOfMemoryFiles>();
    mFiles = owned.get();
    fs::vfs_registry()[mRoot] = std::move(owned);
  }
  ~ScopedMemoryFiles() { fs::vfs_registry().erase(mRoot); }
  ScopedMemoryFiles(const ScopedMemoryFiles&) = delete;
  ScopedMemoryFiles& operator=(const ScopedMemoryFiles&) = delete;

  FileSystemOfMemoryFiles& operator*() const { return *mFiles; }
  FileSystemOfMemoryFiles* operator->() const { return mFiles; }

private:
  path mRoot;
  FileSystemOfMemoryFiles* mFiles = nullptr;
};

} // namespace memfiles
