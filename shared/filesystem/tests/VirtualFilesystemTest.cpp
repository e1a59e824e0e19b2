/*
 * Tests routing of file operations by virtual root: a path beginning with two separators of either
 * kind and then '<' names a registered file system, which receives the path with that root name
 * removed. Non-virtual paths return empty results so the caller falls back to the disk, and an
 * unregistered root logs one escaped error line per call and answers neutral values.
 * RecordingFilesystem is registered in the global vfs_registry to capture the inner paths and
 * check that results and error codes pass back. Tests that register an entry erase it again, since
 * the registry is shared by all tests.
 */
#include "quorvan/filesystem/VirtualFilesystem.h"

#include "RealFsTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fs = quorvan::filesystem;
using fs::path;

namespace {

// Records each call as "<operation> <inner path>[ <second path>]" and
// answers fixed values, setting a marker error.
class RecordingFilesystem : public fs::IFilesystem {
public:
  // One entry per call, in call order.
  std::vector<std::string> calls;
  // Every recorded call sets this error, so a test can see that the callee's error code reached
  // the caller.
  static inline const std::error_code kMarker =
      std::make_error_code(std::errc::device_or_resource_busy);

  std::unique_ptr<fs::detail::IFileImpl> create_file_impl() override {
    // This call takes no path or error code, so it is recorded with an empty path, giving
    // "create_file_impl " with a trailing space.
    record("create_file_impl", path());
    return nullptr;
  }
  bool copy_file(const path& a, const path& b, fs::copy_options o, std::error_code& ec) override {
    record("copy_file", a, b, ec);
    // True only when overwrite_existing was passed, which shows that the options reach the callee.
    return (o & fs::copy_options::overwrite_existing) != 0;
  }
  void create_symlink(const path& a, const path& b, std::error_code& ec) override {
    record("create_symlink", a, b, ec);
  }
  bool create_directory(const path& p, std::error_code& ec) override {
    // The comma operator records the call and then returns the fixed value.
    return record("create_directory", p, {}, ec), true;
  }
  bool create_directories(const path& p, std::error_code& ec) override {
    return record("create_directories", p, {}, ec), true;
  }
  bool equivalent(const path& a, const path& b, std::error_code& ec) override {
    return record("equivalent", a, b, ec), true;
  }
  std::uint64_t file_size(const path& p, std::error_code& ec) override {
    return record("file_size", p, {}, ec), 42;
  }
  std::uint64_t hard_link_count(const path& p, std::error_code& ec) override {
    return record("hard_link_count", p, {}, ec), 3;
  }
  void last_write_time(const path& p, fs::file_time, std::error_code& ec) override {
    record("set_last_write_time", p, {}, ec);
  }
  fs::file_time last_write_time(const path& p, std::error_code& ec) override {
    record("last_write_time", p, {}, ec);
    return fs::file_time(fs::file_time_duration(7));
  }
  void permissions(const path& p, std::uint32_t, std::error_code& ec) override {
    record("permissions", p, {}, ec);
  }
  path read_symlink(const path& p, std::error_code& ec) override {
    return record("read_symlink", p, {}, ec), path("/target");
  }
  bool remove(const path& p, std::error_code& ec) override {
    return record("remove", p, {}, ec), true;
  }
  std::uint64_t remove_all(const path& p, std::error_code& ec) override {
    return record("remove_all", p, {}, ec), 5;
  }
  bool move_to_trash(const path& p, std::error_code& ec) override {
    return record("move_to_trash", p, {}, ec), true;
  }
  void rename(const path& a, const path& b, std::error_code& ec) override {
    record("rename", a, b, ec);
  }
  fs::file_status status(const path& p, std::error_code& ec) override {
    return record("status", p, {}, ec), fs::file_status{fs::file_type::regular, 0644};
  }
  fs::file_status symlink_status(const path& p, std::error_code& ec) override {
    return record("symlink_status", p, {}, ec), fs::file_status{fs::file_type::symlink, 0777};
  }

private:
  // The one-path form leaves every error code alone.
  void record(const char* op, const path& a) { calls.push_back(op + (" " + a.string())); }
  void record(const char* op, const path& a, const path& b, std::error_code& ec) {
    // A second path is appended only when it is not empty.
    calls.push_back(op + (" " + a.string()) + (b.empty() ? "" : " " + b.string()));
    ec = kMarker;
  }
};

TEST(VirtualFilesystemTest, RecognisesVirtualRoots) {
  const std::pair<std::u16string, bool> cases[] = {
      {u"//<mem>/a", true},   {u"\\\\<mem>\\a", true}, {u"/\\<mem>", true},  {u"//<", true},
      {u"//server/a", false}, {u"/<mem>", false},      {u"C:/<mem>", false}, {u"//", false},
      {u"", false},           {u"///<mem>", false},
  };
  // Either separator spelling works, "//<" alone is enough, and one or three leading separators, a
  // drive or no '<' all fail.
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(fs::is_virtual_path(text), expected) << path(text).string();
}

TEST(VirtualFilesystemTest, InnerPathDropsTheRootName) {
  EXPECT_EQ(fs::vfs_path(path("//<mem>/a/b")).native(), u"/a/b");
  EXPECT_EQ(fs::vfs_path(path(u"\\\\<mem>\\a\\b")).native(), u"\\a\\b");
  EXPECT_EQ(fs::vfs_path(path("//<mem>")).native(), u"");
  // vfs_path drops the root name of any network-style path, not only of a virtual one, and keeps
  // the native separators.
  EXPECT_EQ(fs::vfs_path(path("//server/x")).native(), u"/x");
}

TEST(VirtualFilesystemTest, NonVirtualPathsGoToTheDisk) {
  std::error_code ec = RecordingFilesystem::kMarker;
  // An empty path is not virtual either.
  for (const path& p : {path("/tmp/x"), path("//server/x"), path("")}) {
    EXPECT_FALSE(fs::vfs_status(p, ec));
    EXPECT_FALSE(fs::vfs_remove_all(p, ec));
    EXPECT_FALSE(fs::vfs_create_file_impl(p));
    EXPECT_FALSE(fs::vfs_directory_iterator(p, ec));
    // A virtual destination does not matter when the source is on the disk.
    EXPECT_FALSE(fs::vfs_rename(p, path("//<mem>/y"), ec));
  }
  // Not one of the calls touched the error code.
  EXPECT_EQ(ec, RecordingFilesystem::kMarker);
}

TEST(VirtualFilesystemTest, UnregisteredRootLogsAndGivesNeutralResults) {
  auto lines = realfs::collect_log_lines();
  const path p("//<nothing>/x");
  const path q("//<nothing>/y");
  std::error_code ec;

  // The result is engaged but neutral, and the error code stays clear; only the log tells the
  // caller.
  EXPECT_EQ(fs::vfs_status(p, ec), (fs::file_status{fs::file_type::none, fs::perms::unknown}));
  EXPECT_EQ(lines->take(),
            std::vector<std::string>{"error: unhandled virtual filesystem: \"//<nothing>\"\n"});
  EXPECT_FALSE(ec);

  EXPECT_EQ(fs::vfs_symlink_status(p, ec),
            (fs::file_status{fs::file_type::none, fs::perms::unknown}));
  EXPECT_EQ(fs::vfs_last_write_time(p, ec), fs::file_time{});
  EXPECT_EQ(fs::vfs_file_size(p, ec), 0u);
  EXPECT_EQ(fs::vfs_hard_link_count(p, ec), 0u);
  EXPECT_EQ(fs::vfs_create_directory(p, ec), false);
  EXPECT_EQ(fs::vfs_create_directories(p, ec), false);
  EXPECT_EQ(fs::vfs_copy_file(p, q, fs::copy_options::none, ec), false);
  EXPECT_EQ(fs::vfs_remove(p, ec), false);
  EXPECT_EQ(fs::vfs_remove_all(p, ec), 0u);
  EXPECT_EQ(fs::vfs_equivalent(p, q, ec), false);
  EXPECT_EQ(fs::vfs_read_symlink(p, ec), path());
  EXPECT_EQ(fs::vfs_move_to_trash(p, ec), false);
  // For these calls true means the call was handled rather than passed to the disk.
  EXPECT_TRUE(fs::vfs_set_last_write_time(p, fs::file_time{}, ec));
  EXPECT_TRUE(fs::vfs_create_symlink(p, q, ec));
  EXPECT_TRUE(fs::vfs_rename(p, q, ec));
  EXPECT_TRUE(fs::vfs_permissions(p, 0200, ec));
  auto file = fs::vfs_create_file_impl(p);
  ASSERT_TRUE(file);
  // Engaged but holding no implementation.
  EXPECT_EQ(*file, nullptr);
  auto dir = fs::vfs_directory_iterator(p, ec);
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, nullptr);

