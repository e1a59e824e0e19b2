/*
 * Tests read_file, which returns a file's bytes unchanged and throws filesystem_error with the
 * path, error code io_error and a fixed message prefix on failure. Each test gets a fresh folder
 * from mkdtemp, created in SetUp and removed in TearDown, and write puts the given bytes into a
 * file there.
 */
#include "quorvan/filesystem/read_file.h"

#include "quorvan/filesystem/filesystem_error.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = quorvan::filesystem;

namespace {

class ReadFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "readfile-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place and creates the folder.
    mDir = ::mkdtemp(pattern.data());
  }
  void TearDown() override { std::filesystem::remove_all(mDir); }

  std::string write(const std::string &name, const std::string &bytes) {
    const std::string file = (mDir / name).string();
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }

  std::filesystem::path mDir;
};

TEST_F(ReadFileTest, ReturnsEveryByte) {
  // The explicit length keeps the embedded NUL; the BOM, CRLF and 0xFF byte must all come back as
  // written, with no text conversion.
  const std::string bytes("\xEF\xBB\xBF-a=1\r\n\0-b\xFF", 12);
  EXPECT_EQ(fs::read_file(fs::path(write("o.txt", bytes))), bytes);
  EXPECT_EQ(fs::read_file(fs::path(write("empty.txt", ""))), "");
}

TEST_F(ReadFileTest, LargeFileIsReadWhole) {
  std::string bytes(100000, 'x');
  bytes.back() = 'y';
  EXPECT_EQ(fs::read_file(fs::path(write("big.txt", bytes))), bytes);
}

TEST_F(ReadFileTest, BackslashesSeparate) {
  write("b.txt", "content");
  // The file name is joined with a backslash, which read_file must treat as a separator.
  std::string windowsForm = mDir.string() + "\\b.txt";
  EXPECT_EQ(fs::read_file(fs::path(windowsForm)), "content");
}

TEST_F(ReadFileTest, FailureThrowsWithPathAndEio) {
  // A missing file, a folder and an empty path must all throw.
  for (const fs::path &p :
       {fs::path((mDir / "missing.txt").string()), fs::path(mDir.string()),
        fs::path()}) {
    try {
      fs::read_file(p);
      ADD_FAILURE() << "no exception for " << p;
    } catch (const fs::filesystem_error &e) {
      // rfind from position 0 tests that the message begins with the prefix and path.
      EXPECT_EQ(std::string(e.what()).rfind(
                    "Failed opening/closing file: " + p.string() + ": ", 0),
                0u)
          << e.what();
      EXPECT_EQ(e.code(), std::make_error_code(std::errc::io_error));
      EXPECT_EQ(e.path1(), p);
    }
  }
}

} // namespace
