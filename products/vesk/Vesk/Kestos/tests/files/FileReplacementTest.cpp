/*
 * Tests SReplaceFile, SDeleteFile and SMoveFile on real files in a fresh folder under the system
 * temp folder, which each test creates and removes. SReplaceFile must give the target the
 * replacement's bytes while keeping the target's own mode, and move the old bytes to an optional
 * backup. On failure it must leave every file as it was and log one line carrying the errno value.
 * Cross-file-system cases use a second folder under /dev/shm and are skipped when that folder
 * shares the root's device.
 */
#include "Kestos/files/FileUtilities.h"

#include "errors/ExceptionTestSupport.h"
#include "quorvan/testing/LogTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace stdfs = std::filesystem;

void WriteFile(const stdfs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

std::string ReadFile(const stdfs::path& file) {
  return logtest::readFile(file.string());
}

// Keeps only the permission bits, so file-type bits never enter a comparison.
stdfs::perms Mode(const stdfs::path& file) {
  return stdfs::status(file).permissions() & stdfs::perms::mask;
}

// Builds the UTF-16 native form that the replacement functions take, going through quorvan's path.
std::u16string Wide(const stdfs::path& p) {
  return quorvan::filesystem::path(p.string()).native();
}

// mkdtemp fills in the six X characters and creates the folder; if that fails, the result is an
// empty path.
stdfs::path MakeTempFolder(const stdfs::path& parent) {
  std::string pattern = (parent / "futil-replace-XXXXXX").string();
  const char* made = ::mkdtemp(pattern.data());
  return made ? stdfs::path(made) : stdfs::path();
}

class FileReplacementTest : public ::testing::Test {
protected:
  FileReplacementTest() : mRoot(MakeTempFolder(stdfs::temp_directory_path())) {}
  ~FileReplacementTest() override {
    // Passing an error_code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    stdfs::remove_all(mRoot, ignored);
    if (!mOther.empty())
      stdfs::remove_all(mOther, ignored);
  }

  stdfs::path At(const std::string& name) const { return mRoot / name; }

  // A folder on another file system than the root, or empty.
  stdfs::path OtherFileSystem() {
    // Two paths share a file system when stat reports the same st_dev. A failed stat or a shared
    // device gives an empty path, which callers treat as a reason to skip.
    struct stat root {};
    struct stat shm {};
    if (::stat(mRoot.c_str(), &root) != 0 || ::stat("/dev/shm", &shm) != 0 ||
        root.st_dev == shm.st_dev)
      return {};
    // Remembered in mOther so the destructor removes this folder too.
    mOther = MakeTempFolder("/dev/shm");
    return mOther;
  }

  std::vector<std::string> ReplaceLines() {
    // Keeps only the lines that mention SReplaceFile, so unrelated log output does not change the
    // counts the tests expect.
    std::vector<std::string> lines = mLines.Take();
    std::erase_if(lines, [](const std::string& line) {
      return line.find("SReplaceFile") == std::string::npos;
    });
    return lines;
  }

  // The exact line SReplaceFile logs on failure, with the errno value written as a decimal number.
  static std::string FailureLine(int error) {
    return "uncond-default: info: SReplaceFile: SReplaceFile failed with error code " +
           std::to_string(error);
  }

  stdfs::path mRoot;
  stdfs::path mOther;
  exctest::ChannelLines mLines;
};

TEST_F(FileReplacementTest, ReplaceKeepsTheModeAndMakesABackup) {
  WriteFile(At("target"), "old");
  // The target is 0640 and the replacement 0600, so the mode checked after the call shows which
  // file's mode survived.
  stdfs::permissions(At("target"), stdfs::perms::owner_read | stdfs::perms::owner_write |
                                       stdfs::perms::group_read);
  WriteFile(At("new"), "new");
  stdfs::permissions(At("new"), stdfs::perms::owner_read | stdfs::perms::owner_write);
  // A stale backup shows that an existing backup is overwritten, not kept.
  WriteFile(At("backup"), "stale");

  EXPECT_TRUE(SReplaceFile(Wide(At("target")), Wide(At("new")), Wide(At("backup"))));
  EXPECT_EQ(ReadFile(At("target")), "new");
  EXPECT_EQ(Mode(At("target")),
            stdfs::perms::owner_read | stdfs::perms::owner_write | stdfs::perms::group_read);
  EXPECT_EQ(ReadFile(At("backup")), "old");
  // The replacement file is gone after the call: it is moved in, not copied.
  EXPECT_FALSE(stdfs::exists(At("new")));

  WriteFile(At("newer"), "newer");
  // An empty backup name makes no backup, so the earlier backup still holds "old".
  EXPECT_TRUE(SReplaceFile(Wide(At("target")), Wide(At("newer")), u""));
  EXPECT_EQ(ReadFile(At("target")), "newer");
  EXPECT_EQ(ReadFile(At("backup")), "old");
  EXPECT_TRUE(ReplaceLines().empty());
}

TEST_F(FileReplacementTest, FailedReplacementsChangeNothing) {
  WriteFile(At("target"), "old");
  WriteFile(At("new"), "new");
  WriteFile(At("locked"), "locked");
  stdfs::permissions(At("locked"), stdfs::perms::owner_read);
  stdfs::create_directory(At("folder"));

  // Each case fails for its own reason and must log exactly that errno. A missing side gives
  // ENOENT, a read-only target gives EACCES, and a folder on either side gives EISDIR.
  const struct {
    const char* replaced;
    const char* replacement;
    int error;
  } cases[] = {
      {"missing", "new", ENOENT}, {"target", "missing", ENOENT}, {"locked", "new", EACCES},
      {"folder", "new", EISDIR},  {"target", "folder", EISDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.replaced + std::string(" by ") + c.replacement);
    EXPECT_FALSE(SReplaceFile(Wide(At(c.replaced)), Wide(At(c.replacement)), Wide(At("bak"))));
    EXPECT_EQ(ReplaceLines(), std::vector<std::string>{FailureLine(c.error)});
  }
  EXPECT_EQ(ReadFile(At("target")), "old");
  EXPECT_EQ(ReadFile(At("new")), "new");
  EXPECT_EQ(ReadFile(At("locked")), "locked");
  EXPECT_EQ(Mode(At("locked")), stdfs::perms::owner_read);
  EXPECT_FALSE(stdfs::exists(At("missing")));
  // No failed case leaves a backup file or creates the missing name.
  EXPECT_FALSE(stdfs::exists(At("bak")));
}

TEST_F(FileReplacementTest, BackupMovesBackWhenTheNewFileCannotMoveIn) {
  // The replacement lives on another device, so it cannot simply be renamed onto the target's file
  // system.
  const stdfs::path other = OtherFileSystem();
  if (other.empty())
    GTEST_SKIP() << "needs /dev/shm on a file system of its own";
  WriteFile(At("target"), "old");
  WriteFile(other / "new", "new");
  stdfs::permissions(other / "new", stdfs::perms::owner_read | stdfs::perms::owner_write);

  // The call fails with EXDEV. The expected end state is the starting one: the target still holds
  // "old", no "bak" exists, and the replacement is untouched with its 0600 mode.
  EXPECT_FALSE(SReplaceFile(Wide(At("target")), Wide(other / "new"), Wide(At("bak"))));
  EXPECT_EQ(ReplaceLines(), std::vector<std::string>{FailureLine(EXDEV)});
  EXPECT_EQ(ReadFile(At("target")), "old");
  EXPECT_FALSE(stdfs::exists(At("bak")));
  EXPECT_EQ(ReadFile(other / "new"), "new");
  EXPECT_EQ(Mode(other / "new"), stdfs::perms::owner_read | stdfs::perms::owner_write);
}

TEST_F(FileReplacementTest, DeleteFile) {
  WriteFile(At("file"), "x");
  stdfs::create_directory(At("folder"));
  EXPECT_TRUE(SDeleteFile(Wide(At("file"))));
  EXPECT_FALSE(stdfs::exists(At("file")));
  // Deleting a file that is already gone returns false.
  EXPECT_FALSE(SDeleteFile(Wide(At("file"))));
  // Folders are refused and left in place.
  EXPECT_FALSE(SDeleteFile(Wide(At("folder"))));
  EXPECT_TRUE(stdfs::is_directory(At("folder")));
}

TEST_F(FileReplacementTest, MoveFile) {
  WriteFile(At("a"), "a");
  WriteFile(At("taken"), "taken");
  stdfs::create_directories(At("folder/sub"));

  EXPECT_TRUE(SMoveFile(Wide(At("a")), Wide(At("b"))));
  EXPECT_EQ(ReadFile(At("b")), "a");
  EXPECT_FALSE(stdfs::exists(At("a")));

  // Never over an existing name.
  EXPECT_FALSE(SMoveFile(Wide(At("b")), Wide(At("taken"))));
  EXPECT_EQ(ReadFile(At("b")), "a");
  EXPECT_EQ(ReadFile(At("taken")), "taken");

  // Folders move too, together with their contents.
  EXPECT_TRUE(SMoveFile(Wide(At("folder")), Wide(At("moved"))));
  EXPECT_TRUE(stdfs::is_directory(At("moved/sub")));
  EXPECT_FALSE(SMoveFile(Wide(At("missing")), Wide(At("c"))));

  const stdfs::path other = OtherFileSystem();
  if (other.empty())
    return;
  // Across file systems the move still succeeds and removes the source, which a plain rename
  // cannot do.
  EXPECT_TRUE(SMoveFile(Wide(At("b")), Wide(other / "b")));
  EXPECT_EQ(ReadFile(other / "b"), "a");
  EXPECT_FALSE(stdfs::exists(At("b")));
  // The rule against overwriting an existing name holds across file systems as well.
  EXPECT_FALSE(SMoveFile(Wide(At("taken")), Wide(other / "b")));
  EXPECT_EQ(ReadFile(At("taken")), "taken");
}

} // namespace
