#include "quorvan/testing/TempFolder.h"

#include "quorvan/system/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace quorvan::testing {

namespace {

namespace fs = std::filesystem;

// A death test's child ends without destructors; its folders carry the id of
// the process that removes them at its exit.
std::string ChildMark(pid_t parent) {
  return "-of" + std::to_string(parent) + "-";
}

const pid_t gStartedAs = ::getpid();

// The process whose leftovers these are: the parent of a death test's child
// (its own process started again) or of a forked copy of this process.
pid_t Owner() {
  if (::getpid() != gStartedAs)
    return gStartedAs;
  if (!GTEST_FLAG_GET(internal_run_death_test).empty())
    return ::getppid();
  return 0;
}

struct LeftoversAtExit {
  ~LeftoversAtExit() { RemoveDeathTestLeftovers(); }
} gLeftoversAtExit;

} // namespace

TempFolder::TempFolder(std::string_view prefix, const std::string& base) {
  std::string name(prefix);
  if (const pid_t owner = Owner())
    name += ChildMark(owner) + "child";
  mRoot = quorvan::system::MakeTemporaryFolder(
      base.empty() ? fs::temp_directory_path().string() : base, name);
}

TempFolder::~TempFolder() {
  quorvan::system::RemoveFolderTree(mRoot);
}

std::string TempFolder::At(std::string_view relative) const {
  std::string path = mRoot;
  path.append("/").append(relative);
  return path;
}

std::string TempFolder::Write(std::string_view relative, std::string_view bytes) const {
  const std::string file = At(relative);
  fs::create_directories(fs::path(file).parent_path());
  std::ofstream(file, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return file;
}

std::string TempFolder::MakeFolder(std::string_view relative) const {
  const std::string folder = At(relative);
  fs::create_directories(folder);
  return folder;
}

std::string TempFolder::Read(std::string_view relative) const {
  std::ifstream in(At(relative), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void RemoveDeathTestLeftovers() noexcept {
  try {
    const std::string mark = ChildMark(::getpid());
    std::vector<std::string> leftovers;
    std::error_code ignored;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(fs::temp_directory_path(ignored), ignored)) {
      const std::string name = entry.path().filename().string();
      if (name.find(mark) != std::string::npos)
        leftovers.push_back(entry.path().string());
    }
    for (const std::string& folder : leftovers)
      quorvan::system::RemoveFolderTree(folder);
  } catch (...) {
    // Clean-up only: a folder left behind fails no test.
  }
}

} // namespace quorvan::testing
