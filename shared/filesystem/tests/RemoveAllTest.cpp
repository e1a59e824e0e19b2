/*
 * Tests remove_all and its helper make_tree_writable on real temporary trees. It covers the count
 * of removed items, read-only folders being made writable so their contents can go, targets of
 * symbolic links left untouched, and names with backslashes or invalid UTF-8.
 */
#include "RemoveAll.h"

#include "FsopsTestSupport.h"
#include "quorvan/filesystem/Operations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>

namespace fs = quorvan::filesystem;
using fs::path;
using namespace fsops;

namespace {

class RemoveAllTest : public ::testing::Test {
protected:
  // symlink_status does not follow links, so a link counts as existing even after its target is
  // gone.
  bool exists(const std::string& relative) const {
    return std::filesystem::symlink_status(tree.at(relative)).type() !=
           std::filesystem::file_type::not_found;
  }

  TempTree tree;
};

TEST_F(RemoveAllTest, CountsWhatItRemoves) {
  tree.write("t/a", "");
  tree.write("t/b", "");
  tree.write("t/sub/c", "");
  std::error_code ec;
  // t, a, b, sub and c make five. A second call on the now-missing path returns 0 with no error.
  EXPECT_EQ(fs::remove_all(path(tree.at("t")), ec), 5u);
  EXPECT_FALSE(ec);
  EXPECT_FALSE(exists("t"));
  EXPECT_EQ(fs::remove_all(path(tree.at("t")), ec), 0u);
  EXPECT_FALSE(ec);
  tree.write("file", "");
  EXPECT_EQ(fs::remove_all(path(tree.at("file")), ec), 1u);
}

TEST_F(RemoveAllTest, ReadOnlyFoldersAreMadeWritableFirst) {
  tree.write("t/ro/deeper/f", "");
  set_mode(tree.at("t/ro/deeper"), 0555);
  set_mode(tree.at("t/ro"), 0555);
  set_mode(tree.at("t"), 0500);
  std::error_code ec;
  fs::detail::make_tree_writable(path(tree.at("t")), ec);
  EXPECT_FALSE(ec);
  // The owner write bit is added and the other bits kept: 0500 becomes 0700 and 0555 becomes 0755.
  EXPECT_EQ(mode_bits(tree.at("t")), 0700u);
  EXPECT_EQ(mode_bits(tree.at("t/ro")), 0755u);
  EXPECT_EQ(mode_bits(tree.at("t/ro/deeper")), 0755u);

  set_mode(tree.at("t/ro/deeper"), 0555);
  set_mode(tree.at("t/ro"), 0555);
  // The folders are made read-only again to show remove_all fixes modes by itself. t, ro, deeper
  // and f make four.
  EXPECT_EQ(fs::remove_all(path(tree.at("t")), ec), 4u);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_FALSE(exists("t"));
}

TEST_F(RemoveAllTest, NoModeChangesThroughSymbolicLinks) {
  tree.write("outside/keep", "");
  set_mode(tree.at("outside"), 0555);
  tree.folder("t");
  symlink_to(tree.at("outside"), tree.at("t/link"));
  symlink_to(tree.at("outside"), tree.at("top-link"));

  std::error_code ec;
  // Called on a link, make_tree_writable leaves the folder it points to unchanged.
  fs::detail::make_tree_writable(path(tree.at("top-link")), ec);
  EXPECT_EQ(mode_bits(tree.at("outside")), 0555u);

  // t and its link make two. The link is removed rather than followed, so outside/keep stays.
  EXPECT_EQ(fs::remove_all(path(tree.at("t")), ec), 2u);
  EXPECT_FALSE(ec);
  EXPECT_EQ(fs::remove_all(path(tree.at("top-link")), ec), 1u);
  EXPECT_FALSE(ec);
  EXPECT_FALSE(exists("t"));
  EXPECT_FALSE(exists("top-link"));
  EXPECT_EQ(mode_bits(tree.at("outside")), 0555u);
  EXPECT_TRUE(exists("outside/keep"));
}

TEST_F(RemoveAllTest, NamesThePathCannotHoldAreRemovedToo) {
  tree.write("t/back\\slash/f", "");
  tree.write("t/bad-\xFF/g", "");
  set_mode(tree.at("t/back\\slash"), 0555);
  std::error_code ec;
  // t, both odd folders and their files make five. The read-only folder with a backslash in its
  // name is still emptied.
  EXPECT_EQ(fs::remove_all(path(tree.at("t")), ec), 5u);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_FALSE(exists("t"));
}

} // namespace