  EXPECT_FALSE(ec);
  // One line for each of the 18 calls after the first take.
  EXPECT_EQ(lines->take().size(), 18u);

  // An entry that holds no file system counts as unregistered.
  fs::vfs_registry()[path("//<empty>")];
  EXPECT_EQ(fs::vfs_file_size(path("//<empty>/x"), ec), 0u);
  EXPECT_EQ(lines->take(),
            std::vector<std::string>{"error: unhandled virtual filesystem: \"//<empty>\"\n"});
  // Erased so that later tests see a registry without it.
  fs::vfs_registry().erase(path("//<empty>"));
}

// The root's name comes from the caller: a line feed, a carriage return, an
// escape or a right-to-left override in it must not reach the log raw.
TEST(VirtualFilesystemTest, UnhandledRootIsLoggedEscaped) {
  auto lines = realfs::collect_log_lines();
  const struct {
    std::u16string root;
    std::string shown;
  } cases[] = {
      {u"//<a\nb>", "//<a\\x0ab>"},
      {u"//<a\rb>", "//<a\\x0db>"},
      {u"//<a\x1b[31mb>", "//<a\\x1b[31mb>"},
      {u"//<a\u202eb>", "//<a\\xe2\\x80\\xaeb>"},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    const path p(c.root + u"/x");
    EXPECT_TRUE(fs::vfs_rename(p, path(c.root + u"/y"), ec));
    EXPECT_EQ(fs::vfs_file_size(p, ec), 0u);
    const std::string line = "error: unhandled virtual filesystem: \"" + c.shown + "\"\n";
    // The rename and the size query log one line each.
    EXPECT_EQ(lines->take(), (std::vector<std::string>{line, line})) << c.shown;
  }
}

