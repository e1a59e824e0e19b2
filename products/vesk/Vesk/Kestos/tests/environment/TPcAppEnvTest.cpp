/*
 * Tests the platform environment on a home made of XDG folders in a temporary tree: which folders
 * Init creates, which it leaves empty when a base cannot be made, and how preferences from earlier
 * versions are found. Each test builds a fresh environment through MakeEnv, which calls Init with
 * either a real or a null system path provider, plus the host app info. ScopedXdgHome redirects
 * the folders and can block a path so it cannot be created. ScopedCurrentFolder moves the process
 * into an empty folder, so a test can prove nothing was created relative to it. Failure cases
 * capture the log and match the text of its warnings or errors.
 */
#include "environment/TPcAppEnv.h"

#include "environment/PcAppEnvTestSupport.h"

#include "Kestos/errors/TException.h"
#include "Kestos/object/TRefPtr.h"

#include "quorvan/system/Registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = quorvan::filesystem;
namespace stdfs = std::filesystem;
using envtest::ScopedXdgHome;
using testing::Contains;
using testing::HasSubstr;

namespace {

bool IsFolder(const fs::path& p) {
  return ScopedXdgHome::IsFolder(p);
}

std::string ToUtf8(const TString& text) {
  return text.ToUtf8String();
}

// A TPcAppEnv initialised on the given provider, counted like the set-up
// holds it.
TRefPtr<TPcAppEnv> MakeEnv(const TPcSystemPathProviderRef& provider, const TAppInfo& host) {
  TRefPtr<TPcAppEnv> env(new TPcAppEnv);
  env->Init(provider, host);
  return env;
}

// Runs the test with the current folder in a fresh folder of its own, so
// that anything created relative to it shows.
class ScopedCurrentFolder {
public:
  // The old folder is captured before the new one is created and entered, so the destructor can
  // return to it. Copying is deleted so that only one object restores the folder.
  explicit ScopedCurrentFolder(const std::string& folder) : mOld(stdfs::current_path()) {
    stdfs::create_directories(folder);
    stdfs::current_path(folder);
  }
  ~ScopedCurrentFolder() { stdfs::current_path(mOld); }
  ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
  ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

  // True only while nothing has been created in the current folder.
  static bool IsEmptyFolder() { return stdfs::is_empty(stdfs::current_path()); }

private:
  stdfs::path mOld;
};

class TPcAppEnvTest : public testing::Test {
protected:
  // mHost is declared before mHome, so the host info exists before the XDG home is set up.
  const TAppInfo mHost = SMakeHostAppInfo();
  ScopedXdgHome mHome;

