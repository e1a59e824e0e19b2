/*
 * Tests the in-memory file system registered under kRoot, both through the generic fs operations
 * that send a //<mem> path to it and through its own methods, which take inner paths. Each test
 * builds a tree with the fixture's folder() and file() helpers, takes a sorted snapshot with
 * tree(), runs the operation, and checks the result and the error code. When the operation fails,
 * it also checks that the snapshot is unchanged. Table-driven tests call reset() before each case
 * so every case starts from the same tree. Error codes start as io_error, so comparing with
 * kCleared shows that the call really cleared them.
 */
#include "quorvan/filesystem/MemoryVfs.h"

#include "MemoryVfsTestSupport.h"
#include "quorvan/filesystem/Copy.h"
#include "quorvan/filesystem/CopyOptions.h"
#include "quorvan/filesystem/Operations.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace memvfs;
using fs::copy_options;
using fs::file_type;

// The largest uint64_t, which remove_all is expected to return alongside invalid_argument in
// RemoveAndRemoveAll.
constexpr std::uint64_t kAllOnes = std::numeric_limits<std::uint64_t>::max();
// A default error_code, the value every call must leave behind when it succeeds.
const std::error_code kCleared;

using MemoryVfsTest = MemoryVfsFixture;

// Starts from a tree that has only the top node and no "/" folder under it, so tests can watch
// that folder being created.
class MemoryVfsBareTest : public MemoryVfsFixture {
protected:
  MemoryVfsBareTest() { reset(fs::MemoryTree::top_node_only); }
};

// resolve keeps a stack of the nodes it has walked through; "." stays put and ".." pops one node.
TEST_F(MemoryVfsTest, LookupWalksNamesDotsAndTheNodeStack) {
  const auto b = folder("/a/b");
  const auto a = node("/a");
  file("/f.txt");
  const auto top = mem->root();
  struct Case {
    const char16_t* p;
    std::shared_ptr<fs::FSNode> node;
    std::errc error;
  };
  // "/.." pops "/" back to the top, and one more ".." at the top is still tolerated. A second
  // extra ".." fails: "/../../.." does, and so does the fifth ".." after the three names "/", "a"
  // and "b".
  const Case cases[] = {
      {u"/a/./b/../b", b, {}},
      {u"\\a\\b", b, {}},
      {u"/a/", a, {}},
      {u"", top, {}},
      {u"/..", top, {}},
      {u"/../..", top, {}},
      {u"/../../..", nullptr, std::errc::no_such_file_or_directory},
      // Three names, then four ".." still succeed; a fifth does not.
      {u"/a/b/../../../..", top, {}},
      {u"/a/b/../../../../..", nullptr, std::errc::no_such_file_or_directory},
      {u"/missing", nullptr, std::errc::no_such_file_or_directory},
      {u"/f.txt/x", nullptr, std::errc::not_a_directory},
      {u"/f.txt/..", nullptr, std::errc::not_a_directory},
  };
  for (const Case& c : cases) {
    std::error_code ec = code(std::errc::io_error);
    // The last argument false makes resolve only look up; the fixture's folder() passes true so
    // that missing folders are made.
    EXPECT_EQ(fs::detail::resolve(top, path(c.p), ec, false), c.node) << path(c.p).string();
    // On success the code must be cleared even though it started as io_error; on failure it must
    // be the listed code.
    EXPECT_EQ(ec, c.node ? kCleared : code(c.error)) << path(c.p).string();
  }
}

