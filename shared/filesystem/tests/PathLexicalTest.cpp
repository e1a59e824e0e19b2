/*
 * Tests functions that work on path text: normalizing, taking the leaf and parent, relative paths,
 * sub-path checks, root comparison and turning separators. Each table row passes an input through
 * one function and compares the native UTF-16 result. This shows exactly how separators, dots and
 * root names come out.
 */
#include "quorvan/filesystem/Path.h"

#include <gtest/gtest.h>

namespace fs = quorvan::filesystem;
using fs::path;

namespace {

struct TextCase {
  std::u16string input, expected;
};

TEST(PathLexicalTest, NormalizeResolvesDotsAndWritesForwardSeparators) {
  // These rows show the rules. Backslashes become '/', and a trailing separator is dropped except
  // on a root. A '..' cancels the name before it, but a '..' right after a root is kept (C:\..
  // gives C:/..). A relative path that cancels out entirely becomes '.', while C:a\.. shrinks to
  // the bare drive C:.
  const TextCase cases[] = {
      {u"", u""},
      {u".", u"."},
      {u"C:/a/./b/../c/", u"C:/a/c"},
      {u"C:/x/y/..", u"C:/x"},
      {u"C:\\x\\", u"C:/x"},
      {u"C:\\", u"C:/"},
      {u"C:/.", u"C:/"},
      {u"C:\\..", u"C:/.."},
      {u"C:a\\..", u"C:"},
      {u"/", u"/"},
      {u"/..", u"/.."},
      {u"\\\\srv\\share\\..\\x", u"//srv/x"},
      {u"//srv/..", u"//srv/.."},
      {u"a/..", u"."},
      {u"a/../", u"."},
      {u"./", u"."},
      {u"..\\a", u"../a"},
      {u"../..", u"../.."},
      {u"a/../..", u".."},
      {u"./a", u"./a"},
      {u"./..", u"./.."},
      {u"../.", u".."},
      {u"a/./b/.", u"a/b"},
      {u"a//b\\\\c", u"a/b/c"},
      // Two-unit names go with their ".." like any other name.
      {u"a/.b/..", u"a"},
      {u"a/b./..", u"a"},
      {u"a/b:/..", u"a"},
      // A name that reads as a drive stays a name when it comes first.
      {u"a/../C:x", u"./C:x"},
      {u"a/../C:./", u"./C:."},
      {u"/a/../C:x", u"/C:x"},
  };
  for (const auto& c : cases) {
    path once = fs::normalize(path(c.input));
    EXPECT_EQ(once.native(), c.expected) << path(c.input).string();
    // normalize must be idempotent. For example, "a/../.." gives "..", and "..", normalized again,
    // stays "..".
    EXPECT_EQ(fs::normalize(once).native(), once.native()) << "not idempotent: " << once.string();
  }
}

TEST(PathLexicalTest, LeafNameAndParentSkipTrailingDots) {
  // leaf_name skips trailing separators and '.' elements, so C:\a\b\. gives b. A bare root gives
  // its root directory as spelled, '\' or '/'.
  const TextCase leaves[] = {
      {u"C:\\a\\b\\", u"b"}, {u"C:\\a\\b\\.", u"b"}, {u"C:\\a\\b", u"b"}, {u"a/./.", u"a"},
      {u"C:\\", u"\\"},      {u"//srv/", u"/"},      {u".", u"."},        {u"", u""},
  };
  for (const auto& c : leaves)
    EXPECT_EQ(fs::leaf_name(path(c.input)).native(), c.expected) << path(c.input).string();

  const TextCase parents[] = {
      {u"C:\\a\\b\\", u"C:\\a"},
      {u"C:\\a\\b\\.", u"C:\\a"},
      {u"C:\\a\\b", u"C:\\a"},
      {u"C:\\a", u"C:\\"},
      {u"C:\\", u"C:"},
      {u"C:", u""},
      {u"/a/", u"/"},
      {u"a", u""},
      {u".", u""},
      {u"", u""},
  };
  for (const auto& c : parents)
    EXPECT_EQ(fs::parent_of(path(c.input)).native(), c.expected) << path(c.input).string();
}

struct RelativeCase {
  std::u16string p, base, expected;
};

TEST(PathLexicalTest, RelativeWalksUpFromTheBase) {
  // An empty result means there is no relative path: different drives, relative paths whose first
  // names differ, or a base that climbs above the common part. Equal paths give '.'. A trailing
  // separator on p is dropped, and dots in the base are resolved, so C:/a/./c/.. acts as C:/a.
  const RelativeCase cases[] = {
      {u"C:\\a\\b\\c", u"C:\\a\\d", u"../b/c"},
      {u"C:\\a", u"D:\\a", u""},
      {u"C:\\a", u"C:/a", u"."},
      {u"C:\\a\\b\\", u"C:\\a", u"b"},
      {u"C:/a", u"C:/a/b/c", u"../.."},
      {u"C:/a/b", u"C:/a/./c/..", u"b"},
      {u"a/b", u"a", u"b"},
      {u"a", u"b", u""},
      {u"", u"", u""},
      // The base climbs above the common part: no relative path.
      {u"C:/x", u"C:/..", u""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fs::relative(path(c.p), path(c.base)).native(), c.expected)
        << path(c.p).string() << " from " << path(c.base).string();

  // Iterating the result yields whole elements, so '..' is one element and no separators appear.
  std::vector<std::u16string> parts;
  for (const path& e : fs::relative(path(u"C:\\a\\b\\c"), path(u"C:\\a\\d")))
    parts.push_back(e.native());
  EXPECT_EQ(parts, (std::vector<std::u16string>{u"..", u"b", u"c"}));
}

struct SubPathCase {
  std::u16string p, base;
  bool sub, subNormalized, equalOrSubNormalized;
};

TEST(PathLexicalTest, SubPathTests) {
  // is_sub_path compares elements as written. A trailing separator counts as a deeper '.' element,
  // and C:\a\.. counts as under C:\a. The normalized forms normalize both paths first, so those
  // two rows fail there. Case matters, and a relative or drive-relative base never matches, nor
  // does an empty one.
  const SubPathCase cases[] = {
      {u"C:\\a\\b", u"C:\\a", true, true, true},
      {u"C:\\a", u"C:\\a", false, false, true},
      {u"C:\\a\\", u"C:\\a", true, false, true},
      {u"C:\\ab", u"C:\\a", false, false, false},
      {u"C:\\a", u"C:\\a\\b", false, false, false},
      {u"C:/A/b", u"C:/a", false, false, false},
      {u"a\\b", u"a", false, false, false},
      {u"C:a\\b", u"C:a", false, false, false},
      {u"/p/q", u"\\p", true, true, true},
      {u"\\\\srv\\x\\y", u"//srv/x", true, true, true},
      {u"C:\\a\\b\\..\\c", u"C:\\a", true, true, true},
      {u"C:\\a\\..", u"C:\\a", true, false, false},
      {u"C:\\a", u"", false, false, false},
  };
  for (const auto& c : cases) {
    path p(c.p), base(c.base);
    SCOPED_TRACE(p.string() + " under " + base.string());
    EXPECT_EQ(fs::is_sub_path(p, base), c.sub);
    EXPECT_EQ(fs::is_sub_path_normalized(p, base), c.subNormalized);
    EXPECT_EQ(fs::is_equal_or_sub_path_normalized(p, base), c.equalOrSubNormalized);
  }
}

TEST(PathLexicalTest, SameRootPathComparesRootNameAndDirectory) {
  // ec starts out holding an error, to show that same_root_path resets it to success in the system
  // category.
  std::error_code ec = std::make_error_code(std::errc::io_error);
  EXPECT_TRUE(fs::same_root_path(path(u"C:/a"), path(u"C:\\b"), ec));
  EXPECT_FALSE(ec);
  EXPECT_EQ(ec.category(), std::system_category());
  EXPECT_TRUE(fs::same_root_path(path(u"//srv/a"), path(u"\\\\srv\\b"), ec));
  EXPECT_FALSE(fs::same_root_path(path(u"C:/a"), path(u"D:/a"), ec));
  // C:a has a root name but no root directory, so its root path differs from that of C:/a.
  EXPECT_FALSE(fs::same_root_path(path(u"C:a"), path(u"C:/a"), ec));
  // Two relative paths both have an empty root path, so they match.
  EXPECT_TRUE(fs::same_root_path(path(u"a"), path(u"b"), ec));
}

TEST(PathLexicalTest, ToGenericTurnsBackslashes) {
  // Unlike normalize, to_generic only turns backslashes and keeps the trailing separator.
  EXPECT_EQ(fs::to_generic(path(u"\\\\srv\\a/b\\")).native(), u"//srv/a/b/");
}

} // namespace
