/*
 * Exercises the in-memory virtual file system through its file implementation and its directory
 * iterators, on a fixture that builds nodes under the //<mem> root. An opened file works on a
 * stream of its own and reaches its node only when closed or destroyed, which also stamps the
 * write time. directory_iterator and recursive_directory_iterator walk the same tree and give
 * entries that keep type and hidden flag from listing time but look up size, link count and time
 * again. The tests check error codes, written-back contents and times, and that a listing stays
 * stable while the tree changes.
 */
#include "quorvan/filesystem/MemoryVfsDirIter.h"
#include "quorvan/filesystem/MemoryVfsFileImpl.h"

#include "MemoryVfsTestSupport.h"
#include "quorvan/filesystem/DirectoryIterator.h"
#include "quorvan/filesystem/File.h"
#include "quorvan/filesystem/FilesystemError.h"
#include "quorvan/filesystem/ReadFile.h"
#include "quorvan/filesystem/RecursiveDirectoryIterator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace memvfs;
using fs::file_type;
using std::ios_base;

// A default-built error_code, the value a cleared code compares equal to.
const std::error_code kCleared;

using MemoryVfsFilesTest = MemoryVfsFixture;
using MemoryVfsFilesDeathTest = MemoryVfsFixture;

std::string read_all(std::iostream& stream) {
  return std::string(std::istreambuf_iterator<char>(stream), {});
}

// The current system time cut to file_time ticks, to compare with the write time a close stamps.
fs::file_time now() {
  return std::chrono::time_point_cast<fs::file_time_duration>(std::chrono::system_clock::now());
}

