/*
 * Checks list_directory and sort_directory_entries on a real temporary tree: the kind and hidden
 * filters, recursion that enters each folder once by its canonical key, the path filter callback,
 * the sort orders and names a path cannot hold. The fixture's list() lists the tree root, fails
 * the test on any error and turns the entries into names relative to that root. Tests compare
 * those names as sets wherever the listing order is not fixed by a sort option.
 */
#include "quorvan/filesystem/ListDirectory.h"

#include "FsopsTestSupport.h"
#include "quorvan/filesystem/Operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = quorvan::filesystem;
using fs::list_options;
using fs::path;
using namespace fsops;

namespace {

using Names = std::vector<std::string>;

class ListDirectoryTest : public ::testing::Test {
protected:
  Names list(list_options options, const fs::path_filter& filter = {}) {
    std::error_code ec;
    const auto entries = fs::list_directory(path(tree.root()), options, filter, ec);
    EXPECT_FALSE(ec) << ec.message();
    return relative_names(entries, tree.root());
  }
  static std::set<std::string> as_set(const Names& names) { return {names.begin(), names.end()}; }
  // a, the folder b with b/x, and the hidden c.
  void make_abc() {
    tree.write("a", "");
    tree.write("b/x", "");
    tree.write(".c", "");
  }

