// A private temporary folder for tests that build fake /proc, /sys and /etc
// trees; removed with everything in it when the object dies.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace systemtest {

class TempTree {
public:
  TempTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "systest-XXXXXX").string();
    if (::mkdtemp(pattern.data()))
      mRoot = pattern;
  }
  ~TempTree() {
    std::error_code ignored;
    std::filesystem::remove_all(mRoot, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& Root() const { return mRoot; }
  std::string Path(const std::string& relative) const { return mRoot + "/" + relative; }

  // Writes the file, creating its folders.
  std::string Write(const std::string& relative, const std::string& text) const {
    std::string path = Path(relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  void Symlink(const std::string& relative, const std::string& target) const {
    std::string path = Path(relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::create_symlink(target, path);
  }

private:
  std::string mRoot;
};

} // namespace systemtest
