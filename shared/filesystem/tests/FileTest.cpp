/*
 * Checks RealFileImpl, a stream opened on a real file, and File, which open_file_impl builds for a
 * path. RealFileImpl opens and closes one file at a time: open returns the stream, close flushes
 * it, and failures carry the system's error. Opening while already open aborts. File::open creates
 * or empties the file and leaves its impl closed. Paths under a registered virtual prefix open
 * through that memory filesystem, and unregistered prefixes have no impl and fail with ENODEV.
 */
#include "quorvan/filesystem/File.h"

#include "quorvan/filesystem/RealFileImpl.h"

#include "MemoryFilesTestSupport.h"
#include "RealFsTestSupport.h"

#include <gtest/gtest.h>

#include <istream>
#include <iterator>
#include <string>

namespace fs = quorvan::filesystem;
using fs::path;

namespace {

const std::error_code kEio(EIO, std::generic_category());

TEST(RealFileImplTest, WritesAndReadsThroughItsStream) {
  realfs::TempTree tree;
  const std::string file = tree.at("Größe ü.txt");
  fs::RealFileImpl impl;
  std::error_code ec;
  // open returns the stream, so the write chains directly onto the call.
  impl.open(path(file), std::ios_base::out, ec) << "bytes";
  EXPECT_FALSE(ec);
  EXPECT_TRUE(impl.isOpen());
  impl.close(ec);
  EXPECT_FALSE(ec);
  EXPECT_FALSE(impl.isOpen());

  std::iostream& in = impl.open(path(file), std::ios_base::in, ec);
  EXPECT_FALSE(ec);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "bytes");
}

TEST(RealFileImplTest, BackslashesSeparate) {
  realfs::TempTree tree;
  tree.folder("sub");
  tree.write("sub/f", "x");
  fs::RealFileImpl impl;
  std::error_code ec;
  // The backslashes in root\sub\f act as separators, so the call opens sub/f.
  impl.open(path(tree.root() + "\\sub\\f"), std::ios_base::in, ec);
  EXPECT_FALSE(ec);
}

// A failure gives the system's reason, EIO only when the system gave none.
TEST(RealFileImplTest, FailuresGiveTheSystemsReasonAndEbadf) {
  realfs::TempTree tree;
  fs::RealFileImpl impl;
  std::error_code ec;
  // The parent folder is missing, so the stream fails and ENOENT comes from the system.
  std::iostream& stream = impl.open(path(tree.at("missing/x")), std::ios_base::out, ec);
  EXPECT_EQ(ec, std::error_code(ENOENT, std::generic_category()));
  EXPECT_TRUE(stream.fail());
  EXPECT_FALSE(impl.isOpen());
  // Closing an impl that never opened reports EBADF.
  impl.close(ec);
  EXPECT_EQ(ec, std::error_code(EBADF, std::generic_category()));
  // trunc without out is not a mode the stream accepts, so no errno is set and the failure falls
  // back to EIO.
  impl.open(path(tree.at("bad-mode")), std::ios_base::trunc, ec);
  EXPECT_EQ(ec, kEio);

  // A failed open leaves the object usable.
  impl.open(path(tree.at("now")), std::ios_base::out, ec);
  EXPECT_FALSE(ec);
}

// Writes to /dev/full fail with ENOSPC. "lost" stays buffered until close, so the failed flush
// must surface from close. The test is skipped where /dev/full is not writable.
TEST(RealFileImplTest, FailedFlushOnCloseGivesItsReason) {
  if (::access("/dev/full", W_OK) != 0)
    GTEST_SKIP() << "no /dev/full";
  fs::RealFileImpl impl;
  std::error_code ec;
  impl.open(path("/dev/full"), std::ios_base::out, ec) << "lost";
  ASSERT_FALSE(ec);
  impl.close(ec);
  EXPECT_EQ(ec, std::error_code(ENOSPC, std::generic_category()));
}

TEST(RealFileImplDeathTest, OpeningTwiceAborts) {
  realfs::TempTree tree;
  const path file(tree.at("f"));
  // The second open trips an assertion whose message contains !isOpen(); the parentheses are
  // escaped because EXPECT_DEATH matches a regular expression.
  EXPECT_DEATH(
      {
        fs::RealFileImpl impl;
        std::error_code ec;
        impl.open(file, std::ios_base::out, ec);
        impl.open(file, std::ios_base::out, ec);
      },
      "!isOpen\\(\\)");
}

TEST(FileTest, OpenCreatesOrEmptiesTheFile) {
  realfs::TempTree tree;
  const std::string old = tree.write("old", "content");
  // old holds "content" and must come out empty; new does not exist yet and must be created.
  for (const std::string& file : {old, tree.at("new")}) {
    fs::File f = fs::open_file_impl(path(file));
    EXPECT_EQ(f.path(), path(file));
    // Starting from EIO proves that a successful open clears the code.
    std::error_code ec = kEio;
    f.open(ec);
    EXPECT_FALSE(ec);
    EXPECT_FALSE(f.impl()->isOpen());
    EXPECT_EQ(realfs::read_bytes(file), "");
    // Only the owner's read and write bits are checked.
    EXPECT_EQ(realfs::mode_bits(file) & 0600, 0600u);
  }
  // The system's reason, not a plain I/O error.
  fs::File missing = fs::open_file_impl(path(tree.at("no/such")));
  std::error_code ec;
  missing.open(ec);
  EXPECT_EQ(ec, std::error_code(ENOENT, std::generic_category()));
}

TEST(FileTest, VirtualPathsOpenThroughTheirFilesystem) {
  // Paths under //<files> are served by this in-memory filesystem while vfs is in scope.
  const memfiles::ScopedMemoryFiles vfs(path("//<files>"));

  fs::File f = fs::open_file_impl(path("//<files>/a"));
  std::error_code ec;
  f.open(ec);
  EXPECT_FALSE(ec);
  // The store's record shows the open reached the memory filesystem rather than the disk.
  EXPECT_EQ(vfs->store, "closed:");
}

TEST(FileTest, UnregisteredVirtualPathHasNothingToOpen) {
  fs::File f = fs::open_file_impl(path("//<none>/a"));
  EXPECT_EQ(f.impl(), nullptr);
  std::error_code ec;
  f.open(ec);
  EXPECT_EQ(ec, std::error_code(ENODEV, std::generic_category()));
}

} // namespace