  // The maker's folder below one XDG base of the home, for example "config/<maker>"; UserBase adds
  // the host's name and version below the config one.
  fs::path Maker(const std::string& base) const {
    return mHome.Path(base + "/" + mHost.GetMakerName());
  }
  fs::path UserBase() const { return Maker("config") / fs::path(mHost.GetNameAndVersion()); }
};

// On a first run, Init makes the user base, preferences, cache and database folders, but only
// names the roaming cache. With no earlier preferences it is a first run with no previous version,
// and the database cache and file database path answer empty.
TEST_F(TPcAppEnvTest, FirstRunCreatesTheHostFoldersInTheXdgFolders) {
  logtest::CapturedLines lines;
  TRefPtr<TPcAppEnv> env = MakeEnv(SMakePcSystemPathProvider(), mHost);

  EXPECT_TRUE(env->IsInitialised());
  EXPECT_EQ(env->UserBaseFolder(), UserBase());
  EXPECT_EQ(env->PreferencesFolder(), UserBase() / fs::path("Preferences"));
  EXPECT_EQ(env->CacheFolder(), Maker("data") / fs::path("Cache"));
  EXPECT_EQ(env->DatabaseFolder(), Maker("data") / fs::path("Vesk Database"));
  for (const fs::path& folder :
       {env->UserBaseFolder(), env->PreferencesFolder(), env->CacheFolder(), env->DatabaseFolder()})
    EXPECT_TRUE(IsFolder(folder)) << folder.string();
  EXPECT_EQ(env->RoamingCacheFolder(), Maker("config") / fs::path("Cache"));
  EXPECT_FALSE(IsFolder(env->RoamingCacheFolder()));
  EXPECT_EQ(env->SystemTempFolder(), mHome.Path("tmp"));
  EXPECT_EQ(env->SystemTempFolderAlias(), mHome.Path("tmp"));

  EXPECT_FALSE(env->HasExistingPreferences());
  EXPECT_TRUE(env->IsFirstRunOfThisVersion());
  EXPECT_FALSE(env->GetPreviousVersion(nullptr));
  EXPECT_EQ(ToUtf8(env->PreviousPreferencesInfo()), "");
  EXPECT_TRUE(env->FileDatabasePathForVersion().empty());
  EXPECT_TRUE(env->DatabaseCacheFolder().empty());
  // The log names the etc-xdg folder where the global app folder is looked for.
  EXPECT_THAT(lines.Lines(), Contains("info: PcEnvInit: Looking for global app dir at location \"" +
                                      mHome.File("etc-xdg") + "\""));
}

// The first environment is dropped at once; only the preferences it left behind matter. The second
// run records its own version as the previous info, yet reports no previous version.
TEST_F(TPcAppEnvTest, SecondRunFindsItsOwnPreferences) {
  MakeEnv(SMakePcSystemPathProvider(), mHost);
  TRefPtr<TPcAppEnv> env = MakeEnv(SMakePcSystemPathProvider(), mHost);

  EXPECT_TRUE(env->HasExistingPreferences());
  EXPECT_FALSE(env->IsFirstRunOfThisVersion());
  EXPECT_FALSE(env->GetPreviousVersion(nullptr));
  EXPECT_EQ(ToUtf8(env->PreviousPreferencesInfo()), mHost.GetProductVersionText());
  EXPECT_EQ(env->PreferencesFolder(), UserBase() / fs::path("Preferences"));
}

// A host major above 1 keeps both earlier majors non-negative. For host 12 the folders are "Vesk
// 11.0" and "Vesk 10.5"; only 11.0, the newest below the host, is recorded. 99999999999.1 is above
// the host, and x is not a version.
TEST_F(TPcAppEnvTest, FirstRunRecordsTheNewestEarlierVersion) {
  ASSERT_GT(mHost.GetMajorVersion(), 1);
  const std::string older = std::to_string(mHost.GetMajorVersion() - 1) + ".0";
  const std::string oldest = std::to_string(mHost.GetMajorVersion() - 2) + ".5";
  for (const std::string& name :
       {"Vesk " + older + "/Preferences", "Vesk " + oldest + "/Preferences",
        std::string("Vesk 99999999999.1/Preferences"), std::string("Vesk x/Preferences")})
    stdfs::create_directories(Maker("config").string() + "/" + name);
  // A common configuration folder below the etc-xdg maker folder, holding one real subfolder and
  // one blocked entry, AFile.
  const std::string common = Maker("etc-xdg").string() + "/CommonConfiguration";
  stdfs::create_directories(common + "/Inside");
  mHome.Block(common + "/AFile");

  TRefPtr<TPcAppEnv> env = MakeEnv(SMakePcSystemPathProvider(), mHost);

  EXPECT_EQ(ToUtf8(env->PreviousPreferencesInfo()), older);
  EXPECT_FALSE(env->HasExistingPreferences());
  EXPECT_TRUE(env->IsFirstRunOfThisVersion());
  EXPECT_TRUE(IsFolder(env->PreferencesFolder()));
  // Nothing is copied over at start-up.
  EXPECT_TRUE(stdfs::is_empty(env->PreferencesFolder().string()));

  // Only existing folders strictly below the common configuration count, judged after normalising,
  // so ".." and "." still count. The folder itself, the blocked entry, a missing path and the
  // parent do not.
  EXPECT_TRUE(env->IsInsideCommonConfiguration(fs::path(common + "/Inside")));
  EXPECT_TRUE(env->IsInsideCommonConfiguration(fs::path(common + "/Inside/../Inside/.")));
  EXPECT_FALSE(env->IsInsideCommonConfiguration(fs::path(common)));
  EXPECT_FALSE(env->IsInsideCommonConfiguration(fs::path(common + "/AFile")));
  EXPECT_FALSE(env->IsInsideCommonConfiguration(fs::path(common + "/Missing")));
  EXPECT_FALSE(env->IsInsideCommonConfiguration(mHome.Path("etc-xdg")));
}

// Without the folder, even a real folder is not inside it, and asking does not create it.
TEST_F(TPcAppEnvTest, WithoutCommonConfigurationNothingIsInsideIt) {
  TRefPtr<TPcAppEnv> env = MakeEnv(SMakePcSystemPathProvider(), mHost);
  EXPECT_FALSE(env->IsInsideCommonConfiguration(env->PreferencesFolder()));
  EXPECT_FALSE(IsFolder(Maker("etc-xdg")));
}

// For tests that make a home of their own per case.
class TPcAppEnvCaseTest : public testing::Test {
protected:
  const TAppInfo mHost = SMakeHostAppInfo();
};

// A base folder that cannot be had leaves the folders below it empty rather
// than relative to the current folder.
TEST_F(TPcAppEnvCaseTest, UnwritableBaseLeavesItsFoldersEmpty) {
  // Blocking data or data/<maker> should empty the local cache and database; blocking config or
  // config/<maker> should empty the user base, preferences and roaming cache.
  struct Case {
    std::string blocked; // the system folder, or the base itself
    bool local;
  };
  const std::string maker = mHost.GetMakerName();
  for (const Case& c : {Case{"data", true}, Case{"data/" + maker, true}, Case{"config", false},
                        Case{"config/" + maker, false}}) {
    SCOPED_TRACE(c.blocked);
    ScopedXdgHome home;
    home.Block(c.blocked);
    // Inside an empty current folder, any relative fallback would show.
    ScopedCurrentFolder current(home.File("current"));
    logtest::CapturedLines lines;
    TRefPtr<TPcAppEnv> env = MakeEnv(SMakePcSystemPathProvider(), mHost);

    // Init still succeeds; the failed base only produces a warning.
    EXPECT_TRUE(env->IsInitialised());
    EXPECT_THAT(
        lines.Lines(),
        Contains(HasSubstr(c.local ? "warning: AppEnv: failed to create local app base dir: "
                                   : "warning: AppEnv: Failed to create roaming base dir: ")));
    const bool local = c.local;
    EXPECT_EQ(env->CacheFolder().empty(), local);
    EXPECT_EQ(env->DatabaseFolder().empty(), local);
    EXPECT_EQ(env->UserBaseFolder().empty(), !local);
    EXPECT_EQ(env->PreferencesFolder().empty(), !local);
    EXPECT_EQ(env->RoamingCacheFolder().empty(), !local);
    EXPECT_FALSE(env->HasExistingPreferences());
    EXPECT_TRUE(ScopedCurrentFolder::IsEmptyFolder());
  }
}

// Blocking only the user base leaves the local cache folder created.
TEST_F(TPcAppEnvTest, UnwritableUserBaseLeavesPreferencesEmpty) {
  mHome.Block(UserBase().string());
  logtest::CapturedLines lines;
  TRefPtr<TPcAppEnv> env = MakeEnv(SMakePcSystemPathProvider(), mHost);
  EXPECT_THAT(lines.Lines(),
              Contains(HasSubstr("warning: AppEnv: failed to create current user base dir: ")));
  EXPECT_TRUE(env->UserBaseFolder().empty());
  EXPECT_TRUE(env->PreferencesFolder().empty());
  EXPECT_TRUE(IsFolder(env->CacheFolder()));
}

// With the null provider every folder, including temp, music and database cache, answers empty,
// and none is made relative to the current folder.
TEST_F(TPcAppEnvTest, NullProviderCreatesNothingInTheCurrentFolder) {
  ScopedCurrentFolder current(mHome.File("current"));
  TRefPtr<TPcAppEnv> env = MakeEnv(SMakeNullPcSystemPathProvider(), mHost);

  EXPECT_TRUE(env->IsInitialised());
  for (const fs::path& folder :
       {env->UserBaseFolder(), env->PreferencesFolder(), env->CacheFolder(), env->DatabaseFolder(),
        env->RoamingCacheFolder(), env->SystemTempFolder(), env->UserMusicFolder(true),
        env->DatabaseCacheFolder()})
    EXPECT_TRUE(folder.empty()) << folder.string();
  EXPECT_FALSE(env->HasExistingPreferences());
  EXPECT_TRUE(ScopedCurrentFolder::IsEmptyFolder());
}

// The creating steps that throw: the fields set so far stay, the rest do not
// run.
TEST_F(TPcAppEnvCaseTest, FolderThatCannotBeCreatedThrows) {
  // preferencesSet is false when Preferences itself is blocked, and true for the Cache and Vesk
  // Database rows that fail after it. The database field stays empty in every row.
  struct Case {
    std::string blocked; // below the temporary root
    bool preferencesSet;
  };
  const std::string maker = mHost.GetMakerName();
  const std::string userBase = "config/" + maker + "/" + mHost.GetNameAndVersion();
  for (const Case& c :
       {Case{userBase + "/Preferences", false}, Case{"data/" + maker + "/Cache", true},
        Case{"data/" + maker + "/Vesk Database", true}}) {
    SCOPED_TRACE(c.blocked);
    ScopedXdgHome home;
    home.Block(c.blocked);
    logtest::CapturedLines lines;
    TRefPtr<TPcAppEnv> env(new TPcAppEnv);
    // Init throws and the environment stays uninitialised, but the user base set before the throw
    // remains.
    EXPECT_THROW(env->Init(SMakePcSystemPathProvider(), mHost), TException);
    EXPECT_FALSE(env->IsInitialised());
    EXPECT_EQ(env->UserBaseFolder(), home.Path(userBase));
    EXPECT_EQ(env->PreferencesFolder().empty(), !c.preferencesSet);
    EXPECT_TRUE(env->DatabaseFolder().empty());
    EXPECT_THAT(lines.Lines(), Contains(HasSubstr("error: failed to create directories \"" +
                                                  home.File(c.blocked) + "\": ")));
  }
}

// The music folder is <maker> below the home's Documents; without the create flag it answers empty
// until it has been created.
TEST_F(TPcAppEnvTest, UserMusicFolderIsCreatedOnlyWhenAsked) {
  TRefPtr<TPcAppEnv> env = MakeEnv(SMakePcSystemPathProvider(), mHost);
  const fs::path music = Maker("home/Documents");
  EXPECT_TRUE(env->UserMusicFolder(false).empty());
  EXPECT_EQ(env->UserMusicFolder(true), music);
  EXPECT_TRUE(IsFolder(music));
  EXPECT_EQ(env->UserMusicFolder(false), music);
}

// When Documents cannot be had, music falls back to <maker> inside preferences; if that is blocked
// too, it answers empty and logs a warning.
TEST_F(TPcAppEnvTest, UserMusicFolderFallsBackToPreferences) {
  mHome.Block("home/Documents");
  TRefPtr<TPcAppEnv> env = MakeEnv(SMakePcSystemPathProvider(), mHost);
  const fs::path music = env->PreferencesFolder() / fs::path(mHost.GetMakerName());
  EXPECT_EQ(env->UserMusicFolder(true), music);

  // The folder is removed first so Block can place its block at the same path.
  stdfs::remove(music.string());
  mHome.Block(music.string());
  logtest::CapturedLines lines;
  EXPECT_TRUE(env->UserMusicFolder(true).empty());
  EXPECT_THAT(lines.Lines(),
              Contains(HasSubstr("warning: AppEnv: Failed to create user music dir: ")));
}

// The documents folder takes the maker from the global app info at call time. The info is
// therefore swapped only around the call and restored before any expectation can fail.
TEST_F(TPcAppEnvTest, UserDocumentsFolderUsesTheRunningProgramsMaker) {
  TRefPtr<TPcAppEnv> env = MakeEnv(SMakePcSystemPathProvider(), mHost);
  const TAppInfo saved = SGetAppInfo();
  SSetAppInfo(TAppInfo("Halvex", "1.0"));
  const fs::path documents = env->UserDocumentsFolder();
  SSetAppInfo(saved);
  EXPECT_EQ(documents,
            mHome.Path("home/Documents") / fs::path(TAppInfo("Halvex", "1.0").GetMakerName()));
  EXPECT_TRUE(IsFolder(documents));

  mHome.Block("home/Documents");
  EXPECT_TRUE(env->UserDocumentsFolder().empty());
}

// The user name does not depend on the path provider, and two calls give the same answer.
TEST_F(TPcAppEnvTest, UserNameIsTheAccountName) {
  TRefPtr<TPcAppEnv> env = MakeEnv(SMakeNullPcSystemPathProvider(), mHost);
  const std::string name = ToUtf8(env->UserName());
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(ToUtf8(env->UserName()), name);
}

// With no registry value the emoji font path is empty; with one, the value's file name is joined
// to the system font folder. The value is deleted before the possible skip, so it never outlives
// the test.
TEST_F(TPcAppEnvTest, EmojiFontNeedsTheRegistryValue) {
  using namespace quorvan::system;
  static constexpr const char* kFonts = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
  static constexpr const char* kEmoji = "Segoe UI Emoji (TrueType)";
  TRefPtr<TPcAppEnv> env = MakeEnv(SMakeNullPcSystemPathProvider(), mHost);
  DeleteRegistryValue(RegistryRoot::localMachine, kFonts, kEmoji);
  EXPECT_TRUE(env->EmojiFontPath().empty());

  SetRegistryValue(RegistryRoot::localMachine, kFonts, kEmoji, RegistryValue::String("emoji.ttf"));
  const fs::path font = env->EmojiFontPath();
  DeleteRegistryValue(RegistryRoot::localMachine, kFonts, kEmoji);
  if (!stdfs::is_directory("/usr/share/fonts"))
    GTEST_SKIP() << "no system font folder";
  EXPECT_EQ(font, fs::path("/usr/share/fonts/emoji.ttf"));
}

// The roaming database cache is answered when config/<maker>/Database/Cache already exists.
TEST_F(TPcAppEnvTest, RoamingDatabaseCacheIsAnsweredWhenPresent) {
  stdfs::create_directories(Maker("config").string() + "/Database/Cache");
  TRefPtr<TPcAppEnv> env = MakeEnv(SMakePcSystemPathProvider(), mHost);
  EXPECT_EQ(env->DatabaseCacheFolder(), Maker("config") / fs::path("Database/Cache"));
}

// Eight threads ask at once, and all must get the same answer, whatever the null provider leads
// to.
TEST_F(TPcAppEnvTest, ResourcesAreCachedAcrossThreads) {
  TRefPtr<TPcAppEnv> env = MakeEnv(SMakeNullPcSystemPathProvider(), mHost);
  std::vector<fs::path> answers(8);
  std::vector<std::thread> threads;
  for (fs::path& answer : answers)
    threads.emplace_back([&env, &answer] { answer = env->ResourcesFolder(); });
  for (std::thread& thread : threads)
    thread.join();
  for (const fs::path& answer : answers)
    EXPECT_EQ(answer, answers.front());
}

} // namespace
