// The operations hand virtual paths to the registered file system and leave
// the disk alone.
#include "quorvan/filesystem/AbsolutePath.h"
#include "quorvan/filesystem/Copy.h"
#include "quorvan/filesystem/ListDirectory.h"
#include "quorvan/filesystem/Operations.h"
#include "quorvan/filesystem/VirtualFilesystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fs = quorvan::filesystem;
using fs::path;

namespace {

// A file system of one folder "/d" holding one file "/d/f" and a link
// "/d/l" to it; records the other calls.
class SmallFilesystem : public fs::IFilesystem {
public:
  // Calls that change something are recorded here in order, written with the inner paths they
  // received.
  std::vector<std::string> calls;

  std::unique_ptr<fs::detail::IFileImpl> create_file_impl() override { return nullptr; }
  // The comma operator records the call and clears the code, then returns true.
  bool copy_file(const path& a, const path& b, fs::copy_options, std::error_code& ec) override {
    return note("copy_file " + a.string() + " " + b.string(), ec), true;
  }
  void create_symlink(const path& a, const path& b, std::error_code& ec) override {
    note("create_symlink " + a.string() + " " + b.string(), ec);
  }
  bool create_directory(const path& p, std::error_code& ec) override {
    return note("create_directory " + p.string(), ec), true;
  }
  bool create_directories(const path& p, std::error_code& ec) override {
    return note("create_directories " + p.string(), ec), true;
  }
  bool equivalent(const path&, const path&, std::error_code& ec) override {
    return ec.clear(), true;
  }
  std::uint64_t file_size(const path&, std::error_code& ec) override { return ec.clear(), 42; }
  std::uint64_t hard_link_count(const path&, std::error_code& ec) override { return ec.clear(), 3; }
  void last_write_time(const path& p, fs::file_time t, std::error_code& ec) override {
    note("set_time " + p.string() + " " + std::to_string(t.time_since_epoch().count()), ec);
  }
  fs::file_time last_write_time(const path&, std::error_code& ec) override {
    return ec.clear(), fs::file_time(fs::file_time_duration(7));
  }
  void permissions(const path& p, std::uint32_t bits, std::error_code& ec) override {
    note("permissions " + p.string() + " " + std::to_string(bits), ec);
  }
  path read_symlink(const path&, std::error_code& ec) override { return ec.clear(), path("f"); }
  bool remove(const path& p, std::error_code& ec) override {
    return note("remove " + p.string(), ec), true;
  }
  std::uint64_t remove_all(const path& p, std::error_code& ec) override {
    return note("remove_all " + p.string(), ec), 5;
  }
  bool move_to_trash(const path& p, std::error_code& ec) override {
    return note("move_to_trash " + p.string(), ec), true;
  }
  void rename(const path& a, const path& b, std::error_code& ec) override {
    note("rename " + a.string() + " " + b.string(), ec);
  }
  // Only the link /d/l gets a different answer: it is reported as a regular 0644 file, and every
  // other answer is passed through from symlink_status.
  fs::file_status status(const path& p, std::error_code& ec) override {
    const fs::file_status s = symlink_status(p, ec);
    return s.type == fs::file_type::symlink ? fs::file_status{fs::file_type::regular, 0644} : s;
  }
  fs::file_status symlink_status(const path& p, std::error_code& ec) override {
    ec.clear();
    // to_generic turns the path into the form compared below, where the empty path, "/" and "/d"
    // all count as the folder.
    const std::string text = fs::to_generic(p).string();
    if (text.empty() || text == "/" || text == "/d")
      return {fs::file_type::directory, 0755};
    if (text == "/d/f")
      return {fs::file_type::regular, 0644};
    if (text == "/d/l")
      return {fs::file_type::symlink, 0777};
    ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return {fs::file_type::not_found, 0};
  }

private:
  // Records the call and clears the code, so every recorded call counts as a success.
  void note(std::string call, std::error_code& ec) {
    calls.push_back(std::move(call));
    ec.clear();
  }
};

class OperationsVirtualTest : public ::testing::Test {
protected:
  // A new fake is registered under //<fsops> for each test, and TearDown removes it so no later
  // test sees it.
  void SetUp() override {
    auto owned = std::make_unique<SmallFilesystem>();
    vfs = owned.get();
    fs::vfs_registry()[path("//<fsops>")] = std::move(owned);
  }
  void TearDown() override { fs::vfs_registry().erase(path("//<fsops>")); }

