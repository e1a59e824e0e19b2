/*
 * Tests the start-up helpers: the filter that turns UTF-16 arguments into code-page text and drops
 * a crashpad option pair, and the package path list in development and release modes. It also
 * covers the usage text and the wrapper that turns a thrown error into a printed message and
 * result 1.
 */
#include "AppHalvex/ProgramEntry.h"

#include "PythonTestSupport.h"
#include "quorvan/system/AnsiCodePage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Takes the vector by value so the strings behind the argv pointers live through the call.
std::vector<std::string> Filter(std::vector<std::u16string> arguments) {
  std::vector<const char16_t*> argv;
  for (const std::u16string& argument : arguments)
    argv.push_back(argument.c_str());
  return SFilterInterpreterArguments(static_cast<int>(argv.size()), argv.data());
}

using TTexts = std::vector<std::string>;

TEST(ProgramEntryTest, TheArgumentFilterDropsOnlyACompleteCrashpadPair) {
  struct TCase {
    std::vector<std::u16string> in;
    TTexts out;
  };
  // A pair is the exact flag plus whatever argument follows, even the flag again: in the sixth
  // case both flags go and "a" stays. A trailing lone flag, the = form and other casing are kept.
  const std::vector<TCase> cases{
      {{u"halvex", u"s.py", u"--crashpad-fd", u"7", u"-x"}, {"halvex", "s.py", "-x"}},
      {{u"halvex", u"s.py", u"--crashpad-fd"}, {"halvex", "s.py", "--crashpad-fd"}},
      {{u"halvex", u"--crashpad-fd=7"}, {"halvex", "--crashpad-fd=7"}},
      {{u"halvex", u"--CRASHPAD-FD", u"7"}, {"halvex", "--CRASHPAD-FD", "7"}},
      {{u"halvex", u"--log.level", u"warn", u"-c", u"pass"},
       {"halvex", "--log.level", "warn", "-c", "pass"}},
      {{u"halvex", u"--crashpad-fd", u"--crashpad-fd", u"a"}, {"halvex", "a"}},
      {{u"", u"-c"}, {"", "-c"}},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Filter(c.in), c.out);
}

TEST(ProgramEntryTest, ArgumentsAreConvertedToTheAnsiCodePage) {
  EXPECT_EQ(Filter({u"h", u"caf\u00e9 \u2713"}), (TTexts{"h", "caf\xC3\xA9 \xE2\x9C\x93"}));
  const std::string saved = quorvan::system::GetAnsiCodePage();
  quorvan::system::SetAnsiCodePage("CP1252");
  const TTexts converted = Filter({u"h", u"caf\u00e9 \u2713"});
  quorvan::system::SetAnsiCodePage(saved);
  // CP1252 writes é as the single byte E9 and has no check mark, which becomes ?; the saved code
  // page is restored before checking.
  EXPECT_EQ(converted, (TTexts{"h", "caf\xE9 ?"}));
}

TEST(ProgramEntryTest, TheDevelopmentPackagesAreTheVisibleSubFolders) {
  TTempDir dir;
  const std::filesystem::path python = dir.Path() / "AppHalvex/Python";
  for (const char* folder :
       {"a/Resources", "AppHalvex/Python/one", "AppHalvex/Python/.hidden", "elsewhere/two"})
    std::filesystem::create_directories(dir.Path() / folder);
  WriteTextFile((python / "file.py").string(), "");
  std::filesystem::create_directory_symlink(dir.Path() / "elsewhere/two", python / "linked");

  // Development mode reads AppHalvex/Python two folders above Resources and lists its visible
  // subfolders. A linked folder is kept under its link name, while the dot folder and the file are
  // skipped; order is not fixed, so the list is sorted.
  TTexts paths = SPackagePathList(true, (dir.Path() / "a/Resources").string());
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (TTexts{(python / "linked").string(), (python / "one").string()}));

  EXPECT_TRUE(SPackagePathList(true, "/nowhere/a/Resources").empty());
  TTexts collected{"kept"};
  // An empty path adds nothing and leaves what the list holds.
  CollectSubdirectories(quorvan::filesystem::path(), collected);
  EXPECT_EQ(collected, TTexts{"kept"});
}

TEST(ProgramEntryTest, TheReleasePackageIsAddedWhetherItExistsOrNot) {
  EXPECT_EQ(SPackagePathList(false, "/nowhere/Resources"),
            TTexts{"/nowhere/Resources/Python2/qvn.halvex"});
}

TEST(ProgramEntryTest, UsageText) {
  EXPECT_EQ(SUsageText(u"/p/halvex"),
            "Usage: \n\"/p/halvex\" (python interpeter arguments) [arg1] [arg2] ... \n");
}

} // namespace

namespace {

TEST(ProgramEntryTest, AnErrorThatLeavesTheStartUpIsReportedAndGivesOne) {
  EXPECT_EQ(SRunCatchingErrors([] { return 7; }), 7);
  testing::internal::CaptureStderr();
  const int standard = SRunCatchingErrors([]() -> int { throw std::runtime_error("no home"); });
  const int unknown = SRunCatchingErrors([]() -> int { throw 42; });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(standard, 1);
  EXPECT_EQ(unknown, 1);
  // A standard exception prints its text after "halvex: ", any other thrown value prints unknown
  // error, and both give 1.
  EXPECT_EQ(err, "halvex: no home\nhalvex: unknown error\n");
}

} // namespace
