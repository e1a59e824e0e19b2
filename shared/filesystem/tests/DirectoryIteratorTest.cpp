/*
 * Checks directory_iterator and directory_entry against real temporary trees. Iteration lists each
 * direct entry of a folder once, dot names included, and never descends into subfolders. A missing
 * folder or a regular file sets the error code and gives an iterator already equal to the default
 * end iterator. Entries answer status queries from the disk even when their decoded path cannot
 * name the file. A default entry answers with neutral values, and the throwing query forms report
 * the entry's path.
 */
#include "quorvan/filesystem/DirectoryIterator.h"

#include "FsopsTestSupport.h"
#include "quorvan/filesystem/FilesystemError.h"
#include "quorvan/filesystem/Operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

namespace fs = quorvan::filesystem;
using fs::file_type;
using fs::path;
using namespace fsops;

namespace {

// Gathers the UTF-16 leaf names of the direct entries of folder, failing the test if the open or
// any increment sets the error code.
std::set<std::u16string> leaf_names(const path& folder) {
  std::set<std::u16string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // Testing ec first ends the loop on a failed open or increment, before the iterator is
  // dereferenced.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec))
    names.insert(fs::leaf_name(it->path()).native());
  EXPECT_FALSE(ec);
  return names;
}

TEST(DirectoryIteratorTest, YieldsEveryEntryOnce) {
  TempTree tree;
  tree.write("a", "");
  tree.write(".hidden", "");
  tree.folder("sub");
  tree.write("sub/deep", "");
  // sub/deep is absent because only the top level is listed.
  EXPECT_EQ(leaf_names(path(tree.root())), (std::set<std::u16string>{u"a", u".hidden", u"sub"}));
}

TEST(DirectoryIteratorTest, EmptyOrMissingFolderIsAtItsEnd) {
  TempTree tree;
  tree.folder("empty");
  tree.write("file", "");
  std::error_code ec;
  // An empty folder opens without error and is at its end straight away.
  EXPECT_EQ(fs::directory_iterator(path(tree.at("empty")), ec), fs::directory_iterator());
  EXPECT_FALSE(ec);
  // Both the missing name and the regular file fail to open, yet the iterator still compares equal
  // to the end iterator.
  for (const char* bad : {"missing", "file"}) {
    const fs::directory_iterator it(path(tree.at(bad)), ec);
    EXPECT_TRUE(ec) << bad;
    EXPECT_TRUE(it.at_end());
    EXPECT_EQ(it, fs::directory_iterator());
  }
}

TEST(DirectoryIteratorTest, CopiesShareTheFolderAndCompareEqual) {
  TempTree tree;
  tree.write("a", "");
  tree.write("b", "");
  std::error_code ec;
  fs::directory_iterator it(path(tree.root()), ec);
  fs::directory_iterator copy = it;
  EXPECT_EQ(copy, it);
  EXPECT_NE(it, fs::directory_iterator());
  const path first = copy->path();
  // Two increments over the two files a and b reach the end.
  it.increment(ec);
  EXPECT_EQ(copy->path(), first); // the copy keeps its own entry
  it.increment(ec);
  EXPECT_TRUE(it.at_end());
  EXPECT_EQ(it, fs::directory_iterator());
}

TEST(DirectoryIteratorTest, EntryAnswersItsQueries) {
  TempTree tree;
  tree.write("file", "12345");
  symlink_to("file", tree.at("link"));
  tree.write(".dot", "");
  std::error_code ec;
  // Both file and link report the target's data, since status, file_size, hard_link_count and
  // last_write_time follow the symlink. Only symlink_status tells them apart.
  for (fs::directory_iterator it(path(tree.root()), ec); !it.at_end(); it.increment(ec)) {
    const fs::directory_entry& e = *it;
    const std::u16string name = fs::leaf_name(e.path()).native();
    EXPECT_EQ(e.is_hidden(), name == u".dot");
    // .dot is empty and only its hidden flag is checked.
    if (name == u".dot")
      continue;
    EXPECT_EQ(e.status().type, file_type::regular);
    EXPECT_EQ(e.symlink_status().type, name == u"link" ? file_type::symlink : file_type::regular);
    // 5 is the length of "12345", the target's content.
    EXPECT_EQ(e.file_size(), 5u);
    EXPECT_EQ(e.hard_link_count(), 1u);
    EXPECT_EQ(e.last_write_time(), fs::last_write_time(path(tree.at("file"))));
  }
  EXPECT_FALSE(ec);
}

TEST(DirectoryIteratorTest, NamesAreDecodedAsUtf8) {
  TempTree tree;
  tree.write("\xC3\xA9t\xC3\xA9", "");
  // The byte 0xFF is not valid UTF-8 and decodes to U+FFFD.
  tree.write("bad-\xFF", "");
  EXPECT_EQ(leaf_names(path(tree.root())),
            (std::set<std::u16string>{u"\u00E9t\u00E9", u"bad-\uFFFD"}));
}

// A backslash in a name and an invalid byte both change the name when it is decoded into a path.
// The entry must still reach the file on disk. The sizes 3 and 4 come from the contents "123" and
// "1234".
TEST(DirectoryIteratorTest, EntriesReachNamesThePathCannotHold) {
  TempTree tree;
  tree.write("back\\slash", "123");
  tree.write("bad-\xFF", "1234");
  std::error_code ec;
  std::set<std::uint64_t> sizes;
  for (fs::directory_iterator it(path(tree.root()), ec); !it.at_end(); it.increment(ec)) {
    // The path no longer names the file; the entry still does.
    EXPECT_FALSE(fs::exists(it->path()));
    EXPECT_EQ(it->status().type, file_type::regular);
    sizes.insert(it->file_size());
  }
  EXPECT_FALSE(ec);
  EXPECT_EQ(sizes, (std::set<std::uint64_t>{3, 4}));
}

// A default entry has no impl. Its queries return file_type::none with perms::unknown, or a size
// of 0, and the error_code form leaves ec as it was, so interrupted survives.
TEST(DirectoryEntryTest, WithoutImplementation) {
  const fs::directory_entry none;
  std::error_code ec = std::make_error_code(std::errc::interrupted);
  EXPECT_TRUE(none.path().empty());
  EXPECT_EQ(none.status(ec), (fs::file_status{file_type::none, fs::perms::unknown}));
  EXPECT_EQ(none.symlink_status(), (fs::file_status{file_type::none, fs::perms::unknown}));
  EXPECT_EQ(none.file_size(ec), 0u);
  EXPECT_EQ(ec, std::errc::interrupted);
  const fs::directory_entry copy = none;
  EXPECT_EQ(copy.impl(), nullptr);
}

TEST(DirectoryEntryTest, ThrowingFormsNameTheEntry) {
  TempTree tree;
  tree.write("file", "");
  std::error_code ec;
  fs::directory_iterator it(path(tree.root()), ec);
  const fs::directory_entry entry = *it; // a copy outlives the file
  std::filesystem::remove(tree.at("file"));
  // symlink_status reports the removed file as not_found rather than throwing.
  EXPECT_EQ(entry.symlink_status().type, file_type::not_found);
  const auto expect_failure = [&](const std::function<void()>& query, const std::string& text) {
    try {
      query();
      ADD_FAILURE() << text << " did not throw";
    } catch (const fs::filesystem_error& e) {
      // rfind with position 0 matches only at the start, so this checks that what() begins with
      // the query text, ": " and the file's path.
      EXPECT_EQ(std::string(e.what()).rfind(text + ": " + tree.at("file"), 0), 0u);
      EXPECT_EQ(e.path1(), path(tree.at("file")));
    }
  };
  expect_failure([&] { entry.file_size(); }, "file_size() failed");
  expect_failure([&] { entry.hard_link_count(); }, "hard_link_count() failed");
  expect_failure([&] { entry.last_write_time(); }, "last_write_time() failed");
  expect_failure([&] { entry.is_hidden(); }, "is_hidden() failed");
}

} // namespace
