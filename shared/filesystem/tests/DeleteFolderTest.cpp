/*
 * Checks that delete_folder_quietly removes a whole tree, even one holding a folder without owner
 * write permission, and that a missing path or an empty path logs nothing.
 */
#include "quorvan/filesystem/DeleteFolder.h"

#include "RealFsTestSupport.h"

#include <gtest/gtest.h>

namespace fs = quorvan::filesystem;

namespace {

TEST(DeleteFolderTest, RemovesTheWholeTree) {
  realfs::TempTree tree;
  tree.folder("gone/sub/ü");
  tree.write("gone/sub/ü/f", "x");
  ::chmod(tree.at("gone/sub").c_str(), 0500);
  fs::delete_folder_quietly(fs::path(tree.at("gone")));
  EXPECT_EQ(realfs::mode_bits(tree.at("gone")), 0xFFFFu);
}

TEST(DeleteFolderTest, NothingToDeleteIsQuiet) {
  auto lines = realfs::collect_log_lines();
  realfs::TempTree tree;
  fs::delete_folder_quietly(fs::path(tree.at("missing")));
  fs::delete_folder_quietly(fs::path());
  EXPECT_TRUE(lines->take().empty());
}

} // namespace
