// Helpers of the file-device tests: a scratch folder with plain-file
// helpers that bypass the devices, and the text id of a device error.
#pragma once

#include "Kestos/errors/TException.h"

#include "quorvan/filesystem/Path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fdevtest {

class ScratchFolder {
public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "fdev-XXXXXX").string();
    mFolder = ::mkdtemp(pattern.data());
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(mFolder, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::string Disk(const std::string& name) const { return (mFolder / name).string(); }
  quorvan::filesystem::path Path(const std::string& name) const {
    return quorvan::filesystem::path(Disk(name));
  }

  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream(Disk(name), std::ios::binary) << bytes;
  }
  std::string Get(const std::string& name) const {
    std::ifstream in(Disk(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  bool Has(const std::string& name) const { return std::filesystem::exists(Disk(name)); }

  // The sorted names in the folder.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(mFolder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

private:
  std::filesystem::path mFolder;
};

// The text id of the TException that \p action raises, or "" for none.
template <class F> std::string RaisedTextId(F&& action) {
  try {
    action();
  } catch (const TException& error) {
    return error.GetTextId().ToUtf8String();
  }
  return "";
}

} // namespace fdevtest
