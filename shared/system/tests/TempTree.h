// A private temporary folder for tests that build fake /proc, /sys and /etc
// trees; removed with everything in it when the object dies.
#pragma once

#include "quorvan/testing/TempFolder.h"

#include <filesystem>
#include <string>

namespace systemtest {

class TempTree {
public:
  const std::string& Root() const { return mFolder.Root(); }
  std::string Path(const std::string& relative) const { return mFolder.At(relative); }

  // Writes the file, creating its folders.
  std::string Write(const std::string& relative, const std::string& text) const {
    return mFolder.Write(relative, text);
  }

  void Symlink(const std::string& relative, const std::string& target) const {
    std::string path = Path(relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::create_symlink(target, path);
  }

private:
  quorvan::testing::TempFolder mFolder{"systest"};
};

} // namespace systemtest
