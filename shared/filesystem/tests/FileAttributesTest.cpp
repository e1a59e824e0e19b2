/*
 * Checks has_attribute and clear_readonly_attribute on real files. hidden means the leaf name
 * starts with a dot; "." and ".." do not count, and a trailing slash does not hide the dot.
 * readonly follows the owner write bit. A mask holding several bits is true when any one of them
 * is set. A missing item fails with ENOENT.
 */
#include "quorvan/filesystem/FileAttributes.h"

#include "RealFsTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace fs = quorvan::filesystem;
namespace attr = fs::file_attribute;

namespace {

// ec starts as io_error, so the EXPECT_FALSE proves that a successful call clears it.
bool has(const std::string& item, std::uint32_t mask) {
  std::error_code ec = std::make_error_code(std::errc::io_error);
  const bool result = fs::has_attribute(fs::path(item), mask, ec);
  EXPECT_FALSE(ec) << item;
  return result;
}

TEST(FileAttributesTest, HiddenMeansADotName) {
  realfs::TempTree tree;
  tree.folder(".git");
  tree.folder("dir");
  tree.write(".hidden", "");
  tree.write("plain.txt", "");
  // The dot in "ä." ends the name rather than starting it, so the file is not hidden.
  tree.write("ä.", "");
  EXPECT_TRUE(has(tree.at(".hidden"), attr::hidden));
  EXPECT_TRUE(has(tree.at(".git"), attr::hidden));
  EXPECT_TRUE(has(tree.at(".git/"), attr::hidden));
  EXPECT_FALSE(has(tree.at("plain.txt"), attr::hidden));
  EXPECT_FALSE(has(tree.at("ä."), attr::hidden));
  EXPECT_FALSE(has(tree.at("dir/.."), attr::hidden));
  EXPECT_FALSE(has(tree.at("dir/."), attr::hidden));
}

TEST(FileAttributesTest, DirectoryAndReadOnly) {
  realfs::TempTree tree;
  const std::string file = tree.write("f", "");
  const std::string dir = tree.folder("d");
  EXPECT_TRUE(has(dir, attr::directory));
  EXPECT_FALSE(has(file, attr::directory));
  EXPECT_FALSE(has(file, attr::readonly));
  ::chmod(file.c_str(), 0444);
  EXPECT_TRUE(has(file, attr::readonly));
  // readonly | hidden is true through readonly alone, while hidden on its own stays false.
  EXPECT_TRUE(has(file, attr::readonly | attr::hidden));
  EXPECT_FALSE(has(file, attr::hidden));
}

TEST(FileAttributesTest, ClearingReadOnlyAddsOwnerWrite) {
  realfs::TempTree tree;
  const std::string file = tree.write("f", "");
  ::chmod(file.c_str(), 0444);
  std::error_code ec;
  EXPECT_TRUE(fs::clear_readonly_attribute(fs::path(file), ec));
  EXPECT_FALSE(ec);
  // Clearing readonly adds only owner write to 0444, giving 0644.
  EXPECT_EQ(realfs::mode_bits(file), 0644u);
  EXPECT_FALSE(has(file, attr::readonly));
}

TEST(FileAttributesTest, MissingItemIsAnError) {
  realfs::TempTree tree;
  std::error_code ec;
  const std::error_code enoent(ENOENT, std::system_category());
  EXPECT_FALSE(fs::has_attribute(fs::path(tree.at("none")), attr::hidden, ec));
  EXPECT_EQ(ec, enoent);
  EXPECT_FALSE(fs::clear_readonly_attribute(fs::path(tree.at("none")), ec));
  EXPECT_EQ(ec, enoent);
}

} // namespace
