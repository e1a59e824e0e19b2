/*
 * Tests the path type itself: splitting text into elements and named parts, iterator equality,
 * ordering and hashing, joining, UTF-8/UTF-16 conversion and streaming. The elements helper
 * collects the native text of each iterated element, so a decomposition can be compared as a list.
 */
#include "quorvan/filesystem/Path.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

using quorvan::filesystem::path;

namespace {

std::vector<std::u16string> elements(const path& p) {
  std::vector<std::u16string> result;
  for (const path& element : p)
    result.push_back(element.native());
  return result;
}

struct DecompositionCase {
  std::u16string text;
  std::vector<std::u16string> elements;
};

TEST(PathTest, DecomposesIntoElements) {
  // Runs of mixed separators count as one, and a trailing separator adds a '.' element. The root
  // directory comes out as '/' however it was spelled. A root name is a letter plus ':' at the
  // start, or a leading '//' with the name after it, so '//<mem>' and a lone '//' are root names
  // too.
  const DecompositionCase cases[] = {
      {u"", {}},
      {u".", {u"."}},
      {u"a", {u"a"}},
      {u"a\\b\\", {u"a", u"b", u"."}},
      {u"a//\\b", {u"a", u"b"}},
      {u"/", {u"/"}},
      {u"\\x", {u"/", u"x"}},
      {u"///x", {u"/", u"x"}},
      {u"C:", {u"C:"}},
      {u"C:x", {u"C:", u"x"}},
      {u"C:\\x", {u"C:", u"/", u"x"}},
      {u"C:/\\x\\", {u"C:", u"/", u"x", u"."}},
      {u"C:\\\\", {u"C:", u"/"}},
      {u"//", {u"//"}},
      {u"//server", {u"//server"}},
      {u"\\\\server\\share", {u"\\\\server", u"/", u"share"}},
      {u"//server//", {u"//server", u"/"}},
      {u"//<mem>/a", {u"//<mem>", u"/", u"a"}},
      // Only a letter and ':' at the start is a drive.
      {u"ab:c", {u"ab:c"}},
      {u"a/C:/b", {u"a", u"C:", u"b"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(elements(path(c.text)), c.elements) << path(c.text).string();
}

struct PartsCase {
  std::u16string text;
  std::u16string rootName, rootDirectory, rootPath, relativePath, parentPath, filename, stem,
      extension;
  bool absolute;
};

TEST(PathTest, SplitsIntoParts) {
  const PartsCase cases[] = {
      {u"C:\\a\\b.txt", u"C:", u"\\", u"C:\\", u"a\\b.txt", u"C:\\a", u"b.txt", u"b", u".txt",
       true},
      {u"C:\\", u"C:", u"\\", u"C:\\", u"", u"C:", u"\\", u"\\", u"", true},
      {u"C:x", u"C:", u"", u"C:", u"x", u"C:", u"x", u"x", u"", false},
      {u"C:", u"C:", u"", u"C:", u"", u"", u"C:", u"C:", u"", false},
      {u"/p/q", u"", u"/", u"/", u"p/q", u"/p", u"q", u"q", u"", true},
      {u"\\x", u"", u"\\", u"\\", u"x", u"\\", u"x", u"x", u"", true},
      {u"//server/share/", u"//server", u"/", u"//server/", u"share/", u"//server/share", u".",
       u".", u"", true},
      {u"//server", u"//server", u"", u"//server", u"", u"", u"//server", u"//server", u"", false},
      {u"a/b/", u"", u"", u"", u"a/b/", u"a/b", u".", u".", u"", false},
      {u"dir/.ini", u"", u"", u"", u"dir/.ini", u"dir", u".ini", u"", u".ini", false},
      {u"a.b.c", u"", u"", u"", u"a.b.c", u"", u"a.b.c", u"a.b", u".c", false},
      {u"x/..", u"", u"", u"", u"x/..", u"x", u"..", u"..", u"", false},
      {u"", u"", u"", u"", u"", u"", u"", u"", u"", false},
  };
  for (const auto& c : cases) {
    path p(c.text);
    SCOPED_TRACE(p.string());
    EXPECT_EQ(p.root_name().native(), c.rootName);
    EXPECT_EQ(p.root_directory().native(), c.rootDirectory);
    EXPECT_EQ(p.root_path().native(), c.rootPath);
    EXPECT_EQ(p.relative_path().native(), c.relativePath);
    EXPECT_EQ(p.parent_path().native(), c.parentPath);
    // has_parent_path must agree with whether parent_path is empty.
    EXPECT_EQ(p.has_parent_path(), !c.parentPath.empty());
    EXPECT_EQ(p.filename().native(), c.filename);
    EXPECT_EQ(p.stem().native(), c.stem);
    EXPECT_EQ(p.extension().native(), c.extension);
    EXPECT_EQ(p.is_absolute(), c.absolute);
  }
}

TEST(PathTest, IteratorsAreEqualOnlyInTheSamePathAtTheSamePlace) {
  path p(u"C:/a");
  path copy = p;
  EXPECT_TRUE(p.begin() == p.begin());
  // A copy iterates on its own, so its begin does not equal the original's begin even though the
  // text matches.
  EXPECT_FALSE(p.begin() == copy.begin());
  auto it = p.begin();
  // Post-increment returns the old position; C:/a walks through C:, /, a and then reaches end.
  auto old = it++;
  EXPECT_TRUE(old == p.begin());
  EXPECT_EQ(it->native(), u"/");
  ++it;
  ++it;
  EXPECT_TRUE(it == p.end());
}

struct CompareCase {
  std::u16string a, b;
  int expected;
};

// Every pair is checked both ways, for == and, when equal, for equal hashes.
TEST(PathTest, CompareOrdersByElementsAndAgreesWithHash) {
  // Order follows elements, not raw text. Separator spellings compare equal, 'C' sorts before 'c',
  // and a prefix sorts first. A trailing separator sorts after the bare path because of its extra
  // '.' element.
  const CompareCase cases[] = {
      {u"C:/Users/x", u"C:\\Users\\x", 0},
      {u"//server/x", u"\\\\server\\x", 0},
      {u"a//b", u"a\\b", 0},
      {u"C:\\\\", u"C:/", 0},
      {u"", u"", 0},
      {u"C:\\a", u"c:\\a", -1},
      {u"C:\\A", u"C:\\a", -1},
      {u"", u"a", -1},
      {u"a\\b", u"a\\b\\", -1},
      {u"C:\\a", u"C:\\a\\", -1},
      {u"a/b", u"a/c", -1},
      {u"a", u"a/b", -1},
      // In a first element a separator weighs as '\' (above 'A').
      {u"A:", u"//srv", -1},
      {u"/", u"A", 1},
  };
  for (const auto& c : cases) {
    path a(c.a), b(c.b);
    SCOPED_TRACE(a.string() + " vs " + b.string());
    EXPECT_EQ(a.compare(b), c.expected);
    EXPECT_EQ(b.compare(a), -c.expected);
    EXPECT_EQ(a == b, c.expected == 0);
    // Unequal pairs must also hash differently, so each row doubles as a collision check for these
    // inputs.
    if (c.expected == 0)
      EXPECT_EQ(hash_value(a), hash_value(b));
    else
      EXPECT_NE(hash_value(a), hash_value(b));
  }
}

// FNV-1a over each unit's two bytes, low first, folded into the seed.
TEST(PathTest, HashFollowsItsFormula) {
  // unit & 0xFF is the low byte and unit >> 8 the high byte, each XORed in and then multiplied.
  auto unitHash = [](std::uint64_t unit) {
    std::uint64_t h = 0xcbf29ce484222325u;
    h = (h ^ (unit & 0xFF)) * 0x100000001b3u;
    return (h ^ (unit >> 8)) * 0x100000001b3u;
  };
  std::uint64_t expected = 0;
  // C:/x/☺ hashes as the units C, :, \, x and ☺. The root directory weighs as '\', and the
  // separator between x and ☺ adds nothing.
  for (std::uint64_t unit : {u'C', u':', u'\\', u'x', u'\x263A'})
    quorvan::filesystem::hash_combine(expected, unitHash(unit));
  EXPECT_EQ(hash_value(path(u"C:/x/\x263A")), expected);
  // An empty path leaves the seed at zero.
  EXPECT_EQ(hash_value(path()), 0u);

  std::uint64_t seed = 1;
  quorvan::filesystem::hash_combine(seed, 2);
  // hash_combine computes seed ^ (v + 0x9e3779b9 + (seed << 6) + (seed >> 2)). With seed 1 and v 2
  // that is 1 ^ (2 + 0x9e3779b9 + 64 + 0).
  EXPECT_EQ(seed, 1u ^ (2u + 0x9e3779b9u + (1u << 6) + (1u >> 2)));

  // A NUL unit ends the hash of its element.
  EXPECT_EQ(hash_value(path(std::u16string(u"a\0b/c", 5))), hash_value(path(u"a/c")));
}

struct JoinCase {
  std::u16string a, b, expected;
};

TEST(PathTest, JoinPutsOneSeparatorBetween) {
  // A separator is added only when neither side has one at the joint, and a separator already
  // there keeps its spelling. An empty side adds nothing, and after a bare drive C: none is added,
  // so C:b stays drive-relative.
  const JoinCase cases[] = {
      {u"a", u"b", u"a/b"},
      {u"a/", u"b", u"a/b"},
      {u"a\\", u"b", u"a\\b"},
      {u"a", u"\\b", u"a\\b"},
      {u"a", u"", u"a"},
      {u"", u"b", u"b"},
      {u"C:", u"b", u"C:b"},
      {u"C:\\", u"b", u"C:\\b"},
      // A name that ends in ':' is no drive.
      {u"/music/Live:", u"a.wav", u"/music/Live:/a.wav"},
  };
  for (const auto& c : cases)
    EXPECT_EQ((path(c.a) / path(c.b)).native(), c.expected);

  path self(u"x");
  // Appending a path to itself must use the text from before the append: x becomes x/x.
  self /= self;
  EXPECT_EQ(self.native(), u"x/x");
  path name(u"dir/Halvex");
  // += appends raw text with no separator.
  name += ".txt";
  EXPECT_EQ(name.native(), u"dir/Halvex.txt");
}

TEST(PathTest, ConvertsBetweenUtf8AndUtf16) {
  // Narrow text is read as UTF-8, and an invalid byte such as 0xFF becomes U+FFFD. Going the other
  // way, a lone surrogate becomes the UTF-8 replacement sequence.
  EXPECT_EQ(path("M\xC3\xBCsik/\xE2\x98\xBA").native(), u"M\u00FCsik/\u263A");
  EXPECT_EQ(path(std::string("a\xFF")).native(), u"a\uFFFD");
  EXPECT_EQ(path(u"M\u00FCsik").string(), "M\xC3\xBCsik");
  EXPECT_EQ(path(std::u16string(u"\xD800x")).string(), "\xEF\xBF\xBDx");
  // A path converts to bool as non-empty.
  EXPECT_FALSE(path());
  EXPECT_TRUE(path("a"));
}

TEST(PathTest, StreamsQuotedUtf8) {
  std::ostringstream out;
  // Streaming writes the UTF-8 text in quotes and puts '&' before each '"' and '&'. Backslashes
  // pass through unchanged.
  out << path(u"C:\\say \"hi\" & \u00FC");
  EXPECT_EQ(out.str(), "\"C:\\say &\"hi&\" && \xC3\xBC\"");
}

TEST(PathTest, DotPathIsOneSharedDot) {
  EXPECT_EQ(quorvan::filesystem::dot_path().native(), u".");
  // dot_path returns a reference to one shared object, so two calls give the same address.
  EXPECT_EQ(&quorvan::filesystem::dot_path(), &quorvan::filesystem::dot_path());
}

} // namespace
