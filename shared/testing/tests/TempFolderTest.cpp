/*
 * Tests TempFolder's path, write and read helpers below its root, and the removal by the parent
 * process of a folder that a death test's child leaves behind.
 */
#include "quorvan/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using quorvan::testing::TempFolder;

// Full paths of the temporary-folder entries whose names begin with start; rfind(start, 0) matches
// only at position 0.
std::vector<std::string> TempEntriesStartingWith(const std::string& start) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(fs::temp_directory_path()))
    if (entry.path().filename().string().rfind(start, 0) == 0)
      found.push_back(entry.path().string());
  return found;
}

TEST(TempFolderTest, HelpersWorkBelowTheRoot) {
  TempFolder folder("tempfolder-test");
  EXPECT_EQ(fs::path(folder.Root()).filename().string().rfind("tempfolder-test-", 0), 0u);
  EXPECT_EQ(folder.At("a/b"), folder.Root() + "/a/b");
  EXPECT_EQ(folder.Write("a/b/c.txt", std::string("x\0y", 3)), folder.At("a/b/c.txt"));
  EXPECT_EQ(folder.Read("a/b/c.txt"), std::string("x\0y", 3));
  EXPECT_TRUE(fs::is_directory(folder.MakeFolder("d/e")));
  EXPECT_EQ(folder.Read("missing"), "");
}

class TempFolderDeathTest : public ::testing::Test {
protected:
  // The threadsafe style starts the test binary again as the child, so Owner() there sees the
  // death-test flag and answers getppid(), this process.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The child of a death test ends without destructors; its folder stays until
// this process removes it.
TEST_F(TempFolderDeathTest, LeftoversOfChildrenAreRemoved) {
  // The child's folder gets "-of<parent pid>-child", so pid 4711 gives the prefix
  // "tempfolder-probe-of4711-".
  const std::string probe = "tempfolder-probe-of" + std::to_string(::getpid()) + "-";
  // std::_Exit skips the destructor, so the folder outlives the child.
  EXPECT_EXIT(
      {
        TempFolder folder("tempfolder-probe");
        folder.Write("inside/file", "x");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(TempEntriesStartingWith(probe).size(), 1u);
  quorvan::testing::RemoveDeathTestLeftovers();
  EXPECT_TRUE(TempEntriesStartingWith(probe).empty());
}

} // namespace