// Successful queries go through fs:: with //<mem> paths, and any "." or ".." in them must resolve
// to the same node.
TEST_F(MemoryVfsTest, QueriesOfFoundAndMissingPaths) {
  const auto f = file("/d/f", "abc", 7);
  std::error_code ec = code(std::errc::io_error);
  EXPECT_EQ(fs::status(kRoot / "d/f", ec), (fs::file_status{file_type::regular, 0xFFFF}));
  EXPECT_EQ(fs::symlink_status(kRoot / "d", ec), (fs::file_status{file_type::directory, 0xFFFF}));
  EXPECT_EQ(fs::file_size(kRoot / "d/f", ec), 3u);
  EXPECT_EQ(fs::hard_link_count(kRoot / "d/f", ec), 1u);
  EXPECT_EQ(fs::last_write_time(kRoot / "d/f", ec), at_seconds(7));
  // Setting the time through "d/./f" must change the very node returned by file(), checked through
  // its field.
  fs::last_write_time(kRoot / "d/./f", at_seconds(9), ec);
  EXPECT_EQ(f->mLastWriteTime, at_seconds(9));
  EXPECT_TRUE(fs::equivalent(kRoot / "d/f", kRoot / "d/../d/f", ec));
  EXPECT_FALSE(fs::equivalent(kRoot / "d/f", kRoot / "d", ec));
  EXPECT_EQ(ec, kCleared);

  // A missing path is an answer for status, a failure for the rest.
  const path missing = kRoot / "d/x";
  // Unlike on disk, a missing path gives status not_found with the code cleared, and remove_all
  // gives 0 with no error.
  EXPECT_EQ(fs::status(missing, ec), (fs::file_status{file_type::not_found, 0xFFFF}));
  EXPECT_EQ(ec, kCleared);
  EXPECT_EQ(fs::remove_all(missing, ec), 0u);
  EXPECT_EQ(ec, kCleared);
  const auto noSuch = code(std::errc::no_such_file_or_directory);
  EXPECT_FALSE(fs::remove(missing, ec));
  EXPECT_EQ(ec, noSuch);
  // On a failed lookup this file system's file_size returns 0 where the disk version returns
  // kAllOnes.
  EXPECT_EQ(fs::file_size(missing, ec), 0u);
  EXPECT_EQ(ec, noSuch);
  // Stepping through the file "f" reports not_a_directory rather than no_such_file_or_directory.
  EXPECT_EQ(fs::hard_link_count(kRoot / "d/f/x", ec), 0u);
  EXPECT_EQ(ec, code(std::errc::not_a_directory));
  EXPECT_EQ(fs::last_write_time(missing, ec), fs::file_time{});
  EXPECT_EQ(ec, noSuch);
  fs::last_write_time(missing, at_seconds(1), ec);
  EXPECT_EQ(ec, noSuch);
  EXPECT_FALSE(fs::equivalent(kRoot / "d/f", missing, ec));
  EXPECT_EQ(ec, noSuch);
}

// Each case runs on a fresh tree holding folder /a and file /f.
TEST_F(MemoryVfsTest, CreateDirectory) {
  struct Case {
    const char* p;
    bool created;
    std::errc error;
  };
  const Case cases[] = {
      {"/a/new", true, {}},
      {"/a", false, {}},
      {"/f", false, std::errc::file_exists},
      {"/missing/new", false, std::errc::not_a_directory},
      {"/f/new", false, std::errc::not_a_directory},
      // A trailing "." after a file names no place to create.
      {"/f/.", false, std::errc::not_a_directory},
      {"/../../..", false, std::errc::no_such_file_or_directory},
  };
  for (const Case& c : cases) {
    reset();
    folder("/a");
    file("/f");
    const auto before = tree();
    std::error_code ec = code(std::errc::io_error);
    EXPECT_EQ(fs::create_directory(kRoot / c.p, ec), c.created) << c.p;
    // An existing folder gives false with a cleared code; only listed errors set the code.
    EXPECT_EQ(ec, c.created || c.error == std::errc{} ? kCleared : code(c.error)) << c.p;
    if (c.created)
      EXPECT_EQ(node(c.p)->mType, file_type::directory);
    else
      EXPECT_EQ(tree(), before) << c.p;
  }
}

// The bare tree lacks "/", so create_directories("/a/b/c") makes four folders: "/", "/a", "/a/b"
// and "/a/b/c".
TEST_F(MemoryVfsBareTest, CreateDirectoriesBuildsEveryFolderOnce) {
  std::error_code ec;
  EXPECT_TRUE(mem->create_directories("/a/b/c", ec));
  EXPECT_FALSE(ec);
  const std::vector<std::string> expected{"/", "/a", "/a/b", "/a/b/c"};
  EXPECT_EQ(tree(), expected);
  // A repeat returns true with no new node, unlike the disk version, which returns false when
  // everything already exists.
  EXPECT_TRUE(mem->create_directories("/a/b/c", ec));
  EXPECT_FALSE(ec);
  EXPECT_EQ(tree(), expected);
}

