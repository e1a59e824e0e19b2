/*
 * Tests that MakeTemporaryFolder creates distinct owner-only folders from a template under a base,
 * and that RemoveFolderTree deletes whole trees even when permissions or path length stand in the
 * way. It also checks that a failed creation throws std::system_error naming the template path.
 */
#include "quorvan/system/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

namespace fs = std::filesystem;
using quorvan::system::MakeTemporaryFolder;
using quorvan::system::RemoveFolderTree;

TEST(TemporaryFolderTest, MakesUniquePrivateFoldersAndRemovesThemWhole) {
  const std::string base = fs::temp_directory_path().string();
  const std::string first = MakeTemporaryFolder(base, "tmpfolder");
  // A trailing slash on the base must still give a folder directly inside it.
  const std::string second = MakeTemporaryFolder(base + "/", "tmpfolder");
  EXPECT_NE(first, second);
  EXPECT_EQ(fs::path(first).parent_path(), fs::path(base));
  // The name keeps the template's length, so the six X are each replaced by one character.
  EXPECT_EQ(fs::path(first).filename().string().size(), std::string("tmpfolder-XXXXXX").size());
  struct stat info {};
  ASSERT_EQ(::stat(first.c_str(), &info), 0);
  // Masking with 07777 keeps the setuid, setgid and sticky bits too, so they must all be clear.
  EXPECT_EQ(info.st_mode & 07777, 0700u);

  // Read-only and closed folders inside must not stop the removal.
  fs::create_directories(first + "/open/closed");
  std::ofstream(first + "/open/closed/file") << "x";
  ::chmod((first + "/open/closed").c_str(), 0);
  ::chmod((first + "/open").c_str(), 0500);
  ::chmod(first.c_str(), 0500);
  RemoveFolderTree(first);
  RemoveFolderTree(second);
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second));
  RemoveFolderTree(""); // nothing to do
}

TEST(TemporaryFolderTest, RemovesTreesDeeperThanThePathLimit) {
  const std::string root = MakeTemporaryFolder(fs::temp_directory_path().string(), "tmpfolder");
  const std::string name(200, 'd');
  int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Thirty levels of 200-byte names make a path of over 6,000 bytes, past the path limit, so each
  // level is made and opened relative to the previous descriptor.
  for (int level = 0; level < 30 && dir >= 0; ++level) {
    ASSERT_EQ(::mkdirat(dir, name.c_str(), 0700), 0);
    const int next = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(dir);
    dir = next;
  }
  ASSERT_GE(dir, 0);
  ::close(dir);
  RemoveFolderTree(root);
  EXPECT_FALSE(fs::exists(root));
}

TEST(TemporaryFolderTest, ReportsWhyAFolderCannotBeMade) {
  try {
    MakeTemporaryFolder("/nonexistent-halvex-base", "tmpfolder");
    FAIL() << "no error";
  } catch (const std::system_error& error) {
    // The base folder itself is missing, hence ENOENT.
    EXPECT_EQ(error.code().value(), ENOENT);
    EXPECT_NE(std::string(error.what()).find("/nonexistent-halvex-base/tmpfolder-XXXXXX"),
              std::string::npos);
  }
}

} // namespace
