/*
 * Tests where the roaming application data folder comes from on this platform: XDG_CONFIG_HOME
 * when set to an absolute path, otherwise .config below HOME, otherwise below the home folder in
 * the user's account record. ScopedVariable sets the environment for one scope so that tests do
 * not leak settings into each other.
 */
#include "quorvan/filesystem/known_folders.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace fs = quorvan::filesystem;

namespace {

// Sets or unsets a variable for one scope and puts the old value back.
class ScopedVariable {
public:
  ScopedVariable(const char *name, const char *value) : mName(name) {
    // Copies the old value, since a later setenv may change the storage getenv returned.
    if (const char *old = std::getenv(name))
      mOld = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedVariable() {
    if (mOld)
      ::setenv(mName, mOld->c_str(), 1);
    else
      ::unsetenv(mName);
  }

private:
  // Kept as a pointer; the tests pass string literals, which outlive the object.
  const char *mName;
  std::optional<std::string> mOld;
};

std::string roaming() {
  // Seeded with an error, so roaming() also checks that success clears it.
  std::error_code ec = std::make_error_code(std::errc::io_error);
  fs::path p = fs::roaming_app_data_path(ec);
  EXPECT_FALSE(ec);
  return p.string();
}

TEST(KnownFoldersTest, RoamingFollowsXdgConfigHome) {
  ScopedVariable home("HOME", "/home/ann");
  {
    ScopedVariable config("XDG_CONFIG_HOME", "/cfg/x");
    EXPECT_EQ(roaming(), "/cfg/x");
  }
  // Unset, empty or relative: the default below the home folder.
  for (const char *value : {static_cast<const char *>(nullptr), "", "rel/cfg"}) {
    ScopedVariable config("XDG_CONFIG_HOME", value);
    EXPECT_EQ(roaming(), "/home/ann/.config");
  }
}

TEST(KnownFoldersTest, WithoutHomeTheAccountsFolderServes) {
  ScopedVariable config("XDG_CONFIG_HOME", nullptr);
  ScopedVariable home("HOME", nullptr);
  // The account record for the current user, which serves once both variables are unset.
  const passwd *account = ::getpwuid(::getuid());
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(roaming(), std::string(account->pw_dir) + "/.config");
}

TEST(KnownFoldersTest, KnownFolderPathAnswersForRoaming) {
  ScopedVariable config("XDG_CONFIG_HOME", "/cfg/y");
  std::error_code ec;
  EXPECT_EQ(fs::known_folder_path(fs::known_folder_id::roaming_app_data, ec),
            fs::path("/cfg/y"));
  EXPECT_FALSE(ec);
}

} // namespace
