/*
 * Tests the test-only helpers: a scoped override of a global test flag, the test files folder
 * chosen from an option or the checkout, and a temporary folder that removes itself. The option
 * tests write an options file and load it before asking for the folder.
 */
#include "Kestos/environment/TestEnv.h"

#include <gtest/gtest.h>

namespace {

// Each override clears the flag and returns a function that restores the value it found. Restoring
// inner then outer gives true both times, and a copy of the inner restorer still writes true
// later.
TEST(TestEnvTest, NestedOverridesRestoreInReverseOrder) {
  ASSERT_FALSE(NTestEnv::sTestFlag);
  NTestEnv::sTestFlag = true;
  auto restoreOuter = NTestEnv::SScopedFlagOverride();
  EXPECT_FALSE(NTestEnv::sTestFlag);
  NTestEnv::sTestFlag = true;
  auto restoreInner = NTestEnv::SScopedFlagOverride();
  const auto copy = restoreInner;
  EXPECT_FALSE(NTestEnv::sTestFlag);
  restoreInner();
  EXPECT_TRUE(NTestEnv::sTestFlag);
  restoreOuter();
  EXPECT_TRUE(NTestEnv::sTestFlag);

  // Every copy restores the value of its override.
  NTestEnv::sTestFlag = false;
  copy();
  EXPECT_TRUE(NTestEnv::sTestFlag);
  NTestEnv::sTestFlag = false;
}

} // namespace

#include "Kestos/environment/AppPaths.h"
#include "diagnostics/OptionsTestSupport.h"
#include "quorvan/filesystem/Operations.h"

#include <fstream>

namespace {

namespace fs = quorvan::filesystem;

class TestFilesFolderTest : public optstest::OptionsTest {
protected:
  // The options are loaded before any query, because STestFilesFolder reads them.
  void Load(const std::string& options) {
    mMainFile.Set(Write("Options.txt", options).c_str());
    LOptionsHelper::LoadOptions();
  }
};

TEST_F(TestFilesFolderTest, OptionWinsOverTheCheckout) {
  Load("'-_TestFiles=/data/test files'");
  EXPECT_EQ(NTestEnv::STestFilesFolder().string(), "/data/test files");
}

TEST_F(TestFilesFolderTest, OptionWithoutValueGivesEmptyPathAndAnErrorLine) {
  Load("-_TestFiles");
  logtest::CapturedLines lines;
  EXPECT_TRUE(NTestEnv::STestFilesFolder().empty());
  EXPECT_EQ(lines.Lines(),
            std::vector<std::string>{"error: TestEnv: '_TestFiles' option without parameter"});
}

// Without the option, the answer is the checkout's products/vesk/test-files, or empty when the
// executable is not in a checkout.
TEST_F(TestFilesFolderTest, WithoutOptionTheCheckoutsFolderOrNothing) {
  Load("");
  const fs::path root = SFindDevelopmentRoot(SExecutablePath());
  const fs::path folder = NTestEnv::STestFilesFolder();
  if (root.empty())
    EXPECT_TRUE(folder.empty());
  else
    EXPECT_EQ(folder.string(), root.string() + "/products/vesk/test-files");
}

// The folder is removed on scope exit unless kept. With keep set, Cleanup leaves both the path and
// the folder. Without it, Cleanup removes the folder and clears the path, and a second Cleanup is
// harmless.
TEST(TempFolderTest, RemovesItselfUnlessKept) {
  fs::path removed;
  {
    NTestEnv::TTempFolder folder("halvex-temp");
    removed = folder.GetPath();
    EXPECT_EQ(folder.GetName(), "halvex-temp");
    EXPECT_TRUE(fs::is_directory(removed));
    std::ofstream((removed / fs::path("a.txt")).string()) << "x";
  }
  EXPECT_FALSE(fs::exists(removed));

  fs::path kept;
  {
    NTestEnv::TTempFolder folder("halvex-temp");
    kept = folder.GetPath();
    folder.SetKeep(true);
    folder.Cleanup();
    EXPECT_EQ(folder.GetPath().string(), kept.string());
  }
  EXPECT_TRUE(fs::is_directory(kept));
  std::error_code ignored;
  fs::remove_all(kept, ignored);

  NTestEnv::TTempFolder folder("halvex-temp");
  const fs::path path = folder.GetPath();
  folder.Cleanup();
  EXPECT_TRUE(folder.GetPath().empty());
  EXPECT_FALSE(fs::exists(path));
  folder.Cleanup(); // nothing left to remove
}

} // namespace
