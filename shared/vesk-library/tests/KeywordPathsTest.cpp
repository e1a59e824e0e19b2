/*
 * Tests the keyword path helpers: validity checks, splitting and joining on the "|" separator,
 * ancestry tests and the rewrites (replace, rename, rebase). It also covers the user keyword
 * edits, each of which returns a callable that changes a list in place and answers whether it
 * succeeded. The small converters at the top move test data between UTF-8 literals and TString, so
 * results compare as plain std::string. The file fixture writes raw bytes into a temporary folder
 * and reads them back through SLoadUserKeywordsFile, checking which lines survive and what gets
 * logged.
 */
#include "quorvan/vesk_library/KeywordPaths.h"

#include "Kestos/environment/TestEnv.h"
#include "quorvan/testing/LogTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Paths = std::vector<std::string>;

TString T(const char* utf8) {
  return TString::FromUtf8(utf8);
}

std::string U(const TString& text) {
  return text.ToUtf8String();
}

// Converts a whole list so a vector result compares with one Paths literal, and gtest prints every
// entry when the comparison fails.
Paths utf8(const std::vector<TString>& texts) {
  Paths out;
  for (const TString& text : texts)
    out.push_back(U(text));
  return out;
}

std::vector<TString> texts(const Paths& paths) {
  std::vector<TString> out;
  for (const std::string& p : paths)
    out.push_back(T(p.c_str()));
  return out;
}

TEST(KeywordPathConstants, Texts) {
  EXPECT_EQ(U(kKeywordSeparator), "|");
  EXPECT_EQ(kKeywordDisplaySeparatorChar.View(), u"\u203A");
  EXPECT_EQ(kKeywordDisplaySeparator.View(), u" \u203A ");
  EXPECT_EQ(U(kKeywordQueryPrefix), "keyword:");
  EXPECT_EQ(U(kIntrinsicQueryPrefix), "intrinsic:");
}

TEST(KeywordPathOperations, ValiditySplitAndJoin) {
  // A component may be blank but not empty: " " and "A| |B" pass, while an empty string, a leading
  // or trailing separator, or "||" each leave an empty component and fail.
  for (const char* valid : {"A", "A|B", "A |B", " ", "A| |B"})
    EXPECT_TRUE(SIsValidKeywordPath(T(valid))) << valid;
  for (const char* invalid : {"", "|", "|A", "A|", "A||B", "||"})
    EXPECT_FALSE(SIsValidKeywordPath(T(invalid))) << invalid;

  // Splitting trims whitespace (spaces, tab, CR, LF) around each component but keeps an empty
  // component after a trailing separator, and an empty input yields no components rather than one
  // empty one.
  EXPECT_EQ(utf8(SSplitKeywordPath(T(" Drums | Kick "))), (Paths{"Drums", "Kick"}));
  EXPECT_EQ(utf8(SSplitKeywordPath(T("\tA\r\n|B|"))), (Paths{"A", "B", ""}));
  EXPECT_TRUE(SSplitKeywordPath(T("")).empty());
  // Joining trims each part but does not check validity, so an empty first part still produces
  // "|x".
  EXPECT_EQ(U(SMakeKeywordPath(texts({" Drums ", "Kick\n"}))), "Drums|Kick");
  EXPECT_EQ(U(SMakeKeywordPath(texts({"", "x"}))), "|x");
  EXPECT_EQ(U(SMakeKeywordPath({})), "");
}

TEST(KeywordPathOperations, AncestryReplaceRenameRebase) {
  struct Ancestry {
    const char* ancestor;
    const char* path;
    bool expected;
  };
  // Ancestry compares whole components and is case sensitive: "A" is above "A|B" and at "A"
  // itself, but not above "AB" or "a"; an invalid path on either side gives false.
  for (const Ancestry& c : {Ancestry{"A", "A|B", true},
                            {"A", "A", true},
                            {"A", "AB", false},
                            {"A|B", "A", false},
                            {"a", "A", false},
                            {"A|", "A||B", false},
                            {"", "", false}})
    EXPECT_EQ(SIsKeywordPathAtOrBelow(T(c.ancestor), T(c.path)), c.expected)
        << c.ancestor << " / " << c.path;

  struct Replace {
    const char* path;
    const char* name;
    int index;
    const char* expected;
  };
  // Each refused replacement answers an empty string: index 3 of three components, index -1, a
  // name holding the separator, an empty name, or an invalid source path such as "A||C".
  for (const Replace& c : {Replace{"A|B|C", "X", 1, "A|X|C"},
                           {"A | B", "X", 0, "X|B"},
                           {"A|B|C", "X", 3, ""},
                           {"A|B|C", "X|Y", 1, ""},
                           {"A|B|C", "X", -1, ""},
                           {"A|B|C", "", 1, ""},
                           {"A||C", "X", 1, ""}})
    EXPECT_EQ(U(SReplaceKeywordPathComponent(T(c.path), T(c.name), c.index)), c.expected)
        << c.path << " " << c.name << " " << c.index;

  struct Rename {
    const char* path;
    const char* name;
    const char* expected;
  };
  // The new leaf is kept as given, so " C " stays untrimmed; an empty name, a name with a
  // separator or an invalid path all give "".
  for (const Rename& c : {Rename{"A|B", "C", "A|C"},
                          {"A", "C", "C"},
                          {"A|B", " C ", "A| C "},
                          {"A|B", "", ""},
                          {"A|B", "C|D", ""},
                          {"|B", "C", ""}})
    EXPECT_EQ(U(SRenameKeywordPathLeaf(T(c.path), T(c.name))), c.expected) << c.path;

  struct Rebase {
    const char* path;
    const char* from;
    const char* to;
    const char* expected;
  };
  // Rebase swaps a leading run of whole components: "A|B|C" from "A|B" to "X" gives "X|C", while
  // "A|BC" does not begin with the component "B" and is refused with "".
  for (const Rebase& c : {Rebase{"A|B|C", "A|B", "X", "X|C"},
                          {"A|B", "A|B", "X", "X"},
                          {"A|BC", "A|B", "X", ""},
                          {"B|C", "A", "X", ""},
                          {"A|B", "A", "X|Y", "X|Y|B"},
                          {"A|B", "A", "", ""},
                          {"A|B", "|A", "X", ""}})
    EXPECT_EQ(U(SRebaseKeywordPath(T(c.path), T(c.from), T(c.to))), c.expected) << c.path;
}

