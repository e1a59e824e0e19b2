#include "quorvan/filesystem/ReadFile.h"

#include "quorvan/filesystem/FilesystemError.h"

#include "MemoryFilesTestSupport.h"
#include "RealFsTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace fs = quorvan::filesystem;

namespace {

class ReadFileTest : public ::testing::Test {
protected:
  realfs::TempTree tree;
};

TEST_F(ReadFileTest, ReturnsEveryByte) {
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

TEST_F(ReadFileTest, FailureThrowsWithPathAndEio) {
  // The last one is virtual, and no file system serves it.
  for (const fs::path& p : {fs::path(tree.at("missing.txt")), fs::path(tree.root()), fs::path(),
                            fs::path("//<none>/a")}) {
    try {
      fs::read_file(p);
      ADD_FAILURE() << "no exception for " << p;
    } catch (const fs::filesystem_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Failed opening/closing file: " + p.string() + ": ", 0),
                0u)
          << e.what();
      EXPECT_EQ(e.code(), std::make_error_code(std::errc::io_error));
      EXPECT_EQ(e.path1(), p);
    }
  }
}

TEST_F(ReadFileTest, VirtualPathIsReadThroughItsFileSystem) {
  const memfiles::ScopedMemoryFiles vfs(fs::path("//<files>"));
  vfs->store = "virtual bytes";
  EXPECT_EQ(fs::read_file(fs::path("//<files>/a")), "virtual bytes");
  // Closed once read.
  EXPECT_EQ(vfs->store, "closed:virtual bytes");
}

} // namespace
