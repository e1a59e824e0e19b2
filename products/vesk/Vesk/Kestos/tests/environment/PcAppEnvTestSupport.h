// A home of the tests' own: HOME and the XDG variables point into a fresh
// temporary folder while a ScopedXdgHome lives, so that the environment's
// folders are created there and nowhere else.
#pragma once

#include "quorvan/testing/LogTestSupport.h"

#include "quorvan/filesystem/Path.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace envtest {

class ScopedXdgHome {
public:
  ScopedXdgHome()
      : mHome("HOME", mDir.file("home").c_str()),
        mConfig("XDG_CONFIG_HOME", mDir.file("config").c_str()),
        mData("XDG_DATA_HOME", mDir.file("data").c_str()),
        mConfigDirs("XDG_CONFIG_DIRS", (mDir.file("etc-xdg") + ":/etc/xdg").c_str()),
        mTmp("TMPDIR", mDir.file("tmp").c_str()) {
    std::filesystem::create_directory(mDir.file("home"));
  }

  // The folder of the test's own below the temporary root.
  std::string File(const std::string& name) const { return mDir.file(name); }
  quorvan::filesystem::path Path(const std::string& name) const {
    return quorvan::filesystem::path(mDir.file(name));
  }

  // Makes name a regular file in place of whatever was there, so that
  // nothing can be created below it.
  void Block(const std::string& name) const {
    std::filesystem::remove_all(File(name));
    std::filesystem::create_directories(std::filesystem::path(File(name)).parent_path());
    std::ofstream(File(name)) << "not a folder";
  }

  static bool IsFolder(const quorvan::filesystem::path& p) {
    return !p.empty() && std::filesystem::is_directory(p.string());
  }

private:
  logtest::TempDir mDir;
  logtest::ScopedVariable mHome;
  logtest::ScopedVariable mConfig;
  logtest::ScopedVariable mData;
  logtest::ScopedVariable mConfigDirs;
  logtest::ScopedVariable mTmp;
};

} // namespace envtest