TEST(KeywordPathOperations, RemoveInvalidKeepsOrder) {
  // Survivors keep their input order; the blank-led " A", the empty entry and the separator-led
  // "|x" are dropped.
  std::vector<TString> list = texts({"B", " A", "", "A|B", "|x", "C"});
  list.erase(SRemoveInvalidKeywordPaths(list.begin(), list.end()), list.end());
  EXPECT_EQ(utf8(list), (Paths{"B", "A|B", "C"}));
}

TEST(UserKeywordEdits, AddRemoveAndRename) {
  std::vector<TString> list = texts({"Drums", "Drums|Kick", "Drums|Kick|808", "Bass", "Take2"});
  // Adding matches existing entries regardless of case and of leading zeros in numbers, so "drums"
  // matches "Drums" and "Take02" matches "Take2"; both report success and the list stays at five
  // entries.
  EXPECT_TRUE(SAddUserKeyword(T("drums"))(list));
  EXPECT_TRUE(SAddUserKeyword(T("Take02"))(list));
  EXPECT_EQ(list.size(), 5u);
  EXPECT_TRUE(SAddUserKeyword(T("Keys"))(list));
  EXPECT_EQ(U(list.back()), "Keys");

  // Component 1 of every path at or below "Drums|Kick" becomes "Kicks", so the deeper
  // "Drums|Kick|808" follows along while "Drums" itself is untouched.
  EXPECT_TRUE(SRenameKeywordPaths(T("Drums|Kick"), T("Kicks"), 1)(list));
  const Paths renamed = {"Drums", "Drums|Kicks", "Drums|Kicks|808", "Bass", "Take2", "Keys"};
  EXPECT_EQ(utf8(list), renamed);

  // A rename that fails for any entry of the tree changes none of them.
  struct Refused {
    const char* ancestor;
    const char* name;
    int index;
  };
  // Index 2 is past the end of "Drums" and of "Drums|Kicks", so those refusals come from the
  // shortest entry in the tree; the last case refuses a top component that begins with a blank.
  for (const Refused& c : {Refused{"Drums", "X", 2},
                           {"Drums|Kicks", "X", 2},
                           {"Drums", "X", -1},
                           {"Drums|Kicks", "X|Y", 1},
                           {"Drums|Kicks", "", 1},
                           {"Drums|Kicks", "|", 1},
                           {"Drums", " X", 0}}) {
    EXPECT_FALSE(SRenameKeywordPaths(T(c.ancestor), T(c.name), c.index)(list))
        << c.ancestor << " " << c.name << " " << c.index;
    EXPECT_EQ(utf8(list), renamed) << c.ancestor << " " << c.name << " " << c.index;
  }
  // A blank component trims to an empty one: the rename would write "X|".
  std::vector<TString> blank = texts({"Pads", "Pads| "});
  EXPECT_FALSE(SRenameKeywordPaths(T("Pads"), T("X"), 0)(blank));
  EXPECT_EQ(utf8(blank), (Paths{"Pads", "Pads| "}));
  // Nothing at or below the ancestor: nothing to refuse.
  EXPECT_TRUE(SRenameKeywordPaths(T("Pads"), T("X"), 5)(list));
  EXPECT_EQ(utf8(list), renamed);

  list = texts({"Drums", "Drums|Kick", "DrumsX", "Bass|Drums"});
  // Removal works on whole leading components, so "DrumsX" and "Bass|Drums", which only share
  // letters, stay.
  EXPECT_TRUE(SRemoveUserKeywordTree(T("Drums"))(list));
  EXPECT_EQ(utf8(list), (Paths{"DrumsX", "Bass|Drums"}));
}

