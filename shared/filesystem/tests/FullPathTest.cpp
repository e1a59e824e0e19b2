/*
 * Checks that full_path joins a relative path to the current folder and folds . and .. segments
 * lexically, taking backslashes as separators and giving slashes. The fixture moves into a fresh
 * temporary tree before each test and back afterwards, so expected results are built from that
 * tree's root. The full() helper starts its error code set, so a call that never clears it fails
 * the test.
 */
#include "quorvan/filesystem/FullPath.h"

#include "RealFsTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <string>

namespace fs = quorvan::filesystem;

namespace {

// Runs in a private current folder and restores the old one.
class FullPathTest : public ::testing::Test {
protected:
  void SetUp() override {
    // getcwd with a null buffer and size zero allocates a buffer of the needed length, which is
    // copied into mOld and then released with free.
    char* old = ::getcwd(nullptr, 0);
    mOld = old;
    std::free(old);
    ASSERT_EQ(::chdir(mTree.root().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(::chdir(mOld.c_str()), 0); }

  std::string full(const std::u16string& text) {
    std::error_code ec = std::make_error_code(std::errc::io_error);
    fs::path p = fs::full_path(fs::path(text), ec);
    EXPECT_FALSE(ec) << fs::path(text).string();
    return p.string();
  }

  realfs::TempTree mTree;
  std::string mOld;
};

TEST_F(FullPathTest, ResolvesLexically) {
  const std::string here = mTree.root();
  const std::pair<std::u16string, std::string> cases[] = {
      {u"a", here + "/a"},
      {u"a\\b\\..\\c", here + "/a/c"},
      {u"./a//b/", here + "/a/b/"},
      {u"..", here.substr(0, here.rfind('/'))},
      {u"/x/./y/../z", "/x/z"},
      {u"\\x\\y", "/x/y"},
      {u"/../..", "/"},
      {u"/", "/"},
      {u"//<mem>/a/../b", "//<mem>/b"},
      {u"\\\\server\\share\\", "//server/share/"},
      {u"//<mem>", "//<mem>"},
      {u"Ä/ö", here + "/Ä/ö"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(full(text), expected) << fs::path(text).string();
}

TEST_F(FullPathTest, LongPathsHaveNoLimit) {
  std::u16string text;
  for (int i = 0; i < 600; ++i)
    text += u"segment/";
  text += u"end";
  const std::string result = full(text);
  // 600 repetitions of "segment/" give 4800 characters plus the root and "end", well past
  // PATH_MAX, so any fixed-size buffer of that length could not hold the result.
  EXPECT_GT(result.size(), static_cast<std::size_t>(PATH_MAX));
  EXPECT_EQ(result, mTree.root() + "/" + fs::path(text).string());
}

TEST_F(FullPathTest, EmptyPathFails) {
  std::error_code ec;
  EXPECT_EQ(fs::full_path(fs::path(), ec), fs::path());
  // An empty path is refused with ENOENT and an empty result rather than resolving to the current
  // folder.
  EXPECT_EQ(ec, std::error_code(ENOENT, std::system_category()));
}

} // namespace
