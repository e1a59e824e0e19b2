/*
 * Runs the generic file operations against real files in a temporary TempTree on a POSIX disk.
 * Each test checks the results, the error codes, and the message and path of the thrown
 * filesystem_error. Expectations come from std::filesystem and from the mode bits that the support
 * helpers read. Error-code forms return sentinels such as kAllOnes, while the forms without a code
 * throw. Tests that need a second mounted file system skip when other_file_system_item finds none.
 */
#include "quorvan/filesystem/Operations.h"

#include "FsopsTestSupport.h"
#include "quorvan/filesystem/FilesystemError.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <limits>
#include <string>

namespace fs = quorvan::filesystem;
using fs::file_type;
using fs::path;
using namespace fsops;

namespace {

constexpr std::uint64_t kAllOnes = std::numeric_limits<std::uint64_t>::max();

class OperationsTest : public ::testing::Test {
protected:
  // gtest builds a new fixture for each test, so every test gets its own empty tree.
  TempTree tree;
};

TEST_F(OperationsTest, StatusFollowsLinksAndSymlinkStatusDoesNot) {
  tree.write("file", "abc");
  tree.folder("dir");
  symlink_to("dir", tree.at("link"));
  std::error_code ec;

  // status follows the link to the folder, while symlink_status reports the link itself.
  EXPECT_EQ(fs::status(path(tree.at("file")), ec).type, file_type::regular);
  EXPECT_FALSE(ec);
  EXPECT_EQ(fs::status(path(tree.at("link")), ec).type, file_type::directory);
  EXPECT_EQ(fs::symlink_status(path(tree.at("link")), ec).type, file_type::symlink);
  EXPECT_TRUE(fs::is_symlink(path(tree.at("link")), ec));
  EXPECT_TRUE(fs::is_directory(path(tree.at("link"))));
  EXPECT_TRUE(fs::is_regular_file(path(tree.at("file"))));
  // The permissions status reports must match the file's mode bits as read from the disk.
  EXPECT_EQ(fs::status(path(tree.at("file"))).permissions, mode_bits(tree.at("file")));
}

TEST_F(OperationsTest, MissingPathIsAnAnswerNotAFailure) {
  const path missing(tree.at("missing"));
  std::error_code ec;
  EXPECT_EQ(fs::status(missing, ec).type, file_type::not_found);
  // On disk a missing path sets no_such_file_or_directory, yet the forms without a code must not
  // throw for it.
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(fs::exists(missing, ec));
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_EQ(fs::status(missing).type, file_type::not_found);
  EXPECT_EQ(fs::symlink_status(missing).type, file_type::not_found);
  // A failed status (type none) counts as absent too.
  EXPECT_FALSE(fs::exists(fs::file_status{}));
}

TEST_F(OperationsTest, StatusOfALinkLoopThrowsWithTextAndPath) {
  symlink_to("b", tree.at("a"));
  symlink_to("a", tree.at("b"));
  const path a(tree.at("a"));
  std::error_code ec;
  // A loop of two links leaves status with type none and too_many_symbolic_link_levels; the form
  // without a code throws.
  EXPECT_EQ(fs::status(a, ec).type, file_type::none);
  EXPECT_EQ(ec, std::errc::too_many_symbolic_link_levels);
  EXPECT_FALSE(fs::exists(a));
  try {
    fs::status(a);
    FAIL() << "no exception";
  } catch (const fs::filesystem_error& e) {
    EXPECT_EQ(e.path1(), a);
    EXPECT_EQ(e.code(), std::errc::too_many_symbolic_link_levels);
    // The message must start with "status() failed: " followed by the path; rfind at position 0
    // checks that it is a prefix.
    EXPECT_EQ(std::string(e.what()).rfind("status() failed: " + tree.at("a"), 0), 0u);
  }
  EXPECT_EQ(fs::symlink_status(a).type, file_type::symlink);
}

TEST_F(OperationsTest, FileSize) {
  tree.write("file", "12345");
  tree.folder("dir");
  std::error_code ec;
  EXPECT_EQ(fs::file_size(path(tree.at("file")), ec), 5u);
  EXPECT_FALSE(ec);

  // A folder gives kAllOnes with ENOTSUP in the system category, and a missing path gives kAllOnes
  // with ENOENT.
  EXPECT_EQ(fs::file_size(path(tree.at("dir")), ec), kAllOnes);
  EXPECT_EQ(ec, std::error_code(ENOTSUP, std::system_category()));

  EXPECT_EQ(fs::file_size(path(tree.at("missing")), ec), kAllOnes);
  EXPECT_EQ(ec, std::error_code(ENOENT, std::system_category()));
  try {
    fs::file_size(path(tree.at("missing")));
    FAIL() << "no exception";
  } catch (const fs::filesystem_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("file_size() failed: ", 0), 0u);
    EXPECT_EQ(e.path1(), path(tree.at("missing")));
  }
}

