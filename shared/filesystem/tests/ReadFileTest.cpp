/*
 * Tests read_file, which returns a file's bytes as a string or throws filesystem_error carrying
 * the path and a reason. Each test writes its files into a private temporary tree. One case reads
 * through an in-memory file system mounted at a virtual root.
 */
#include "quorvan/filesystem/ReadFile.h"

#include "quorvan/filesystem/FilesystemError.h"

#include "MemoryFilesTestSupport.h"
#include "RealFsTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace fs = quorvan::filesystem;

namespace {

class ReadFileTest : public ::testing::Test {
protected:
  realfs::TempTree tree;
};

TEST_F(ReadFileTest, ReturnsEveryByte) {
  // These twelve bytes hold a BOM, CRLF, a NUL and 0xFF; the explicit length keeps the NUL. The
  // result must match byte for byte, with no text conversion.
  const std::string bytes("\xEF\xBB\xBF-a=1\r\n\0-b\xFF", 12);
  EXPECT_EQ(fs::read_file(fs::path(tree.write("o.txt", bytes))), bytes);
  EXPECT_EQ(fs::read_file(fs::path(tree.write("empty.txt", ""))), "");
}

TEST_F(ReadFileTest, LargeFileIsReadWhole) {
  std::string bytes(100000, 'x');
  bytes.back() = 'y';
  EXPECT_EQ(fs::read_file(fs::path(tree.write("big.txt", bytes))), bytes);
}

TEST_F(ReadFileTest, BackslashesSeparate) {
  tree.write("b.txt", "content");
  std::string windowsForm = tree.root() + "\\b.txt";
  EXPECT_EQ(fs::read_file(fs::path(windowsForm)), "content");
}

// The system's reason when it gave one, else EIO.
TEST_F(ReadFileTest, FailureThrowsWithPathAndReason) {
  // An empty path reports a missing file. A folder and an unserved virtual root both end as
  // io_error.
  const std::pair<fs::path, std::errc> cases[] = {
      {fs::path(tree.at("missing.txt")), std::errc::no_such_file_or_directory},
      {fs::path(), std::errc::no_such_file_or_directory},
      {fs::path(tree.root()), std::errc::io_error},
      // Virtual, and no file system serves it.
      {fs::path("//<none>/a"), std::errc::io_error},
  };
  for (const auto& [p, reason] : cases) {
    try {
      fs::read_file(p);
      ADD_FAILURE() << "no exception for " << p;
    } catch (const fs::filesystem_error& e) {
      // rfind at position 0 checks that the message starts with the prefix, the path and ': '. The
      // reason text after that is not fixed.
      EXPECT_EQ(std::string(e.what()).rfind("Failed opening/closing file: " + p.string() + ": ", 0),
                0u)
          << e.what();
      EXPECT_EQ(e.code(), std::make_error_code(reason)) << p;
      EXPECT_EQ(e.path1(), p);
    }
  }
}

TEST_F(ReadFileTest, VirtualPathIsReadThroughItsFileSystem) {
  // Paths under //<files> go to this in-memory file system while it lives. Its store gains a
  // 'closed:' prefix once the file is closed.
  const memfiles::ScopedMemoryFiles vfs(fs::path("//<files>"));
  vfs->store = "virtual bytes";
  EXPECT_EQ(fs::read_file(fs::path("//<files>/a")), "virtual bytes");
  // Closed once read.
  EXPECT_EQ(vfs->store, "closed:virtual bytes");
}

} // namespace