// Each path would make some folders before it fails, and the unchanged snapshot shows that none of
// them stay.
TEST_F(MemoryVfsTest, FailedCreateDirectoriesLeavesNoFolderBehind) {
  file("/f");
  const auto before = tree();
  const std::pair<const char*, std::errc> cases[] = {
      {"/x/y/../../../../../z", std::errc::no_such_file_or_directory},
      {"/new/../f/x", std::errc::not_a_directory},
      {"/f/x", std::errc::not_a_directory},
  };
  for (const auto& [p, error] : cases) {
    std::error_code ec;
    EXPECT_FALSE(mem->create_directories(p, ec)) << p;
    EXPECT_EQ(ec, code(error)) << p;
    EXPECT_EQ(tree(), before) << p;
  }
}

// A folder copied into itself would nest its copy without end; the layer's
// copy refuses it before anything is made, while a folder whose name only
// begins alike takes the copy.
TEST_F(MemoryVfsTest, LayerCopyRefusesAFolderIntoItself) {
  file("/a/f", "1");
  folder("/a/sub");
  const auto before = tree();
  // Copies //<mem>/a recursively with a filter that accepts every path and a default visitor; on
  // failure the last argument receives the path that failed.
  const auto copy = [](const char* to, std::string& failed) {
    std::error_code ec;
    fs::copy(
        path(std::string("//<mem>/a")), path(std::string("//<mem>") + to), copy_options::recursive,
        [](const path&) { return true; }, fs::copy_visitor(), ec, failed);
    return ec;
  };
  // The failed path is named escaped, as on disk.
  const struct {
    const char* to;
    const char* named;
  } cases[] = {{"/a", "/a"},
               {"/a/copy", "/a/copy"},
               {"/a/sub", "/a/sub"},
               {"/a/sub/../copy", "/a/sub/../copy"},
               {"/a/odd\n\xE2\x80\xAE", "/a/odd\\x0a\\xe2\\x80\\xae"}};
  for (const auto& c : cases) {
    std::string failed;
    // Every target that resolves to /a or a place inside it is refused with invalid_argument,
    // including "/a/sub/../copy".
    EXPECT_EQ(copy(c.to, failed), code(std::errc::invalid_argument)) << c.to;
    EXPECT_EQ(failed, std::string("//<mem>") + c.named);
    EXPECT_EQ(tree(), before) << c.to;
  }
  std::string failed;
  // "/ab" only starts with the same letters as "/a" and is a sibling, so the copy goes ahead and
  // makes /ab/f.
  EXPECT_EQ(copy("/ab", failed), kCleared);
  EXPECT_EQ(node("/ab/f")->mData, "1");
}

TEST_F(MemoryVfsTest, CopyFileByOptions) {
  constexpr auto none = copy_options::none;
  struct Case {
    const char* from;
    const char* to;
    copy_options options;
    bool copied;
    std::errc error;
    const char* targetData; // what the target holds afterwards, if it exists
  };
  const Case cases[] = {
      {"/missing", "/x", none, false, std::errc::no_such_file_or_directory, nullptr},
      {"/d", "/x", none, false, std::errc::is_a_directory, nullptr},
      {"/src", "/d", copy_options::overwrite_existing, false, std::errc::is_a_directory, nullptr},
      {"/src", "/old", none, false, std::errc::file_exists, "old"},
      {"/src", "/old", copy_options::skip_existing, false, {}, "old"},
      {"/src", "/old", copy_options::overwrite_existing, true, {}, "new"},
      {"/src", "/old", copy_options::update_existing, true, {}, "new"},
      {"/src", "/newer", copy_options::update_existing, false, {}, "newer"},
      {"/src", "/d/copy", none, true, {}, "new"},
      {"/src", "/nope/copy", none, false, std::errc::no_such_file_or_directory, nullptr},
      {"/src", "/old/copy", none, false, std::errc::not_a_directory, nullptr},
      {"/src", "/old/.", copy_options::overwrite_existing, false, std::errc::not_a_directory,
       nullptr},
  };
  // The times are src 20, old 10 and newer 30. So update_existing replaces /old (10 is earlier
  // than 20) but leaves /newer (30 is later).
  for (const Case& c : cases) {
    reset();
    file("/src", "new", 20)->mHidden = true;
    file("/old", "old", 10);
    file("/newer", "newer", 30);
    folder("/d");
    const auto before = tree();
    // Even skip_existing and the refused update must clear this preset code.
    std::error_code ec = code(std::errc::io_error);
    EXPECT_EQ(mem->copy_file(c.from, c.to, c.options, ec), c.copied) << c.to;
    if (!c.copied) {
      EXPECT_EQ(tree(), before) << c.to;
    }
    EXPECT_EQ(ec, c.error == std::errc{} ? kCleared : code(c.error)) << c.to;
    const auto target = node(c.to);
    if (!c.targetData) {
      // With no expected data the target must be absent, or must be the folder /d that stood in
      // the way.
      EXPECT_TRUE(!target || target->mType == file_type::directory) << c.to;
      continue;
    }
    ASSERT_TRUE(target) << c.to;
    EXPECT_EQ(target->mData, c.targetData);
    EXPECT_EQ(target->mSize, target->mData.size());
    if (c.copied) {
      EXPECT_EQ(target->mLastWriteTime, at_seconds(20));
      // src was marked hidden, and the copy must not carry the mark.
      EXPECT_FALSE(target->mHidden) << "the hidden attribute stays behind";
      EXPECT_NE(target, node(c.from)) << "a copy is a node of its own";
    }
  }
}

