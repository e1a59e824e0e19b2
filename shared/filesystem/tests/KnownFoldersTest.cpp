/*
 * Checks how known_folder_path, roaming_app_data_path, documents_path and create_known_folder
 * choose folders from HOME, the XDG variables, TMPDIR and the user-dirs.dirs file. Each test sets
 * variables through ScopedVariable objects, a null value standing for unset; XdgEnvironment fixes
 * HOME and unsets every other variable a folder reads, so results depend only on what the test
 * sets on top of it. The folder() and roaming() helpers start with a set error code, so a call
 * that never clears it fails the test.
 */
#include "quorvan/filesystem/KnownFolders.h"

#include "RealFsTestSupport.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <string>

namespace fs = quorvan::filesystem;
using realfs::ScopedVariable;

namespace {

std::string folder(fs::known_folder_id id) {
  std::error_code ec = std::make_error_code(std::errc::io_error);
  fs::path p = fs::known_folder_path(id, ec);
  EXPECT_FALSE(ec);
  return p.string();
}

std::string roaming() {
  std::error_code ec = std::make_error_code(std::errc::io_error);
  fs::path p = fs::roaming_app_data_path(ec);
  EXPECT_FALSE(ec);
  return p.string();
}

// Every variable a known folder reads, set for one test.
struct XdgEnvironment {
  ScopedVariable home{"HOME", "/home/ann"};
  ScopedVariable config{"XDG_CONFIG_HOME", nullptr};
  ScopedVariable data{"XDG_DATA_HOME", nullptr};
  ScopedVariable dirs{"XDG_CONFIG_DIRS", nullptr};
  ScopedVariable tmp{"TMPDIR", nullptr};
};

TEST(KnownFoldersTest, RoamingFollowsXdgConfigHome) {
  XdgEnvironment env;
  {
    ScopedVariable config("XDG_CONFIG_HOME", "/cfg/x");
    EXPECT_EQ(roaming(), "/cfg/x");
  }
  // Unset, empty or relative: the default below the home folder.
  for (const char* value : {static_cast<const char*>(nullptr), "", "rel/cfg"}) {
    ScopedVariable config("XDG_CONFIG_HOME", value);
    EXPECT_EQ(roaming(), "/home/ann/.config");
  }
}

TEST(KnownFoldersTest, WithoutHomeTheAccountsFolderServes) {
  ScopedVariable config("XDG_CONFIG_HOME", nullptr);
  ScopedVariable home("HOME", nullptr);
  // With HOME unset, the expected folder is built from the password database entry of the real
  // user id.
  const passwd* account = ::getpwuid(::getuid());
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(roaming(), std::string(account->pw_dir) + "/.config");
}

TEST(KnownFoldersTest, DefaultsWithoutVariables) {
  XdgEnvironment env;
  // Documents come from user-dirs.dirs below a config folder that has none.
  realfs::TempTree tree;
  // XDG_CONFIG_HOME points at an empty temporary tree, so no user-dirs.dirs is found and documents
  // fall back to Documents under HOME.
  ScopedVariable config("XDG_CONFIG_HOME", tree.root());
  EXPECT_EQ(folder(fs::known_folder_id::local_app_data), "/home/ann/.local/share");
  EXPECT_EQ(folder(fs::known_folder_id::common_app_data), "/etc/xdg");
  EXPECT_EQ(folder(fs::known_folder_id::documents), "/home/ann/Documents");
  EXPECT_EQ(folder(fs::known_folder_id::temp), "/tmp");
}

TEST(KnownFoldersTest, VariablesChooseTheFolders) {
  XdgEnvironment env;
  ScopedVariable data("XDG_DATA_HOME", "/data/ü");
  ScopedVariable tmp("TMPDIR", "/scratch");
  // The leading empty entry and the relative one are skipped and the first absolute entry wins, so
  // common_app_data is /etc/first, not /etc/second.
  ScopedVariable dirs("XDG_CONFIG_DIRS", ":relative:/etc/first:/etc/second");
  EXPECT_EQ(folder(fs::known_folder_id::local_app_data), "/data/ü");
  EXPECT_EQ(folder(fs::known_folder_id::temp), "/scratch");
  EXPECT_EQ(folder(fs::known_folder_id::common_app_data), "/etc/first");
  // XDG_CONFIG_HOME stays unset here, so setting the data folder leaves the roaming folder at its
  // default under HOME.
  EXPECT_EQ(folder(fs::known_folder_id::roaming_app_data), "/home/ann/.config");
}

TEST(KnownFoldersTest, DocumentsFromUserDirs) {
  XdgEnvironment env;
  realfs::TempTree tree;
  ScopedVariable config("XDG_CONFIG_HOME", tree.root());
  struct Case {
    std::string file;
    std::string expected;
  } cases[] = {
      {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "/home/ann/Dokumente"},
      {"# comment\n  XDG_DOCUMENTS_DIR=\"/srv/d \\\"q\\\"\"\n", "/srv/d \"q\""},
      {"XDG_DOCUMENTS_DIR=\"/first\"\nXDG_DOCUMENTS_DIR=\"/second\"\n", "/second"},
      {"XDG_DOCUMENTS_DIR=\"$HOME\"\n", "/home/ann"},
      // Relative, unquoted or unterminated values do not count.
      {"XDG_DOCUMENTS_DIR=\"rel\"\nXDG_DOCUMENTS_DIR=/x\nXDG_DOCUMENTS_DIR=\"/y",
       "/home/ann/Documents"},
      {"XDG_DOCUMENTS_DIR=\"$HOMEX/d\"\n", "/home/ann/Documents"},
  };
  // Each case overwrites user-dirs.dirs before asking. The cases show comment lines and leading
  // spaces skipped, backslash escapes undone inside quotes, a later valid line winning, and $HOME
  // expanded only when followed by a slash or the end, so $HOMEX is refused.
  for (const Case& c : cases) {
    tree.write("user-dirs.dirs", c.file);
    EXPECT_EQ(folder(fs::known_folder_id::documents), c.expected) << c.file;
  }
  std::error_code ec;
  // The file still holds the last case, only the refused $HOMEX line, so documents_path also gives
  // the default.
  EXPECT_EQ(fs::documents_path(ec), fs::path("/home/ann/Documents"));
}

TEST(KnownFoldersTest, CreatingMakesMissingFoldersPrivate) {
  XdgEnvironment env;
  realfs::TempTree tree;
  const std::string target = tree.at("a/b/c");
  ScopedVariable data("XDG_DATA_HOME", target);
  std::error_code ec = std::make_error_code(std::errc::io_error);
  EXPECT_EQ(fs::create_known_folder(fs::known_folder_id::local_app_data, ec), fs::path(target));
  EXPECT_FALSE(ec);
  // Each folder made, including the intermediate a and a/b, must have mode 0700 once the file-type
  // bits are masked off.
  for (const char* made : {"a", "a/b", "a/b/c"})
    EXPECT_EQ(realfs::mode_bits(tree.at(made)) & 0777, 0700u) << made;
  // Existing folders are kept as they are.
  EXPECT_EQ(fs::create_known_folder(fs::known_folder_id::local_app_data, ec), fs::path(target));
  EXPECT_FALSE(ec);
}

TEST(KnownFoldersTest, CreatingFailsOnAFileInTheWay) {
  XdgEnvironment env;
  realfs::TempTree tree;
  tree.write("file", "x");
  ScopedVariable data("XDG_DATA_HOME", tree.at("file/sub"));
  std::error_code ec;
  EXPECT_EQ(fs::create_known_folder(fs::known_folder_id::local_app_data, ec), fs::path());
  // A regular file where a parent folder should be gives an empty path and ENOTDIR.
  EXPECT_EQ(ec, std::error_code(ENOTDIR, std::system_category()));
}

} // namespace