class UserKeywordsFile : public ::testing::Test {
protected:
  // Writes the bytes unchanged in binary mode, so line ends and a leading byte order mark reach
  // the loader exactly as given.
  quorvan::filesystem::path write(const char* name, const std::string& bytes) {
    const quorvan::filesystem::path file = mFolder.GetPath() / name;
    std::ofstream(file.string(), std::ios::binary) << bytes;
    return file;
  }

  NTestEnv::TTempFolder mFolder{"user-keywords"};
};

TEST_F(UserKeywordsFile, KeepsValidLinesInFileOrder) {
  auto collector = logtest::configureCollector();
  // The file starts with the UTF-8 form of U+FEFF and mixes CRLF and LF endings. The loader drops
  // the mark, the blank-led line, the empty line and both invalid paths, and it keeps the last
  // line even though it has no line end.
  const auto file = write("Keywords.txt", "\xEF\xBB\xBF"
                                          "Drums\r\n Leading blank\n\nDrums|Kick\n|bad\nA||B\nZ");
  EXPECT_EQ(utf8(SLoadUserKeywordsFile(file)), (Paths{"Drums", "Drums|Kick", "Z"}));
  // A missing file and a folder path both load as an empty list, and the collector check below
  // shows that neither of them logs anything.
  EXPECT_TRUE(SLoadUserKeywordsFile(mFolder.GetPath() / "Missing.txt").empty());
  EXPECT_TRUE(SLoadUserKeywordsFile(mFolder.GetPath()).empty());
  EXPECT_TRUE(collector->lines().empty());
}

// The list as the host writes it, one entry per line, and loaded again.
TEST_F(UserKeywordsFile, RenamedListSurvivesWriteAndLoad) {
  const Paths original = {"Drums", "Drums|Kick", "Bass"};
  // Ends each entry with LF as the host does, so a name containing a line break would split into
  // extra entries on load.
  const auto writeAndLoad = [&](const std::vector<TString>& list) {
    std::string bytes;
    for (const TString& entry : list)
      bytes += U(entry) + "\n";
    return utf8(SLoadUserKeywordsFile(write("Keywords.txt", bytes)));
  };
  // A name the file cannot hold as one line would come back as other
  // keywords ("A\nB" as A, B, A, B|Kick).
  const std::u16string refused[] = {
      u"A\nB",     u"A\rB",       u"A\r\nB",
      u"A\u0085B", u"A\u2028B",   u"A\u2029B",
      u"Perc\n",   u"\uFEFFPerc", std::u16string(u"A") + char16_t(0xD800) + u"B",
  };
  // Each refused name leaves the list untouched, so writing and loading returns the original three
  // entries.
  for (const std::u16string& name : refused) {
    std::vector<TString> list = texts(original);
    EXPECT_FALSE(SRenameKeywordPaths(T("Drums"), TString(name), 0)(list)) << U(TString(name));
    EXPECT_EQ(writeAndLoad(list), original) << U(TString(name));
  }
  // A name below the top may begin with U+FEFF; a tab inside a name stays.
  for (const auto& [name, index, expected] :
       {std::tuple{u"Perc", 0, Paths{"Perc", "Perc|Kick", "Bass"}},
        std::tuple{u"A\tB", 0, Paths{"A\tB", "A\tB|Kick", "Bass"}},
        std::tuple{u"\uFEFFKicks", 1, Paths{"Drums", "Drums|\xEF\xBB\xBFKicks", "Bass"}}}) {
    std::vector<TString> list = texts(original);
    const TString ancestor = T(index == 0 ? "Drums" : "Drums|Kick");
    EXPECT_TRUE(SRenameKeywordPaths(ancestor, TString(name), index)(list)) << expected[1];
    EXPECT_EQ(utf8(list), expected);
    EXPECT_EQ(writeAndLoad(list), expected);
  }
}

TEST_F(UserKeywordsFile, ReadFailureIsLoggedAndGivesNothing) {
  auto collector = logtest::configureCollector();
  // The line reader looks for the name with ".txt"; "Keywords" alone exists.
  const auto file = write("Keywords", "Drums\n");
  // A file named "Keywords" without an extension makes the read fail, and the loader turns that
  // into an empty result plus one log line.
  EXPECT_TRUE(SLoadUserKeywordsFile(file).empty());
  // The exception may report itself too; exactly one line is ours.
  const std::string prefix = "Database: Couldn't load user keywords file: ";
  int ours = 0;
  // Counts only lines that carry this loader's prefix, since the failing read may log on its own
  // as well.
  for (const std::string& line : logtest::withoutLineEnds(collector->lines()))
    ours += line.starts_with(prefix);
  EXPECT_EQ(ours, 1);
}

} // namespace