TEST_F(OperationsTest, LastWriteTimeKeepsWholeSeconds) {
  const path file(tree.write("file", ""));
  std::error_code ec;
  // Times are kept in whole seconds of 10,000,000 ticks: 15,999,999 ticks come back as 10,000,000.
  fs::last_write_time(file, fs::file_time(fs::file_time_duration(15'999'999)), ec);
  ASSERT_FALSE(ec);
  EXPECT_EQ(fs::last_write_time(file, ec).time_since_epoch().count(), 10'000'000);
  EXPECT_FALSE(ec);

  // 17,000,000,005,000,000 ticks lose their 5,000,000-tick remainder and are read back as
  // 17,000,000,000,000,000.
  fs::last_write_time(file, fs::file_time(fs::file_time_duration(17'000'000'005'000'000)), ec);
  EXPECT_EQ(fs::last_write_time(file).time_since_epoch().count(), 17'000'000'000'000'000);

  const path missing(tree.at("missing"));
  EXPECT_EQ(fs::last_write_time(missing, ec), fs::file_time{});
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  EXPECT_THROW(fs::last_write_time(missing), fs::filesystem_error);
  fs::last_write_time(missing, fs::file_time{}, ec);
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

TEST_F(OperationsTest, HardLinkCountAndEquivalent) {
  const path a(tree.write("a", "x"));
  const path b(tree.write("b", "x"));
  // a2 is a second name for a, so a counts two links and is equivalent to a2.
  std::filesystem::create_hard_link(tree.at("a"), tree.at("a2"));
  std::error_code ec;
  EXPECT_EQ(fs::hard_link_count(a, ec), 2u);
  EXPECT_EQ(fs::hard_link_count(b), 1u);
  EXPECT_TRUE(fs::equivalent(a, path(tree.at("a2")), ec));
  EXPECT_FALSE(fs::equivalent(a, b, ec));
  EXPECT_FALSE(ec);

  // A failed count returns kAllOnes with the code set, and the form without a code throws.
  EXPECT_EQ(fs::hard_link_count(path(tree.at("missing")), ec), kAllOnes);
  EXPECT_TRUE(ec);
  EXPECT_THROW(fs::hard_link_count(path(tree.at("missing"))), fs::filesystem_error);
}

TEST_F(OperationsTest, CreateDirectory) {
  tree.write("file", "");
  std::error_code ec;
  EXPECT_TRUE(fs::create_directory(path(tree.at("new")), ec));
  EXPECT_FALSE(ec);
  EXPECT_TRUE(std::filesystem::is_directory(tree.at("new")));

  // An existing folder is no failure; an existing file is.
  EXPECT_FALSE(fs::create_directory(path(tree.at("new")), ec));
  EXPECT_FALSE(ec);
  EXPECT_FALSE(fs::create_directory(path(tree.at("file")), ec));
  EXPECT_EQ(ec, std::errc::file_exists);
  // A missing parent reports no_such_file_or_directory here.
  EXPECT_FALSE(fs::create_directory(path(tree.at("missing/x")), ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

TEST_F(OperationsTest, CreateDirectoryTakesTheModeOfItsModel) {
  const std::string model = tree.folder("model");
  set_mode(model, 0750);
  std::error_code ec;
  EXPECT_TRUE(fs::create_directory(path(tree.at("copy")), path(model), ec));
  // umask can only be read by setting it, so the old mask is put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // The new folder takes the model's mode of 0750, minus the process umask.
  EXPECT_EQ(mode_bits(tree.at("copy")), 0750u & ~mask);
  // A read-only model still gives a folder its owner can fill.
  set_mode(model, 0555);
  EXPECT_TRUE(fs::create_directory(path(tree.at("copy2")), path(model), ec));
  // Even from a 0555 model, the owner gets read, write and search on the new folder.
  EXPECT_EQ(mode_bits(tree.at("copy2")) & 0700u, 0700u);

  // A missing model fails and creates nothing.
  EXPECT_FALSE(fs::create_directory(path(tree.at("copy3")), path(tree.at("no-model")), ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(std::filesystem::exists(tree.at("copy3")));
}

TEST_F(OperationsTest, CreateDirectories) {
  std::error_code ec;
  EXPECT_TRUE(fs::create_directories(path(tree.at("a/b/c")), ec));
  EXPECT_FALSE(ec);
  EXPECT_TRUE(std::filesystem::is_directory(tree.at("a/b/c")));
  // A second call finds every folder there and returns false with no error.
  EXPECT_FALSE(fs::create_directories(path(tree.at("a/b/c")), ec));
  EXPECT_FALSE(ec);
  // Backslashes separate too.
  EXPECT_TRUE(fs::create_directories(path(tree.at("a\\d\\e")), ec));
  EXPECT_TRUE(std::filesystem::is_directory(tree.at("a/d/e")));
}

TEST_F(OperationsTest, SymbolicLinks) {
  std::error_code ec;
  const path link(tree.at("link"));
  fs::create_symlink(path("Zi\xC3\xABl/\xE6\x97\xA5"), link, ec);
  ASSERT_FALSE(ec);
  EXPECT_EQ(std::filesystem::read_symlink(tree.at("link")).string(), "Zi\xC3\xABl/\xE6\x97\xA5");
  // The target bytes are stored exactly as given and read back as the same text in the 16-bit
  // native form.
  EXPECT_EQ(fs::read_symlink(link, ec).native(), u"Zi\u00EBl/\u65E5");
  EXPECT_FALSE(ec);

  const path file(tree.write("file", ""));
  EXPECT_EQ(fs::read_symlink(file, ec), path());
  // read_symlink on a regular file fails with invalid_argument, and an existing name blocks
  // create_symlink with file_exists.
  EXPECT_EQ(ec, std::errc::invalid_argument);
  fs::create_symlink(path("x"), link, ec);
  EXPECT_EQ(ec, std::errc::file_exists);
}

TEST_F(OperationsTest, PermissionsAddsOwnerWriteOnly) {
  const std::string file = tree.write("file", "");
  const std::string dir = tree.folder("dir");
  set_mode(file, 0444);
  set_mode(dir, 0555);
  std::error_code ec;
  // The one-argument form only adds the owner write bit: 0444 becomes 0644 and 0555 becomes 0755.
  fs::permissions(path(file), ec);
  EXPECT_FALSE(ec);
  fs::permissions(path(dir), ec);
  EXPECT_EQ(mode_bits(file), 0644u);
  EXPECT_EQ(mode_bits(dir), 0755u);
  fs::permissions(path(tree.at("missing")), ec);
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

TEST_F(OperationsTest, Remove) {
  tree.write("file", "");
  tree.write("full/x", "");
  std::error_code ec;
  EXPECT_TRUE(fs::remove(path(tree.at("file")), ec));
  EXPECT_FALSE(ec);
  // Removing a path that is already gone returns false but sets no error.
  EXPECT_FALSE(fs::remove(path(tree.at("file")), ec));
  EXPECT_FALSE(ec);
  EXPECT_FALSE(fs::remove(path(tree.at("full")), ec));
  EXPECT_EQ(ec, std::errc::directory_not_empty);
}

TEST_F(OperationsTest, RenameReplacesAnExistingTarget) {
  tree.write("from", "new");
  tree.write("to", "old");
  std::error_code ec;
  fs::rename(path(tree.at("from")), path(tree.at("to")), ec);
  EXPECT_FALSE(ec);
  EXPECT_EQ(read_bytes(tree.at("to")), "new");
  EXPECT_FALSE(std::filesystem::exists(tree.at("from")));

  // The source is gone after the first rename, so the second one fails and leaves the target as it
  // was.
  fs::rename(path(tree.at("from")), path(tree.at("to")), ec);
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  EXPECT_EQ(read_bytes(tree.at("to")), "new");
}

TEST_F(OperationsTest, RenameMovesAFileAcrossFileSystems) {
  // other_file_system_item gives a path on another mount, or an empty string when there is none.
  const std::string target = other_file_system_item(tree.root(), "fsops-rename");
  if (target.empty())
    GTEST_SKIP() << "no second file system to move to";
  tree.write("from", "moved");
  std::error_code ec;
  fs::rename(path(tree.at("from")), path(target), ec);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(read_bytes(target), "moved");
  EXPECT_FALSE(std::filesystem::exists(tree.at("from")));
  std::filesystem::remove(target);
}

TEST_F(OperationsTest, SameVolumeComparesDevicesNotRoots) {
  tree.write("a", "x");
  tree.folder("sub");
  std::error_code ec;
  struct Case {
    std::string other;
    bool same;
    bool failed;
  } const cases[] = {
      {tree.at("sub"), true, false},
      {tree.at("sub/missing"), true, false}, // judged by its parent
      {tree.at("missing/deeper"), false, true},
  };
  for (const Case& c : cases) {
    // A missing leaf is judged by its existing parent; a missing parent fails.
    EXPECT_EQ(fs::same_volume(path(tree.at("a")), path(c.other), ec), c.same) << c.other;
    EXPECT_EQ(static_cast<bool>(ec), c.failed) << c.other;
  }
  EXPECT_FALSE(fs::same_volume(path(tree.at("missing")), path(tree.at("a")), ec));
  EXPECT_TRUE(ec);

  // Both roots are "/": only the device number tells them apart.
  const std::string other = other_file_system_item(tree.root(), "fsops-volume");
  if (other.empty())
    GTEST_SKIP() << "no second file system to compare with";
  EXPECT_FALSE(fs::same_volume(path(tree.at("a")), path(other), ec));
  EXPECT_FALSE(ec);
}

TEST_F(OperationsTest, TouchCreatesOrRefreshes) {
  const path file(tree.at("new"));
  std::error_code ec;
  fs::touch(file, ec);
  EXPECT_FALSE(ec);
  ASSERT_TRUE(std::filesystem::is_regular_file(tree.at("new")));
  EXPECT_EQ(std::filesystem::file_size(tree.at("new")), 0u);

  // The time is set back to the epoch first, so that the second touch has to move it forward.
  fs::last_write_time(file, fs::file_time{}, ec);
  const auto before = std::chrono::system_clock::now();
  fs::touch(file, ec);
  EXPECT_FALSE(ec);
  const auto touched = fs::last_write_time(file);
  // The extra second allows for last_write_time keeping whole seconds.
  EXPECT_GE(touched + std::chrono::seconds(1), before);

  fs::touch(path(tree.at("missing/x")), ec);
  EXPECT_TRUE(ec);
}

TEST_F(OperationsTest, TempDirectoryIsCreatedWhenMissing) {
  const std::string temp = tree.at("a/tmp");
  {
    // A missing TMPDIR folder, together with its missing parent "a", is created with mode 0700.
    const realfs::ScopedVariable tmpdir("TMPDIR", temp);
    std::error_code ec;
    EXPECT_EQ(fs::temp_directory_path(ec), path(temp));
    EXPECT_FALSE(ec);
    EXPECT_TRUE(std::filesystem::is_directory(temp));
    EXPECT_EQ(mode_bits(temp), 0700u);
  }
  const realfs::ScopedVariable unset("TMPDIR", nullptr);
  std::error_code ec;
  // With TMPDIR unset the result is "/tmp".
  EXPECT_EQ(fs::temp_directory_path(ec), path("/tmp"));
}

} // namespace