TEST_F(MemoryVfsFilesTest, OpenModesAndWriteBackAtClose) {
  struct Case {
    const char* p;
    ios_base::openmode mode;
    std::errc error;
    const char* read;  // what reading gives at once, for modes with in
    const char* after; // the node's contents after writing "new" and closing
  };
  const auto in = ios_base::in, out = ios_base::out, app = ios_base::app, trunc = ios_base::trunc;
  // Missing files open only for modes that can create, out and app; in alone or with out fails.
  // The combinations in|trunc, app|trunc and out|app|trunc are refused with io_error. In the after
  // column, out overwrites, app appends to give oldnew, and in alone keeps old.
  const Case cases[] = {
      {"/missing", in, std::errc::no_such_file_or_directory, nullptr, nullptr},
      {"/missing", in | out, std::errc::no_such_file_or_directory, nullptr, nullptr},
      {"/missing", out, {}, nullptr, "new"},
      {"/missing", app, {}, nullptr, "new"},
      {"/old", out, {}, nullptr, "new"},
      {"/old", out | trunc, {}, nullptr, "new"},
      {"/old", in, {}, "old", "old"},
      {"/old", in | out, {}, "old", "new"},
      {"/old", app, {}, nullptr, "oldnew"},
      {"/old", in | out | trunc, {}, "", "new"},
      {"/old", app | trunc, std::errc::io_error, nullptr, nullptr},
      {"/old", in | trunc, std::errc::io_error, nullptr, nullptr},
      {"/missing", out | app | trunc, std::errc::io_error, nullptr, nullptr},
      {"/d", in, std::errc::is_a_directory, nullptr, nullptr},
      {"/d", out, std::errc::is_a_directory, nullptr, nullptr},
      {"/nope/f", out, std::errc::no_such_file_or_directory, nullptr, nullptr},
      {"/old/f", out, std::errc::not_a_directory, nullptr, nullptr},
      {"/old/.", out, std::errc::not_a_directory, nullptr, nullptr},
      {"/old/.", app, std::errc::not_a_directory, nullptr, nullptr},
      {"/../../../f", out, std::errc::no_such_file_or_directory, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh tree holding /old with old written at 5 seconds and the folder
    // /d.
    reset();
    file("/old", "old", 5);
    folder("/d");
    const auto before = tree();
    const std::string label = std::string(c.p) + " mode " + std::to_string(c.mode);
    auto impl = mem->create_file_impl();
    // Starting ec at interrupted shows that open sets or clears it on every path.
    std::error_code ec = code(std::errc::interrupted);
    std::iostream& stream = impl->open(kRoot / c.p, c.mode, ec);
    if (c.error != std::errc{}) {
      EXPECT_EQ(ec, code(c.error)) << label;
      EXPECT_FALSE(impl->isOpen()) << label;
      // A failed open may not create or change any node, even for modes that would create.
      EXPECT_EQ(tree(), before) << label;
      continue;
    }
    ASSERT_EQ(ec, kCleared) << label;
    EXPECT_TRUE(impl->isOpen());
    if (c.read) {
      EXPECT_EQ(read_all(stream), c.read) << label;
    }
    stream.clear();
    stream << "new";
    const auto target = node(c.p);
    ASSERT_TRUE(target) << label;
    const std::string held = target->mData;
    EXPECT_TRUE(held == "old" || held.empty()) << "nothing reaches the node before close";

    const auto closing = now();
    impl->close(ec);
    EXPECT_EQ(ec, kCleared) << label;
    EXPECT_FALSE(impl->isOpen());
    EXPECT_EQ(target->mData, c.after) << label;
    // The stored size must follow the data written back, for example 6 for oldnew.
    EXPECT_EQ(target->mSize, target->mData.size()) << label;
    // Only a read-only open keeps the node's time at 5 seconds; every writing mode stamps a time
    // no earlier than just before close.
    if (c.mode == in)
      EXPECT_EQ(target->mLastWriteTime, at_seconds(5)) << "reading leaves the time";
    else
      EXPECT_GE(target->mLastWriteTime, closing) << label;
  }
}

TEST_F(MemoryVfsFilesTest, CloseWhenClosedAndOnDestruction) {
  std::error_code ec;
  {
    fs::MemoryVfsFileImpl impl(*mem);
    // Closing a file never opened, and closing after a failed open, both give bad_file_descriptor.
    impl.close(ec);
    EXPECT_EQ(ec, code(std::errc::bad_file_descriptor));
    impl.open(kRoot / "d/f", ios_base::out, ec);
    EXPECT_EQ(ec, code(std::errc::no_such_file_or_directory));
    impl.close(ec);
    EXPECT_EQ(ec, code(std::errc::bad_file_descriptor));
    impl.open(kRoot / "f", ios_base::out, ec) << "kept";
    ASSERT_FALSE(ec);
    // The new file is there, still empty, before anything is written back.
    EXPECT_EQ(node("/f")->mData, "");
  }
  // impl left its scope still open, and its destruction wrote kept, sent to the returned stream at
  // open, into the node.
  EXPECT_EQ(node("/f")->mData, "kept");
}

TEST_F(MemoryVfsFilesDeathTest, OpeningAnOpenFileAborts) {
  // A second open on an open file trips an assertion whose text holds !isOpen(); the pattern
  // escapes the parentheses for the regular expression.
  EXPECT_DEATH(
      {
        fs::MemoryVfsFileImpl impl(*mem);
        std::error_code ec;
        impl.open(kRoot / "f", ios_base::out, ec);
        impl.open(kRoot / "f", ios_base::out, ec);
      },
      "!isOpen\\(\\)");
}

TEST_F(MemoryVfsFilesTest, LayerFilesReachTheTree) {
  file("/old", "old");
  // A path under kRoot reaches the memory file system, so opening the File creates /new as a
  // regular node.
  fs::File created = fs::open_file_impl(kRoot / "new");
  std::error_code ec;
  created.open(ec);
  EXPECT_FALSE(ec);
  ASSERT_TRUE(node("/new"));
  EXPECT_EQ(node("/new")->mType, file_type::regular);

  EXPECT_EQ(fs::read_file(kRoot / "old"), "old");
  // read_file reports a missing file by throwing filesystem_error, not with an empty result.
  EXPECT_THROW(fs::read_file(kRoot / "missing"), fs::filesystem_error);
}

TEST_F(MemoryVfsFilesTest, ListingShowsEachChildWithItsFacts) {
  // A leading dot and the mHidden flag both make an entry hidden; sizes 1, 2 and 3 and times 11,
  // 12 and 13 seconds tell the entries apart.
  file("/.dot", "1", 11);
  file("/marked", "22", 12)->mHidden = true;
  file("/plain", "333", 13);
  folder("/sub")->mHidden = true;
  struct Expected {
    file_type type;
    bool hidden;
    std::uint64_t size;
    std::int64_t seconds;
  };
  const std::map<std::string, Expected> expected{
      {"//<mem>/.dot", {file_type::regular, true, 1, 11}},
      {"//<mem>/marked", {file_type::regular, true, 2, 12}},
      {"//<mem>/plain", {file_type::regular, false, 3, 13}},
      {"//<mem>/sub", {file_type::directory, true, 0, 0}},
  };

  std::error_code ec = code(std::errc::interrupted);
  fs::directory_iterator it(path("//<mem>/"), ec);
  EXPECT_EQ(ec, kCleared);
  std::map<std::string, Expected> seen;
  for (; !it.at_end(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    const std::string name = entry.path().string();
    // Dividing the tick count by kFileTimeTicksPerSecond recovers the whole seconds given to
    // file().
    seen[name] = {entry.status().type, entry.is_hidden(), entry.file_size(),
                  entry.last_write_time().time_since_epoch().count() / fs::kFileTimeTicksPerSecond};
    // Memory nodes report every permission bit set, one status whether or not links are followed,
    // and one hard link.
    EXPECT_EQ(entry.status().permissions, 0xFFFFu) << name;
    EXPECT_EQ(entry.symlink_status(), entry.status()) << name;
    EXPECT_EQ(entry.hard_link_count(), 1u) << name;
    EXPECT_EQ(&*it, &entry) << "the entry is built once per position";
  }
  EXPECT_EQ(ec, kCleared);
  ASSERT_EQ(seen.size(), expected.size());
  for (const auto& [name, facts] : expected) {
    const Expected& got = seen[name];
    EXPECT_EQ(got.type, facts.type) << name;
    EXPECT_EQ(got.hidden, facts.hidden) << name;
    EXPECT_EQ(got.size, facts.size) << name;
    EXPECT_EQ(got.seconds, facts.seconds) << name;
  }
}

TEST_F(MemoryVfsFilesTest, ListingAFileOrAMissingFolderGivesNoIterator) {
  file("/f");
  const std::pair<const char*, std::errc> cases[] = {
      {"f", std::errc::not_a_directory},
      {"missing", std::errc::no_such_file_or_directory},
      {"f/x", std::errc::not_a_directory},
  };
  for (const auto& [p, error] : cases) {
    std::error_code ec;
    // For a path the memory file system holds but that is no folder, the result is not empty yet
    // its iterator is null, and the error tells a file, a missing name and a path through a file
    // apart.
    auto impl = fs::vfs_directory_iterator(kRoot / p, ec);
    ASSERT_TRUE(impl) << p;
    EXPECT_EQ(*impl, nullptr) << p;
    EXPECT_EQ(ec, code(error)) << p;
    // The public iterator on such a path is at its end at once.
    EXPECT_TRUE(fs::directory_iterator(kRoot / p, ec).at_end());
  }
}

TEST_F(MemoryVfsFilesTest, EntryOfARemovedFileThrowsItsTexts) {
  file("/d/f", "x");
  std::error_code ec;
  fs::directory_iterator it(kRoot / "d", ec);
  ASSERT_FALSE(it.at_end());
  // The entry is copied before /d/f is removed, so the queries that go back to the tree afterwards
  // fail.
  const fs::directory_entry entry = *it;
  ASSERT_TRUE(mem->remove("/d/f", ec));

  const auto throws_text = [&](auto query, const std::string& text) {
    try {
      query();
      ADD_FAILURE() << text << " did not throw";
    } catch (const fs::filesystem_error& e) {
      // what() must start with the query's name followed by the path under //<mem>; rfind at
      // position 0 is a starts-with test.
      EXPECT_EQ(std::string(e.what()).rfind(text + ": //<mem>/d/f", 0), 0u) << e.what();
      EXPECT_EQ(e.path1(), kRoot / "d/f");
      EXPECT_EQ(e.code(), code(std::errc::no_such_file_or_directory));
    }
  };
  throws_text([&] { entry.file_size(); }, "file_size() failed");
  throws_text([&] { entry.hard_link_count(); }, "hard_link_count() failed");
  throws_text([&] { entry.last_write_time(); }, "last_write_time() failed");
  // What the entry stored at listing time needs no lookup.
  EXPECT_EQ(entry.status().type, file_type::regular);
  EXPECT_FALSE(entry.is_hidden());
}

TEST_F(MemoryVfsFilesTest, ChangesWhileListingDisturbNothing) {
  for (const char* name : {"/d/a", "/d/b", "/d/c", "/d/e"})
    file(name);
  std::error_code ec;
  fs::directory_iterator it(kRoot / "d", ec);
  fs::directory_iterator copy = it;
  EXPECT_TRUE(it == copy);
  it.increment(ec);
  EXPECT_FALSE(it == copy) << "a copy keeps its own position";

  // Removing the folder and growing a new one of the same name while the
  // listing runs: it finishes over the children it began with.
  ASSERT_EQ(mem->remove_all("/d", ec), 5u);
  for (int n = 0; n < 64; ++n)
    file("/d/n" + std::to_string(n));
  std::vector<std::string> rest;
  for (; !it.at_end(); it.increment(ec))
    rest.push_back(it->path().string());
  // it had already moved past one of the four original children, so three remain and none of the
  // 64 new files appear.
  EXPECT_EQ(rest.size(), 3u);
  // Incrementing at the end keeps the iterator there, equal to a default-built one.
  it.increment(ec);
  EXPECT_TRUE(it.at_end());
  EXPECT_TRUE(it == fs::directory_iterator());
}

TEST_F(MemoryVfsFilesTest, RecursiveWalkReachesEveryNodeOnce) {
  file("/a/b/f");
  file("/a/g");
  folder("/a/c/d");
  file("/.h");
  std::error_code ec;
  std::vector<std::string> seen;
  // The walk starts at the root with a trailing slash; the paths are sorted afterwards so the
  // check does not depend on walk order.
  for (fs::recursive_directory_iterator it(path("//<mem>/"), ec); !it.at_end(); it.increment(ec)) {
    ASSERT_FALSE(ec);
    seen.push_back(it->path().string());
  }
  std::sort(seen.begin(), seen.end());
  const std::vector<std::string> expected{"//<mem>/.h",    "//<mem>/a",   "//<mem>/a/b",
                                          "//<mem>/a/b/f", "//<mem>/a/c", "//<mem>/a/c/d",
                                          "//<mem>/a/g"};
  // Seven nodes, each once: the hidden .h is included and the empty folder /a/c/d is listed along
  // with the parents that file() and folder() made.
  EXPECT_EQ(seen, expected);
}

} // namespace
