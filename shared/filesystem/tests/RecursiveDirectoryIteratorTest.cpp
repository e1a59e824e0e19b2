/*
 * Tests recursive_directory_iterator on real temporary trees. It covers walk order, an empty or
 * missing start folder, when symbolic links are entered, skipping one folder, going on past a
 * folder that fails to open, permissions, odd names and iterator equality. The walk helper drives
 * the error_code form of increment and records each entry relative to the tree root.
 */
#include "quorvan/filesystem/RecursiveDirectoryIterator.h"

#include "FsopsTestSupport.h"
#include "quorvan/filesystem/Operations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = quorvan::filesystem;
using fs::path;
namespace options = fs::directory_options;
using namespace fsops;

namespace {

class RecursiveIteratorTest : public ::testing::Test {
protected:
  // Every entry of the walk, relative to the tree.
  std::vector<std::string> walk(std::uint32_t opts) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::recursive_directory_iterator it(path(tree.root()), opts, ec);
    // The loop stops at the first error, which the check below turns into a test failure. at_end
    // is tested on each step because any increment may end the walk.
    for (; !ec && !it.at_end(); it.increment(ec))
      names.push_back(relative(*it));
    EXPECT_FALSE(ec) << ec.message();
    return names;
  }
  std::string relative(const fs::directory_entry& e) const {
    // Strips the root and the one separator after it, so <root>/sub/c.txt becomes sub/c.txt.
    return e.path().string().substr(tree.root().size() + 1);
  }

  TempTree tree;
};

TEST_F(RecursiveIteratorTest, FilesFirstThenEachFolderWithItsContents) {
  tree.write("b.txt", "");
  tree.write("sub/c.txt", "");
  tree.write("sub/inner/d.txt", "");
  tree.write("a.txt", "");
  const std::vector<std::string> names = walk(options::none);
  ASSERT_EQ(names.size(), 6u);
  // A folder's files come before its subfolders, in no fixed order, so the two files are compared
  // as a set. Each folder is then followed at once by its own contents.
  EXPECT_EQ((std::set<std::string>{names[0], names[1]}), (std::set<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(std::vector<std::string>(names.begin() + 2, names.end()),
            (std::vector<std::string>{"sub", "sub/c.txt", "sub/inner", "sub/inner/d.txt"}));
}

TEST_F(RecursiveIteratorTest, EmptyOrMissingFolderIsTheEnd) {
  tree.folder("empty");
  std::error_code ec;
  // An empty folder gives the end iterator with no error. A missing folder also ends the walk, but
  // sets ec.
  EXPECT_EQ(fs::recursive_directory_iterator(path(tree.at("empty")), ec),
            fs::recursive_directory_iterator());
  EXPECT_FALSE(ec);
  EXPECT_TRUE(fs::recursive_directory_iterator(path(tree.at("missing")), ec).at_end());
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

TEST_F(RecursiveIteratorTest, LinksToFoldersAreEnteredOnlyWhenFollowed) {
  tree.write("real/f", "");
  symlink_to("real", tree.at("link"));
  const std::vector<std::string> notFollowed = walk(options::none);
  EXPECT_EQ(std::set<std::string>(notFollowed.begin(), notFollowed.end()),
            (std::set<std::string>{"link", "real", "real/f"}));
  const std::vector<std::string> shortcutsOnly = walk(options::follow_shortcuts);
  // follow_shortcuts alone does not enter a symbolic link to a folder, so there are still three
  // entries.
  EXPECT_EQ(shortcutsOnly.size(), 3u);

  // With follow_directory_symlink the link is listed and then entered, so f appears under both
  // link/ and real/.
  const std::vector<std::string> followed = walk(options::follow_directory_symlink);
  EXPECT_EQ(std::set<std::string>(followed.begin(), followed.end()),
            (std::set<std::string>{"link", "link/f", "real", "real/f"}));
}

TEST_F(RecursiveIteratorTest, DisabledRecursionSkipsOneFolder) {
  tree.write("sub/f", "");
  std::error_code ec;
  fs::recursive_directory_iterator it(path(tree.root()), ec);
  ASSERT_EQ(relative(*it), "sub");
  // This applies only to the current entry. The next increment skips sub's contents, and since sub
  // was the only entry, the walk ends.
  it.disable_recursion_pending();
  it.increment(ec);
  EXPECT_FALSE(ec);
  EXPECT_TRUE(it.at_end());
}

TEST_F(RecursiveIteratorTest, FolderThatFailsToOpenIsReportedThenPassedOver) {
  tree.write("x/f", "");
  tree.write("y/f", "");
  std::error_code ec;
  fs::recursive_directory_iterator it(path(tree.root()), ec);
  // The entry is copied before its folder is deleted, so relative(first) still works after the
  // failed increment.
  const fs::directory_entry first = *it;
  const std::string gone = relative(first);
  const std::string other = gone == "x" ? "y" : "x";
  // Entry order is unspecified, so whichever folder came first is removed, to make entering it
  // fail.
  std::filesystem::remove_all(tree.at(gone));

  // Entering the removed folder reports ENOENT once. The next increment moves on to the other
  // folder with no error.
  it.increment(ec);
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  EXPECT_EQ(relative(first), gone);
  it.increment(ec);
  EXPECT_FALSE(ec);
  EXPECT_EQ(relative(*it), other);
  it.increment(ec);
  EXPECT_EQ(relative(*it), other + "/f");
  it.increment(ec);
  EXPECT_TRUE(it.at_end());
}

TEST_F(RecursiveIteratorTest, PermissionDeniedIsSkippedOnRequest) {
  // root bypasses permission bits, so mode 0 would not block reading the folder.
  if (running_as_root())
    GTEST_SKIP() << "permissions are not enforced for root";
  tree.write("closed/f", "");
  tree.write("open/f", "");
  set_mode(tree.at("closed"), 0);
  // The closed folder is still listed, but its contents are skipped without an error.
  const std::vector<std::string> names = walk(options::skip_permission_denied);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
            (std::set<std::string>{"closed", "open", "open/f"}));
}

TEST_F(RecursiveIteratorTest, FolderNamesThePathCannotHoldAreStillWalked) {
  // A backslash in a name and a byte that is not valid UTF-8 must not stop the walk. status and
  // file_size still reach the right items, as the sizes 2 and 3 show.
  tree.write("a\\b/f", "12");
  tree.write("\xFE/g", "345");
  std::error_code ec;
  std::set<std::uint64_t> sizes;
  int folders = 0;
  fs::recursive_directory_iterator it(path(tree.root()), ec);
  for (; !ec && !it.at_end(); it.increment(ec)) {
    if (fs::is_directory(it->status()))
      ++folders;
    else
      sizes.insert(it->file_size());
  }
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(folders, 2);
  EXPECT_EQ(sizes, (std::set<std::uint64_t>{2, 3}));
}

TEST_F(RecursiveIteratorTest, IteratorsCompareByPosition) {
  tree.write("a", "");
  tree.write("b", "");
  std::error_code ec;
  fs::recursive_directory_iterator one(path(tree.root()), ec);
  fs::recursive_directory_iterator two(path(tree.root()), ec);
  // Two iterators opened on the same folder are equal until one moves; after two increments over
  // the two files, it equals end.
  EXPECT_EQ(one, two);
  two.increment(ec);
  EXPECT_NE(one, two);
  two.increment(ec);
  EXPECT_EQ(two, fs::recursive_directory_iterator());
  EXPECT_NE(one, fs::recursive_directory_iterator());
}

} // namespace