// Each case runs on a fresh tree of /f, an empty /empty, and /a holding file g and folder sub.
TEST_F(MemoryVfsTest, RemoveAndRemoveAll) {
  struct Case {
    const char* p;
    bool all;
    std::uint64_t result;
    std::errc error;
  };
  const Case cases[] = {
      {"/f", false, 1, {}},
      {"/empty", false, 1, {}},
      {"/a", false, 0, std::errc::directory_not_empty},
      {"/missing", false, 0, std::errc::no_such_file_or_directory},
      // A path ending in ".." names no child of its parent folder.
      {"/a/..", false, 0, std::errc::invalid_argument},
      {"/f", true, 1, {}},
      {"/a", true, 3, {}},
      {"/missing", true, 0, {}},
      {"/a/..", true, kAllOnes, std::errc::invalid_argument},
  };
  for (const Case& c : cases) {
    reset();
    file("/f");
    folder("/empty");
    file("/a/g");
    folder("/a/sub");
    const auto before = tree();
    std::error_code ec = code(std::errc::io_error);
    // remove's bool becomes 1 or 0 so that both functions share the result column.
    const std::uint64_t result = c.all                         ? fs::remove_all(kRoot / c.p, ec)
                                 : fs::remove(kRoot / c.p, ec) ? 1
                                                               : 0;
    EXPECT_EQ(result, c.result) << c.p;
    EXPECT_EQ(ec, c.error == std::errc{} ? kCleared : code(c.error)) << c.p;
    // A result of 0 or kAllOnes means nothing was removed, so the whole snapshot must match.
    if (c.result == 0 || c.result == kAllOnes)
      EXPECT_EQ(tree(), before) << c.p;
    else
      EXPECT_FALSE(node(c.p)) << c.p;
  }
}

// A rename must move the node object itself, so the node found at the target is compared with the
// one taken from the source.
TEST_F(MemoryVfsTest, RenameMovesTheSameNode) {
  struct Case {
    const char* from;
    const char* to;
    std::errc error;
  };
  const Case cases[] = {
      {"/a", "/moved", {}},
      {"/a", "/e/a", {}},
      {"/g", "/e/g2", {}},
      {"/g", "/a/f", {}}, // replaces the file there
      {"/a", "/e", std::errc::directory_not_empty},
      {"/a", "/g", std::errc::not_a_directory},
      {"/a", "/nope/x", std::errc::no_such_file_or_directory},
      {"/a", "/g/x", std::errc::not_a_directory},
      {"/g", "/e", std::errc::not_supported},
      {"/missing", "/x", std::errc::no_such_file_or_directory},
      {"/g", "/../../../x", std::errc::no_such_file_or_directory},
      {"/g", "/a/f/.", std::errc::not_a_directory},
      {"/a", "/g/.", std::errc::not_a_directory},
  };
  for (const Case& c : cases) {
    reset();
    folder("/a/b");
    file("/a/f", "f");
    file("/g", "g");
    folder("/e");
    const auto before = tree();
    const auto moving = node(c.from);
    std::error_code ec = code(std::errc::io_error);
    fs::rename(kRoot / c.from, kRoot / c.to, ec);
    if (c.error != std::errc{}) {
      EXPECT_EQ(ec, code(c.error)) << c.from << " -> " << c.to;
      EXPECT_EQ(tree(), before) << c.from << " -> " << c.to;
      continue;
    }
    EXPECT_EQ(ec, kCleared) << c.from << " -> " << c.to;
    EXPECT_EQ(node(c.to), moving) << c.to;
    EXPECT_FALSE(node(c.from)) << c.from;
  }
}