  TempTree tree;
};

TEST_F(ListDirectoryTest, KindAndHiddenFilters) {
  make_abc();
  // Without options the hidden .c is left out, and the folder b is listed but not entered, so b/x
  // is absent.
  EXPECT_EQ(as_set(list(list_options::none)), (std::set<std::string>{"a", "b"}));
  // skip_directories drops b, leaving only the file a.
  EXPECT_EQ(list(list_options::skip_directories), Names{"a"});
  EXPECT_EQ(as_set(list(list_options::include_hidden)), (std::set<std::string>{"a", "b", ".c"}));
  // The short form is the plain one.
  std::error_code ec;
  // The short overload lists the same two names as list_options::none.
  EXPECT_EQ(fs::list_directory(path(tree.root()), ec).size(), 2u);
}

TEST_F(ListDirectoryTest, RecursionEntersEachFolderOnce) {
  make_abc();
  tree.write(".hidden/y", "");
  symlink_to("b", tree.at("to-b"));
  // b and the link to it share their key: whichever comes first is entered,
  // the other is listed only.
  const std::set<std::string> names = as_set(list(list_options::recursive));
  // In the plain recursive listing .c and .hidden are left out with nothing from below .hidden, so
  // the four names are a, b, to-b and a single x under whichever of b or to-b was entered.
  EXPECT_EQ(names.size(), 4u);
  EXPECT_TRUE(names.count("a") && names.count("b") && names.count("to-b"));
  EXPECT_EQ(names.count("b/x") + names.count("to-b/x"), 1u);

  // Folders left out still decide the descent, before the hidden test:
  // the contents of a hidden folder come in.
  const std::set<std::string> files =
      as_set(list(list_options::recursive | list_options::skip_directories));
  // Three files: a, one x, and .hidden/y; .c still stays out as a hidden file.
  EXPECT_EQ(files.size(), 3u);
  EXPECT_TRUE(files.count("a") && files.count(".hidden/y"));
}

TEST_F(ListDirectoryTest, LinkLoopsEndInsteadOfRecursingForever) {
  tree.folder("d");
  // d/up leads back to the root, so without the key check recursion would cycle through d/up/d/up
  // and so on.
  symlink_to("..", tree.at("d/up"));
  symlink_to("self-b", tree.at("self-a"));
  symlink_to("self-a", tree.at("self-b"));
  // d/up enters the root again once, where d is listed but not entered;
  // the looping links have no canonical path and stay out.
  EXPECT_EQ(as_set(list(list_options::recursive)), (std::set<std::string>{"d", "d/up", "d/up/d"}));
}

TEST_F(ListDirectoryTest, FilterSeesTheCanonicalKey) {
  tree.write("file", "");
  symlink_to("file", tree.at("link"));
  std::vector<std::string> asked;
  // The filter is given the canonical key of each entry, so the file and the link to it both
  // arrive as the file's real path.
  const Names names = list(list_options::none, [&](const path& key) {
    asked.push_back(key.string());
    return true;
  });
  EXPECT_EQ(as_set(names), (std::set<std::string>{"file", "link"}));
  EXPECT_EQ(asked, (std::vector<std::string>{tree.at("file"), tree.at("file")}));
}

TEST_F(ListDirectoryTest, RefusingFilterAndMissingFolder) {
  make_abc();
  std::error_code ec;
  // A filter refusing every key gives an empty listing without setting an error.
  EXPECT_TRUE(fs::list_directory(
                  path(tree.root()), list_options::none, [](const path&) { return false; }, ec)
                  .empty());
  EXPECT_FALSE(ec);
  // A missing folder gives an empty list and no_such_file_or_directory.
  EXPECT_TRUE(fs::list_directory(path(tree.at("missing")), ec).empty());
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

TEST_F(ListDirectoryTest, SortOrders) {
  const auto at = [&](const char* name, const char* bytes, std::int64_t s) {
    tree.write(name, bytes);
    std::error_code ec;
    // s * 10'000'000 turns whole seconds into file_time ticks, so b, c and a get 300, 100 and 200
    // seconds.
    fs::last_write_time(path(tree.at(name)), fs::file_time(fs::file_time_duration(s * 10'000'000)),
                        ec);
  };
  // Sizes 1, 3 and 2 bytes with times 300, 100 and 200 seconds make every order differ: b is
  // smallest but newest, c largest but oldest, a in the middle on both.
  at("b", "1", 300);
  at("c", "333", 100);
  at("a", "22", 200);
  const struct {
    list_options options;
    Names expected;
  } cases[] = {
      {list_options::sort_by_path, {"a", "b", "c"}},
      {list_options::sort_by_path_descending, {"c", "b", "a"}},
      {list_options::sort_by_size, {"b", "a", "c"}},
      {list_options::sort_by_size_descending, {"c", "a", "b"}},
      {list_options::sort_by_time, {"c", "a", "b"}},
      {list_options::sort_by_time_descending, {"b", "a", "c"}},
      // The lowest order bit wins.
      {list_options::sort_by_path | list_options::sort_by_path_descending, {"a", "b", "c"}},
      {list_options::sort_by_size | list_options::sort_by_size_descending, {"b", "a", "c"}},
      {list_options::sort_by_path | list_options::sort_by_size, {"a", "b", "c"}},
      {list_options::sort_by_time_descending | list_options::sort_by_size, {"b", "a", "c"}},
  };
  // Combined flags give one known order each; sort_by_time_descending with sort_by_size gives b,
  // a, c, the ascending size order.
  for (const auto& c : cases)
    EXPECT_EQ(list(c.options), c.expected) << static_cast<unsigned>(c.options);
}

TEST_F(ListDirectoryTest, SortPutsUnreadableEntriesByTheirFailureValue) {
  tree.write("small", "1");
  tree.write("big", "12345");
  std::error_code ec;
  auto entries = fs::list_directory(path(tree.root()), ec);
  entries.emplace_back();                  // no implementation: size 0, time 0
  std::filesystem::remove(tree.at("big")); // size now all ones
  // Ascending by size, the default entry's 0 comes first, small's 1 next, and the removed big
  // last, since its failed size of all ones is the largest value.
  fs::sort_directory_entries(list_options::sort_by_size, entries);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_TRUE(entries[0].path().empty());
  EXPECT_EQ(fs::leaf_name(entries[1].path()), path("small"));
  EXPECT_EQ(fs::leaf_name(entries[2].path()), path("big"));
}

TEST_F(ListDirectoryTest, EntriesStayValidAfterTheWalk) {
  // The name holds the UTF-8 bytes of U+00E4, which must come back as that one UTF-16 unit, and
  // the entry's size must still be readable after the walk that produced it has ended.
  tree.write("\xC3\xA4-file", "abc");
  std::error_code ec;
  const auto entries = fs::list_directory(path(tree.root()), ec);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path().native(), path(tree.root()).native() + u"/\u00E4-file");
  EXPECT_EQ(entries[0].file_size(), 3u);
}

TEST_F(ListDirectoryTest, NamesThePathCannotHoldDoNotStopTheListing) {
  // A backslash in a file name, a folder whose name holds one, and a byte that is not valid UTF-8
  // sit beside a; each option set must finish without error and still list a.
  tree.write("a", "");
  tree.write("back\\slash", "");
  tree.write("dir\\name/inner", "");
  tree.write("bad-\xFF", "");
  const list_options all[] = {list_options::none, list_options::recursive,
                              list_options::recursive | list_options::include_hidden |
                                  list_options::sort_by_size};
  for (list_options options : all) {
    std::error_code ec;
    const auto entries = fs::list_directory(path(tree.root()), options, {}, ec);
    EXPECT_FALSE(ec) << ec.message();
    const Names names = relative_names(entries, tree.root());
    EXPECT_NE(std::find(names.begin(), names.end(), "a"), names.end());
  }
}

} // namespace
