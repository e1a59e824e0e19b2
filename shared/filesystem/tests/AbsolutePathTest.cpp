/*
 * Tests current_path, absolute and canonical against a real temporary tree built by TempTree.
 * InFolder switches the process's current folder for one test's scope and restores it on
 * destruction, so relative paths in later tests are unaffected. The absolute cases check how a
 * path takes a base's root name and directories, including virtual "//<mem>" roots. The canonical
 * cases cover dots, relative and absolute links, missing elements, link chains around
 * kCanonicalMaxWalks, and non-ASCII names.
 */
#include "quorvan/filesystem/AbsolutePath.h"

#include "FsopsTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

namespace fs = quorvan::filesystem;
using fs::path;
using namespace fsops;

namespace {

// Runs a test inside the temporary tree and goes back afterwards.
class InFolder {
public:
  // mOld must be read in the initializer, before the folder changes, or the destructor would
  // restore the new folder.
  explicit InFolder(const std::string& folder) : mOld(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(mOld); }

private:
  std::filesystem::path mOld;
};

TEST(AbsolutePathTest, CurrentPathAndAbsolute) {
  TempTree tree;
  const InFolder here(tree.root());
  std::error_code ec;
  EXPECT_EQ(fs::current_path(ec), path(tree.root()));
  EXPECT_FALSE(ec);
  // "a" does not exist in the empty tree, yet "a/.." still cancels. So absolute resolves dots
  // without looking at the disk.
  EXPECT_EQ(fs::absolute(path("a/../b"), ec), path(tree.root() + "/b"));
  EXPECT_FALSE(ec);
  // A relative base is placed in the current folder first.
  EXPECT_EQ(fs::absolute(path("c"), path("base"), ec), path(tree.root() + "/base/c"));
}

TEST(AbsolutePathTest, PlacingOnABase) {
  const struct {
    const char* p;
    const char* base;
    const char16_t* expected;
  } cases[] = {
      {"/x/y", "/b", u"/x/y"},
      {"x", "/b/c", u"/b/c/x"},
      {"", "/b", u"/b"},
      {"C:/x", "/b", u"C:/x"},
      // A root name alone takes the base's directories.
      {"C:x", "//<mem>/b", u"C:/b/x"},
      // A root directory alone takes the base's root name.
      {"/x", "//<mem>/b", u"//<mem>/x"},
      {"x", "//<mem>/b", u"//<mem>/b/x"},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    EXPECT_EQ(fs::absolute(path(c.p), path(c.base), ec).native(), c.expected)
        << c.p << " on " << c.base;
    EXPECT_FALSE(ec);
  }
}

class CanonicalTest : public ::testing::Test {
protected:
  // Returns a string, so a failure compares equal to "".
  std::string canonical(const std::string& relative, std::error_code& ec) {
    return fs::canonical(path(tree.at(relative)), ec).string();
  }

  TempTree tree;
};

TEST_F(CanonicalTest, ResolvesDotsAndLinks) {
  tree.write("d/e/file", "");
  // "rel" is a relative link to d/e, and "abs" is an absolute link from inside d/e back to d, so
  // the two can be chained.
  symlink_to("d/e", tree.at("rel"));
  symlink_to(tree.at("d"), tree.at("d/e/abs"));
  std::error_code ec;
  EXPECT_EQ(canonical("d/./e/../e/file", ec), tree.at("d/e/file"));
  EXPECT_FALSE(ec);
  EXPECT_EQ(canonical("rel/file", ec), tree.at("d/e/file"));
  // Trace: rel goes to d/e, abs to d, e to d/e, abs to d again, and ".." to the tree root.
  EXPECT_EQ(canonical("rel/abs/e/abs/..", ec), tree.root());
  EXPECT_FALSE(ec);
  // A last "." stays as an element.
  EXPECT_EQ(canonical("rel/", ec), tree.at("d/e/."));
}

TEST_F(CanonicalTest, RelativePathsStartInTheCurrentFolder) {
  tree.write("d/file", "");
  const InFolder here(tree.at("d"));
  std::error_code ec;
  EXPECT_EQ(fs::canonical(path("../d/file"), ec), path(tree.at("d/file")));
  // ".." above the root stays at "/".
  EXPECT_EQ(fs::canonical(path("/../.."), ec), path("/"));
}

TEST_F(CanonicalTest, MissingElementGivesENOENT) {
  tree.write("file", "");
  symlink_to("nowhere", tree.at("dangling"));
  // "missing/.." fails rather than cancelling to the tree, because each element must exist before
  // ".." applies. "dangling/x" fails because the link's target is absent.
  for (const char* p : {"missing", "missing/..", "dangling", "dangling/x"}) {
    std::error_code ec;
    EXPECT_EQ(canonical(p, ec), "") << p;
    EXPECT_EQ(ec, std::make_error_code(std::errc::no_such_file_or_directory)) << p;
  }
}

TEST_F(CanonicalTest, LinkChainsUpToTheLimit) {
  // link0 -> link1 -> ... -> linkN -> file
  const auto chain = [&](const std::string& prefix, int links) {
    for (int i = 0; i < links; ++i) {
      const std::string next = i + 1 < links ? prefix + std::to_string(i + 1) : std::string("file");
      symlink_to(next, tree.at(prefix + std::to_string(i)));
    }
  };
  tree.write("file", "");
  // With N as kCanonicalMaxWalks, a chain of N-1 links resolves and a chain of N is refused.
  chain("ok", fs::kCanonicalMaxWalks - 1);
  chain("long", fs::kCanonicalMaxWalks);
  std::error_code ec;
  EXPECT_EQ(canonical("ok0", ec), tree.at("file"));
  EXPECT_FALSE(ec);
  EXPECT_EQ(canonical("long0", ec), "");
  EXPECT_EQ(ec, std::make_error_code(std::errc::too_many_symbolic_link_levels));

  // Two links naming each other never end, so the walk limit is what stops them.
  symlink_to("loop-b", tree.at("loop-a"));
  symlink_to("loop-a", tree.at("loop-b"));
  EXPECT_EQ(canonical("loop-a/x", ec), "");
  EXPECT_EQ(ec, std::make_error_code(std::errc::too_many_symbolic_link_levels));
}

TEST_F(CanonicalTest, NonAsciiNamesSurvive) {
  // The name's bytes must come back unchanged through the link and through path's string().
  const std::string name = "\xE6\x97\xA5\xE6\x9C\xAC-\xC3\xA9";
  tree.write(name, "");
  symlink_to(name, tree.at("l"));
  std::error_code ec;
  EXPECT_EQ(canonical("l", ec), tree.at(name));
  EXPECT_FALSE(ec);
}

} // namespace
