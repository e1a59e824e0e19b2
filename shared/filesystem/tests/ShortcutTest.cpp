/*
 * Tests resolve_shortcut on symbolic links. Absolute targets come back as written and relative
 * ones are joined to the link's folder. Other items give an empty path with a system error code.
 */
#include "quorvan/filesystem/Shortcut.h"

#include "RealFsTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace fs = quorvan::filesystem;

namespace {

TEST(ShortcutTest, LinksResolveToTheirTargets) {
  realfs::TempTree tree;
  tree.folder("dir");
  ASSERT_EQ(::symlink("/abs/target", tree.at("abs").c_str()), 0);
  ASSERT_EQ(::symlink("../Zïel", tree.at("dir/rel").c_str()), 0);
  // ec starts out holding an error, to show that success clears it.
  std::error_code ec = std::make_error_code(std::errc::io_error);
  EXPECT_EQ(fs::resolve_shortcut(fs::path(tree.at("abs")), ec), fs::path("/abs/target"));
  EXPECT_FALSE(ec);
  // A relative target is placed in the link's folder.
  EXPECT_EQ(fs::resolve_shortcut(fs::path(tree.root() + "\\dir\\rel"), ec),
            fs::path(tree.root() + "/dir/../Zïel"));
  EXPECT_FALSE(ec);
}

TEST(ShortcutTest, OtherItemsAreNoShortcuts) {
  realfs::TempTree tree;
  tree.write("file.lnk", "not a link");
  std::error_code ec;
  EXPECT_EQ(fs::resolve_shortcut(fs::path(tree.at("file.lnk")), ec), fs::path());
  // A plain file gives EINVAL and a missing one gives ENOENT, both in the system category.
  EXPECT_EQ(ec, std::error_code(EINVAL, std::system_category()));
  EXPECT_EQ(fs::resolve_shortcut(fs::path(tree.at("none")), ec), fs::path());
  EXPECT_EQ(ec, std::error_code(ENOENT, std::system_category()));
}

} // namespace