TEST(VirtualFilesystemTest, RegisteredFilesystemGetsInnerPaths) {
  auto owned = std::make_unique<RecordingFilesystem>();
  RecordingFilesystem& vfs = *owned;
  // Either separator spelling finds the same entry.
  fs::vfs_registry()[path("//<rec>")] = std::move(owned);
  const path p(u"\\\\<rec>\\a\\b");
  std::error_code ec;

  EXPECT_EQ(fs::vfs_status(p, ec)->type, fs::file_type::regular);
  // The marker set by the recording file system came back through the caller's error code.
  EXPECT_EQ(ec, RecordingFilesystem::kMarker);
  EXPECT_EQ(fs::vfs_symlink_status(p, ec)->type, fs::file_type::symlink);
  EXPECT_EQ(fs::vfs_file_size(p, ec), 42u);
  EXPECT_EQ(fs::vfs_hard_link_count(p, ec), 3u);
  EXPECT_EQ(fs::vfs_last_write_time(p, ec)->time_since_epoch().count(), 7);
  EXPECT_EQ(fs::vfs_remove_all(p, ec), 5u);
  EXPECT_EQ(fs::vfs_read_symlink(p, ec), path("/target"));
  // Only the first path chooses the file system; the second loses its root name even when it names
  // another virtual root, so the callee sees "/c".
  EXPECT_EQ(fs::vfs_copy_file(p, path("//<other>/c"), fs::copy_options::overwrite_existing, ec),
            true);
  // A drive root is dropped as well, leaving "/d".
  EXPECT_TRUE(fs::vfs_rename(p, path("C:/d"), ec));
  EXPECT_TRUE(fs::vfs_create_symlink(p, path("/e"), ec));
  EXPECT_EQ(fs::vfs_equivalent(p, path("//<rec>/f"), ec), true);
  // Only the first path chooses: a disk path first stays on the disk.
  EXPECT_FALSE(fs::vfs_rename(path("/disk"), p, ec));

  const std::vector<std::string> expected{
      "status \\a\\b",          "symlink_status \\a\\b",
      "file_size \\a\\b",       "hard_link_count \\a\\b",
      "last_write_time \\a\\b", "remove_all \\a\\b",
      "read_symlink \\a\\b",    "copy_file \\a\\b /c",
      "rename \\a\\b /d",       "create_symlink \\a\\b /e",
      "equivalent \\a\\b /f",
  };
  EXPECT_EQ(vfs.calls, expected);

  // Listing needs the in-memory file system; any other kind lists nothing.
  auto dir = fs::vfs_directory_iterator(p, ec);
  ASSERT_TRUE(dir);
  // Engaged because the root is virtual and handled, but null because RecordingFilesystem is not
  // the in-memory kind.
  EXPECT_EQ(*dir, nullptr);
  auto file = fs::vfs_create_file_impl(p);
  ASSERT_TRUE(file);
  // Creating a file is forwarded to any kind of registered file system.
  EXPECT_EQ(vfs.calls.back(), "create_file_impl ");

  fs::vfs_registry().erase(path("//<rec>"));
}

} // namespace
