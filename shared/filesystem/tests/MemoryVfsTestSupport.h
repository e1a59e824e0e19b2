// A memory file system registered under "//<mem>" for one test, and quick
// ways to grow and read its tree without the operations under test.
#pragma once

#include "quorvan/filesystem/MemoryVfs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace memvfs {

namespace fs = quorvan::filesystem;
using fs::path;

inline const path kRoot("//<mem>");

inline std::error_code code(std::errc e) {
  return std::make_error_code(e);
}

inline fs::file_time at_seconds(std::int64_t seconds) {
  return fs::file_time(fs::file_time_duration(seconds * fs::kFileTimeTicksPerSecond));
}

class MemoryVfsFixture : public ::testing::Test {
protected:
  MemoryVfsFixture() { reset(); }
  ~MemoryVfsFixture() override { fs::vfs_registry().erase(kRoot); }

  // A new, registered file system in place of the old one.
  void reset(fs::MemoryTree start = fs::MemoryTree::with_root_folder) {
    auto owned = std::make_unique<fs::MemoryFilesystem>(start);
    mem = owned.get();
    fs::vfs_registry()[kRoot] = std::move(owned);
  }

  // The node at the inner path \p p, or null.
  std::shared_ptr<fs::FSNode> node(const path& p) const {
    std::error_code ec;
    return fs::detail::resolve(mem->root(), p, ec, false);
  }

  std::shared_ptr<fs::FSNode> folder(const path& p) {
    std::error_code ec;
    auto made = fs::detail::resolve(mem->root(), p, ec, true);
    EXPECT_FALSE(ec) << p.string();
    return made;
  }

  // A file at \p p holding \p data, written \p seconds after 1970.
  std::shared_ptr<fs::FSNode> file(const path& p, const std::string& data = "",
                                   std::int64_t seconds = 0) {
    auto made = fs::detail::createFileChild(folder(fs::parent_of(p)), fs::leaf_name(p).string());
    made->mData = data;
    made->mSize = data.size();
    made->mLastWriteTime = at_seconds(seconds);
    return made;
  }

  // Every node below the top as "path" for folders and "path=data" for
  // files, sorted.
  std::vector<std::string> tree() const {
    std::vector<std::string> lines;
    add_lines(*mem->root(), "", lines);
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  fs::MemoryFilesystem* mem = nullptr;

private:
  static void add_lines(const fs::FSNode& folder, const std::string& prefix,
                        std::vector<std::string>& lines) {
    for (const auto& [name, child] : folder.mChildren) {
      const std::string p = prefix.empty() || prefix == "/" ? prefix + name : prefix + "/" + name;
      if (child->mType == fs::file_type::directory) {
        lines.push_back(p);
        add_lines(*child, p, lines);
      } else {
        lines.push_back(p + "=" + child->mData);
      }
    }
  }
};

} // namespace memvfs
