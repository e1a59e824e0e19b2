/*
 * Runs the environment setup against a private XDG home and checks the current environment it
 * installs. The tests cover the first and second run, recording an earlier version, a failed setup
 * and unwritable bases. The fixture sets an empty current environment for each test's whole
 * duration.
 */
#include "environment/AppEnvTestSupport.h"
#include "environment/PcAppEnvTestSupport.h"
#include "quorvan/testing/LogTestSupport.h"

#include "Kestos/environment/CurrentAppEnv.h"
#include "Kestos/errors/TException.h"
#include "Kestos/values/TAppInfo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using NAppEnv::TAppEnvRef;
using quorvan::filesystem::path;

class SetupEnvironmentTest : public ::testing::Test {
protected:
  SetupEnvironmentTest() : mHost(SMakeHostAppInfo()) {}

  // The host version's folder in the roaming base.
  path UserBase() const {
    // The user base is config/<maker>/<name and version> below the test root.
    return mHome.Path("config") / path(mHost.GetMakerName()) / path(mHost.GetNameAndVersion());
  }
  void MakeFolder(const path& folder) const {
    std::filesystem::create_directories(folder.string());
  }

  envtest::ScopedXdgHome mHome;
  envtest::ScopedCurrentAppEnv mRestore{TAppEnvRef()};
  TAppInfo mHost;
};

TEST_F(SetupEnvironmentTest, FirstAndSecondRun) {
  {
    logtest::CapturedLines lines;
    NAppEnv::SSetupEnvironment(mHost);
    ASSERT_FALSE(lines.Lines().empty());
    EXPECT_EQ(lines.Lines().front(), "info: Init: Setup environment");
  }
  TAppEnvRef first = NAppEnv::SCurrentAppEnvRef();
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->HasExistingPreferences());
  EXPECT_TRUE(first->IsFirstRunOfThisVersion());
  EXPECT_FALSE(first->GetPreviousVersion(nullptr));
  EXPECT_EQ(first->UserBaseFolder(), UserBase());
  EXPECT_EQ(NAppEnv::SLogFilesFolder(), UserBase() / path("Preferences"));
  EXPECT_TRUE(envtest::ScopedXdgHome::IsFolder(NAppEnv::SLogFilesFolder()));
  EXPECT_EQ(first->PreviousPreferencesInfo().ToUtf8String(), "");

  // The second setup finds the Preferences folder that the first run created, so it reports
  // existing preferences with the host's own version as the previous one. It installs a new
  // environment object.
  NAppEnv::SSetupEnvironment(mHost);
  TAppEnvRef second = NAppEnv::SCurrentAppEnvRef();
  EXPECT_NE(second.Get(), first.Get());
  EXPECT_TRUE(second->HasExistingPreferences());
  EXPECT_FALSE(second->IsFirstRunOfThisVersion());
  EXPECT_EQ(second->PreviousPreferencesInfo().ToUtf8String(), mHost.GetProductVersionText());
  // The copy kept the replaced environment alive and unchanged.
  EXPECT_FALSE(first->HasExistingPreferences());
  // A count of 1 means only `first` still holds the replaced environment.
  EXPECT_EQ(first.GetOwner()->GetReferenceCount(), 1u);
}

// Only `older` is usable: the overflowing number and the x suffix do not parse. The recorded
// version is therefore older, and this version still counts as a first run.
TEST_F(SetupEnvironmentTest, FirstRunRecordsTheNewestEarlierVersion) {
  const std::string older = std::to_string(mHost.GetMajorVersion() - 1) + ".4.2";
  const path roamingBase = mHome.Path("config") / path(mHost.GetMakerName());
  MakeFolder(roamingBase / path(std::string(mHost.GetName()) + " " + older) / path("Preferences"));
  MakeFolder(roamingBase / path(std::string(mHost.GetName()) + " 99999999999.0") /
             path("Preferences"));
  MakeFolder(roamingBase / path(std::string(mHost.GetName()) + " " + older + "x") /
             path("Preferences"));
  NAppEnv::SSetupEnvironment(mHost);
  TAppEnvRef appEnv = NAppEnv::SCurrentAppEnvRef();
  EXPECT_FALSE(appEnv->HasExistingPreferences());
  EXPECT_EQ(appEnv->PreviousPreferencesInfo().ToUtf8String(), older);
  EXPECT_TRUE(appEnv->IsFirstRunOfThisVersion());
}

TEST_F(SetupEnvironmentTest, FailedInitialisationKeepsTheHolder) {
  bool destroyed = false;
  auto* previous = new envtest::TFakeAppEnv(&destroyed);
  NAppEnv::SSetCurrentAppEnv(TAppEnvRef::Of(previous));
  // A file where the Preferences folder belongs.
  MakeFolder(UserBase());
  std::filesystem::path blocker = (UserBase() / path("Preferences")).string();
  { std::ofstream(blocker) << "not a folder"; }
  // The setup fails because a file sits where the Preferences folder belongs. The environment set
  // before it must stay current and must not be destroyed.
  EXPECT_THROW(NAppEnv::SSetupEnvironment(mHost), TException);
  EXPECT_EQ(NAppEnv::SCurrentAppEnv().Get(), static_cast<NAppEnv::IAppEnv*>(previous));
  EXPECT_FALSE(destroyed);
}

// With config blocked, every folder comes back as an empty path. The current folder, moved to cwd,
// stays empty, which shows nothing was created relative to it.
TEST_F(SetupEnvironmentTest, UnwritableBasesGiveEmptyFoldersNotRelativeOnes) {
  mHome.Block("config");
  envtest::ScopedCurrentFolder current(mHome.File("cwd"));
  NAppEnv::SSetupEnvironment(mHost);
  TAppEnvRef appEnv = NAppEnv::SCurrentAppEnvRef();
  ASSERT_TRUE(appEnv);
  EXPECT_TRUE(appEnv->UserBaseFolder().empty());
  EXPECT_TRUE(NAppEnv::SLogFilesFolder().empty());
  EXPECT_TRUE(appEnv->CrashReportsFolder().empty());
  EXPECT_TRUE(appEnv->AppTempFolder().empty());
  EXPECT_TRUE(std::filesystem::is_empty(mHome.File("cwd")));
}

} // namespace
