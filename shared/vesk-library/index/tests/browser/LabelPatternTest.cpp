// The search term's full-text expression: control bytes, query syntax,
// thousands of words and words far longer than a name stay words of the
// term, through every kind of label slot of the browser, on a small library
// built through the database's writers; never query syntax, never an SQL
// error, never a cost out of proportion.

#include "filedb/FileDatabaseFixture.h"

#include "quorvan/vesk_library/LabelPattern.h"
#include "quorvan/vesk_library/Metadata.h"
#include "quorvan/vesk_library/browser/LFileSystem.h"
#include "quorvan/vesk_library/filedb/SearchTokenizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = quorvan::filesystem;
using quorvan::vesk_library::Metadata;
using TNames = std::vector<std::string>;

constexpr std::int32_t kRed = 3;

std::string Repeated(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i)
    text += piece;
  return text;
}

std::string Quoted(const std::string& phrase) {
  return "\"" + phrase + "\"";
}

TEST(SearchTermExpressionTest, ControlBytesSyntaxAndBounds) {
  const std::string run(300, 'a');
  const std::string longest = run.substr(0, kMaxSearchWordBytes);
  const std::string accented = Repeated("\xC3\xA9", 200);
  const struct {
    const char* what;
    std::string term;
    std::string expression;
  } cases[] = {
      {"control bytes are blanks",
       std::string("a\0b\x01"
                   "c\x1f"
                   "d\x7f"
                   "e",
                   9),
       "\"a\" \"b\" \"c\" \"d\" \"e\""},
      {"'^' and '\"' split a phrase", "^strings str^ings ^ \"^\" say\"hi",
       "\"strings\" \"str ings\" \"say hi\""},
      {"the prefix mark stays last", "say\"hi* tail^* ^^*", "\"say hi*\" \"tail*\""},
      {"'@' and '#' words stay", "@@@ # C#", "\"@@@\" \"#\" \"C#\""},
      {"a long run is cut", run + "*", Quoted(longest + "*")},
      {"not inside a code point", accented, Quoted(accented.substr(0, 254))},
      {"separators before it go", "((" + run, Quoted(longest)},
      {"a long word keeps the runs that fit", Repeated("ab-", 100),
       Quoted(Repeated("ab-", 84) + "ab")},
      {"words while their bytes fit", longest + " " + longest + " abc",
       Quoted(longest) + " " + Quoted(longest)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SMatchExpressionForSearchTerm(c.term), c.expression) << c.what;

  std::string words;
  std::string kept;
  for (std::size_t i = 0; i < 2 * kMaxSearchTermWords; ++i) {
    words += "w" + std::to_string(i) + " ";
    if (i < kMaxSearchTermWords)
      kept += (i ? " " : "") + Quoted("w" + std::to_string(i));
  }
  EXPECT_EQ(SMatchExpressionForSearchTerm(words), kept);
}

// The library (below the suite's tree): the pack folder Alpha, a library
// place of kind 0, holds red files: "Bright Strings.wav", "@@@.wav",
// "###.wav", "long.wav", whose device name is one run of 600 letters, and
// names that hold query syntax between their words.
class LabelPatternTest : public filedbtest::LibraryFixture<LabelPatternTest> {
protected:
  static void SetUpTestSuite() {
    TRefPtr<TFileDatabase> database = PrepareLibrary("label-pattern", "/db/files.db");
    MakeOnDisk("/lib/Alpha", true);
    Metadata pack;
    pack.mVersion = 8;
    pack.mFileType = SFourCharCode("lfld");
    pack.setValue<std::string>(SFourCharCode("PaId"), std::string("pack.alpha"));
    const std::uint32_t alpha = database->AddOrUpdateFileForPath(Path("/lib/Alpha"), pack);
    ASSERT_GE(alpha, 1u);
    for (const char* name : {"Bright Strings.wav", "@@@.wav", "###.wav", "long.wav"})
      AddRedFile(*database, name);
    for (const char* name : kSyntaxNames)
      AddRedFile(*database, name);
    database->SetLibraryFolders({{alpha, 0, TString("Alpha")}});
    database->Close();
  }

  static constexpr const char* kSyntaxNames[] = {"a^b.wav", "say\"hi.wav", "\"Dry\"^Kit^.wav",
                                                 "take*2.wav"};

  static void AddRedFile(TFileDatabase& database, const char* name) {
    const std::string relative = std::string("/lib/Alpha/") + name;
    MakeOnDisk(relative, false);
    Metadata metadata;
    metadata.mVersion = 1;
    metadata.setValue<std::string>(SFourCharCode("DvAN"), LongWord());
    const std::uint32_t id = database.AddOrUpdateFileForPath(
        Path(relative),
        relative.ends_with("long.wav") ? std::optional<Metadata>(metadata) : std::nullopt);
    ASSERT_GE(id, 1u) << name;
    database.GetImportExport().SetColor(static_cast<std::int32_t>(id), kRed, true);
  }

  static std::string LongWord() { return Repeated("LongWord", 75); }

  static TNames Names(const std::vector<TFileData>& rows) { return filedbtest::SortedNames(rows); }

  // Each term finds its files, and only those, through every kind of label
  // slot of a browser on the library.
  struct TSearchCase {
    const char* what;
    std::string term;
    TNames files;
  };
  void ExpectFoundInEveryLabelSlot(const std::vector<TSearchCase>& cases) {
    const std::uint32_t alpha = Db().FindFileIdForPath(Path("/lib/Alpha"));
    const std::uint32_t lib = Db().FindFileIdForPath(Path("/lib"));
    CloseDatabase();
    TRefPtr<LFileSystem> fileSystem(new LFileSystem());
    fileSystem->OpenDatabase(fs::path(File()), 1, 0, 0);
    NFileSystemLibrary::ILibrary& library = *fileSystem;
    for (const auto& c : cases) {
      ASSERT_TRUE(SIsSearchTermUsable(c.term)) << c.what;
      EXPECT_EQ(Names(library.GetChildren(alpha, c.term, {})), c.files) << c.what;
      EXPECT_EQ(Names(library.GetGrandChildren(static_cast<std::int32_t>(lib), c.term, {})),
                c.files)
          << c.what;
      EXPECT_EQ(Names(library.GetFilesOrFoldersForMask(c.term, kAllFileKinds)), c.files) << c.what;
      EXPECT_EQ(Names(library.GetColorLabelItems(kRed, c.term, {})), c.files) << c.what;
      const std::vector<TPackData> packs = library.LoadPacks(c.term, {});
      EXPECT_EQ(packs.size(), c.files.empty() ? 0u : 1u) << c.what;
    }
  }
};

// Outside text must never become query syntax nor an SQL error, through
// any label slot.
TEST_F(LabelPatternTest, HostileTermsAreWordsInEveryLabelSlot) {
  const TNames bright{"Bright Strings.wav"};
  std::string distinctWords;
  for (int i = 0; i < 4096; ++i)
    distinctWords += "w" + std::to_string(i) + " ";
  ExpectFoundInEveryLabelSlot({
      {"a plain word", "strings", bright},
      {"'^' anchors nothing", "^strings", bright},
      {"'^' splits a word", "bri^ght", {}},
      {"a NUL byte", std::string("bright\0strings", 14), bright},
      {"control bytes", "bright\x01\x1f\x7fstrings", bright},
      {"only control bytes", std::string("\0\x01\x02", 3), {}},
      {"'@' alone", "@@@", {"@@@.wav"}},
      {"'#' alone", "###", {"###.wav"}},
      {"4,096 words", Repeated("bright ", 4096), bright},
      {"4,096 different words", distinctWords, {}},
      {"a 32 KB camel-case word", Repeated("aB", 16384), {}},
      {"a word longer than the bound", LongWord(), {"long.wav"}},
      {"its prefix", LongWord().substr(0, 400) + "*", {"long.wav"}},
  });
}

// The search text splits a name's words at '^' and '"' (and at '*'), so a
// term splits there too: a name is found by its own text, with or without
// its extension, and the parts glued together find nothing.
TEST_F(LabelPatternTest, NamesWithQuerySyntaxAreFoundByTheirOwnText) {
  std::vector<TSearchCase> cases;
  for (const char* name : kSyntaxNames) {
    const std::string text(name);
    cases.push_back({name, text, {text}});
    cases.push_back({name, text.substr(0, text.size() - 4), {text}});
  }
  cases.push_back({"the words apart", "a b", {"a^b.wav"}});
  cases.push_back({"the words apart, prefix", "say h*", {"say\"hi.wav"}});
  for (const char* glued : {"sayhi", "drykit", "take2"})
    cases.push_back({glued, glued, {}});
  ExpectFoundInEveryLabelSlot(cases);
}

} // namespace