// Every target resolves inside /a, so each rename is refused with invalid_argument and the tree
// stays the same.
TEST_F(MemoryVfsTest, RenameRefusesAFolderIntoItsOwnSubtree) {
  folder("/a/b/c");
  file("/a/b/f", "keep");
  const auto before = tree();
  for (const char* to : {"/a/x", "/a/b/c/x", "/a/./b/x"}) {
    std::error_code ec;
    fs::rename(kRoot / "a", kRoot / to, ec);
    EXPECT_EQ(ec, code(std::errc::invalid_argument)) << to;
    EXPECT_EQ(tree(), before) << to;
  }
  std::error_code ec;
  // kRoot / "" names the top of the file system, and "a/.." resolves there as well; neither can be
  // moved.
  fs::rename(kRoot / "", kRoot / "x", ec);
  EXPECT_EQ(ec, code(std::errc::invalid_argument));
  fs::rename(kRoot / "a/..", kRoot / "x", ec);
  EXPECT_EQ(ec, code(std::errc::invalid_argument));
  EXPECT_EQ(tree(), before);
}

// Three spellings of the same place must keep the same node and its data, with no error.
TEST_F(MemoryVfsTest, RenameOfAFileOntoItselfKeepsIt) {
  const auto f = file("/d/f", "data");
  for (const char* to : {"/d/f", "/d/./f", "/d/../d/f"}) {
    std::error_code ec = code(std::errc::io_error);
    fs::rename(kRoot / "d/f", kRoot / to, ec);
    EXPECT_EQ(ec, kCleared) << to;
    EXPECT_EQ(node("/d/f"), f) << to;
    EXPECT_EQ(f->mData, "data");
  }
}

// The trash lives at "/.trash"; a clashing name gets the first free "-N" suffix.
TEST_F(MemoryVfsTest, MoveToTrashNumbersCollisions) {
  std::error_code ec;
  EXPECT_EQ(mem->trash_directory(ec), path("/.trash"));
  EXPECT_EQ(fs::memoryVfsTrashPath(), path("/.trash"));

  const auto x = file("/x");
  file("/.trash/x");
  file("/.trash/x-1");
  // x and x-1 are taken, so the file lands at x-2.
  EXPECT_TRUE(fs::move_to_trash(kRoot / "x", ec));
  EXPECT_FALSE(ec);
  EXPECT_EQ(node("/.trash/x-2"), x);

  const auto y = file("/y");
  file("/.trash/y");
  for (int n = 1; n <= 32; ++n)
    file("/.trash/y-" + std::to_string(n));
  // With y and y-1 through y-32 all taken the move fails, so no suffix past 32 is tried. The code
  // is operation_would_block and /y stays where it was.
  EXPECT_FALSE(fs::move_to_trash(kRoot / "y", ec));
  EXPECT_EQ(ec, code(std::errc::operation_would_block));
  EXPECT_EQ(node("/y"), y);
}

// /.trash does not exist yet; the first move creates it.
TEST_F(MemoryVfsTest, MoveToTrashMakesTheTrashAndRefusesTheTrashItself) {
  const auto a = folder("/a");
  file("/a/f");
  std::error_code ec;
  EXPECT_TRUE(mem->move_to_trash("/a", ec));
  EXPECT_EQ(node("/.trash/a"), a);

  const auto before = tree();
  // Moving the trash itself, or the root, is refused with invalid_argument.
  for (const char* p : {"/.trash", "/"}) {
    EXPECT_FALSE(mem->move_to_trash(p, ec)) << p;
    EXPECT_EQ(ec, code(std::errc::invalid_argument)) << p;
    EXPECT_EQ(tree(), before) << p;
  }
}