  SmallFilesystem* vfs = nullptr;
};

TEST_F(OperationsVirtualTest, QueriesAnswerFromTheFileSystem) {
  std::error_code ec;
  EXPECT_EQ(fs::status(path("//<fsops>/d"), ec).type, fs::file_type::directory);
  EXPECT_TRUE(fs::is_symlink(path("//<fsops>/d/l"), ec));
  EXPECT_TRUE(fs::is_regular_file(path("//<fsops>/d/l")));
  EXPECT_EQ(fs::file_size(path("//<fsops>/d/f")), 42u);
  EXPECT_EQ(fs::hard_link_count(path("//<fsops>/d/f")), 3u);
  EXPECT_EQ(fs::last_write_time(path("//<fsops>/d/f")).time_since_epoch(),
            fs::file_time_duration(7));
  // The fake says true for any pair, so true here shows that the query reached the fake.
  EXPECT_TRUE(fs::equivalent(path("//<fsops>/d/f"), path("/x"), ec));
  EXPECT_EQ(fs::read_symlink(path("//<fsops>/d/l"), ec), path("f"));
  // The link resolves inside the virtual root.
  EXPECT_EQ(fs::canonical(path("//<fsops>/d/./l"), ec), path("//<fsops>/d/f"));
  EXPECT_FALSE(ec);
  EXPECT_EQ(fs::canonical(path("//<fsops>/d/x"), ec), path());
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

TEST_F(OperationsVirtualTest, ChangesGoToTheFileSystem) {
  std::error_code ec;
  EXPECT_TRUE(fs::create_directory(path("//<fsops>/n"), ec));
  EXPECT_TRUE(fs::create_directory(path("//<fsops>/n"), path("/m"), ec));
  EXPECT_TRUE(fs::create_directories(path("//<fsops>/n/o"), ec));
  EXPECT_TRUE(fs::copy_file(path("//<fsops>/d/f"), path("/tmp/g"), fs::copy_options::none, ec));
  fs::create_symlink(path("//<fsops>/t"), path("//<other>/u"), ec);
  fs::last_write_time(path("//<fsops>/d/f"), fs::file_time(fs::file_time_duration(15'999'999)), ec);
  fs::permissions(path("//<fsops>/d/f"), ec);
  EXPECT_TRUE(fs::remove(path("//<fsops>/d/f"), ec));
  EXPECT_EQ(fs::remove_all(path("//<fsops>/d"), ec), 5u);
  fs::rename(path("//<fsops>/a"), path("/b"), ec);
  EXPECT_TRUE(fs::move_to_trash(path("//<fsops>/d"), ec));
  // The fake receives paths without their //<...> prefix, including the second paths "//<other>/u"
  // (seen as "/u") and "/tmp/g".
  const std::vector<std::string> expected{
      "create_directory /n",   "create_directory /n",  "create_directories /n/o",
      "copy_file /d/f /tmp/g", "create_symlink /t /u", "set_time /d/f 15999999",
      "permissions /d/f 128",  "remove /d/f",          "remove_all /d",
      "rename /a /b",          "move_to_trash /d",
  };
  EXPECT_EQ(vfs->calls, expected);
}

TEST_F(OperationsVirtualTest, CopyWalksThroughTheFileSystem) {
  // The file system cannot list its folders, so a folder copies empty.
  std::error_code ec;
  std::vector<std::string> visited;
  // Copying the file /d/f visits one pair and makes one copy_file call on the fake.
  fs::copy(
      path("//<fsops>/d/f"), path("//<fsops>/e"), fs::copy_options::none,
      [](const path&) { return true; },
      [&](const path& from, const path& to) {
        visited.push_back(from.string() + " > " + to.string());
      },
      ec);
  EXPECT_FALSE(ec);
  EXPECT_EQ(visited, std::vector<std::string>{"//<fsops>/d/f > //<fsops>/e"});
  EXPECT_EQ(vfs->calls, std::vector<std::string>{"copy_file /d/f /e"});
}

// For a root that nothing is registered under, every call returns false or 0 and leaves the preset
// interrupted code as it was.
TEST(OperationsUnregisteredTest, NeutralResultsLeaveTheCodeAlone) {
  const path p("//<none>/x");
  std::error_code ec = std::make_error_code(std::errc::interrupted);
  EXPECT_FALSE(fs::exists(p, ec));
  EXPECT_EQ(fs::file_size(p, ec), 0u);
  EXPECT_EQ(fs::remove_all(p, ec), 0u);
  EXPECT_FALSE(fs::remove(p, ec));
  EXPECT_FALSE(fs::copy_file(p, path("/q"), fs::copy_options::none, ec));
  EXPECT_EQ(ec, std::errc::interrupted);
  // The iterator of an unknown root is at its end at once.
  EXPECT_TRUE(fs::list_directory(p, ec).empty());
}

} // namespace