TEST_F(MemoryVfsTest, HiddenByNameOrAttribute) {
  file("/.dot");
  file("/plain");
  file("/marked")->mHidden = true;
  struct Case {
    const char* p;
    bool hidden;
    std::errc error;
  };
  const Case cases[] = {
      {"/.dot", true, {}},
      {"/plain", false, {}},
      {"/marked", true, {}},
      {"/.missing", true, {}}, // the name alone decides
      {"/missing", false, std::errc::no_such_file_or_directory},
  };
  for (const Case& c : cases) {
    std::error_code ec = code(std::errc::io_error);
    EXPECT_EQ(mem->is_hidden(c.p, ec), c.hidden) << c.p;
    EXPECT_EQ(ec, c.error == std::errc{} ? kCleared : code(c.error)) << c.p;
  }

  std::error_code ec;
  // hidden_attribute reports only the mark, so a dot name alone does not set it.
  EXPECT_FALSE(mem->hidden_attribute("/.dot", ec));
  EXPECT_TRUE(mem->set_hidden_attribute("/plain", true, ec));
  EXPECT_TRUE(mem->is_hidden("/plain", ec));
  EXPECT_FALSE(mem->set_hidden_attribute("/missing", true, ec));
  EXPECT_EQ(ec, code(std::errc::no_such_file_or_directory));
}

TEST_F(MemoryVfsTest, ResizeFile) {
  struct Case {
    const char* p;
    std::uint64_t size;
    std::errc error;
    std::string data;
  };
  // Growing pads with zero bytes, shrinking cuts the data, and kAllOnes is refused with
  // file_too_large.
  const Case cases[] = {
      {"/f", 5, {}, std::string("ab\0\0\0", 5)},
      {"/f", 1, {}, "a"},
      {"/f", 2, {}, "ab"}, // same size: the time stays
      {"/f", kAllOnes, std::errc::file_too_large, "ab"},
      {"/d", 1, std::errc::not_supported, ""},
      {"/missing", 1, std::errc::no_such_file_or_directory, ""},
      {"/f/x", 1, std::errc::no_such_file_or_directory, ""},
  };
  for (const Case& c : cases) {
    reset();
    file("/f", "ab", 3);
    folder("/d");
    std::error_code ec = code(std::errc::io_error);
    mem->resize_file(c.p, c.size, ec);
    EXPECT_EQ(ec, c.error == std::errc{} ? kCleared : code(c.error)) << c.p << " " << c.size;
    const auto f = node("/f");
    EXPECT_EQ(f->mData, c.p == std::string("/f") ? c.data : "ab");
    EXPECT_EQ(f->mSize, f->mData.size());
    // The write time stays at 3 seconds exactly when the data is still "ab", so only a real change
    // of size touches the time.
    EXPECT_EQ(f->mLastWriteTime == at_seconds(3), f->mData == "ab") << c.p << " " << c.size;
  }
}

TEST_F(MemoryVfsTest, DumpWritesTheTree) {
  file("/a/f", "abc", 25);
  const std::string line(65, '-');
  std::ostringstream os;
  mem->dump(os);
  // The tree is framed by two lines of 65 dashes and indented two spaces per level. The line "f
  // [25, 3by]" shows the file's seconds and its size.
  EXPECT_EQ(os.str(), line + "\n/\n  a/\n    f [25, 3by]\n" + line + "\n");

  reset(fs::MemoryTree::top_node_only);
  std::ostringstream empty;
  mem->dump(empty);
  // A tree with only the top node prints just the two frame lines.
  EXPECT_EQ(empty.str(), line + "\n" + line + "\n");
}

// Links and permissions fail with function_not_supported and leave the tree unchanged.
TEST_F(MemoryVfsTest, LinksAndPermissionsAreNotSupported) {
  file("/f");
  const auto before = tree();
  const auto notSupported = code(std::errc::function_not_supported);
  std::error_code ec;
  fs::create_symlink(kRoot / "f", kRoot / "link", ec);
  EXPECT_EQ(ec, notSupported);
  ec.clear();
  EXPECT_EQ(fs::read_symlink(kRoot / "f", ec), path());
  EXPECT_EQ(ec, notSupported);
  ec.clear();
  fs::permissions(kRoot / "f", ec);
  EXPECT_EQ(ec, notSupported);
  EXPECT_EQ(tree(), before);
}

} // namespace
