/*
 * Tests the folder logic shared by app environments, using a fake environment whose resources,
 * user base, music folder and preferences state each test sets directly. A table pairs each folder
 * query, held as a pointer to a const member of NAppEnv::IAppEnv, with the subfolder it should
 * answer in an installation and in a development checkout. The tests build those subfolders one at
 * a time in a temporary root and check that each query answers empty until its own folder exists.
 * A second fixture makes the fake the current environment and swaps the global app info to
 * "Halvex" for its lifetime, so report folders are named after the running program rather than the
 * host.
 */
#include "environment/AppEnvTestSupport.h"
#include "quorvan/testing/LogTestSupport.h"

#include "Kestos/environment/AppPaths.h"
#include "Kestos/object/TRefPtr.h"
#include "Kestos/values/TAppInfo.h"

#include "quorvan/filesystem/Operations.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = quorvan::filesystem;
using envtest::TFakeAppEnv;
using fs::path;
using Operation = path (NAppEnv::IAppEnv::*)() const;

// Each row gives the name used by SCOPED_TRACE, the query under test, and the relative folder
// expected below the resources folder when installed and below the development root in a checkout.
struct LayoutCase {
  const char* name;
  Operation operation;
  const char* installation;
  const char* development;
};

// For example, Python2Lib should answer Resources/Python2/lib when installed and
// checkout/modules/python/third_party/cpython/Lib when developing.
const LayoutCase kLayoutCases[] = {
    {"Python3Lib", &NAppEnv::IAppEnv::Python3LibFolder, "Python/lib",
     "third-party/python3/dist/cpython/Lib"},
    {"Python3SitePackages", &NAppEnv::IAppEnv::Python3SitePackagesFolder, "Python/site-packages",
     "third-party/python3/site-packages"},
    {"Python2Lib", &NAppEnv::IAppEnv::Python2LibFolder, "Python2/lib",
     "modules/python/third_party/cpython/Lib"},
    {"Python2SitePackages", &NAppEnv::IAppEnv::Python2SitePackagesFolder, "Python2/site-packages",
     "modules/python/site-packages"},
    {"AppPythonPackage", &NAppEnv::IAppEnv::AppPythonPackageFolder, "Python/qvn.vesk",
     "products/vesk/Vesk/AppVesk/Python/qvn.vesk"},
    {"RemoteScripts", &NAppEnv::IAppEnv::RemoteScriptsFolder, "MIDI Remote Scripts",
     "products/vesk/Vesk/AppVesk/Python/remote-scripts"},
};

// Each test gets its own temporary root and a fresh fake environment held by a reference-counted
// pointer.
class TBaseAppEnvTest : public ::testing::Test {
protected:
  TBaseAppEnvTest() : mAppEnv(new TFakeAppEnv()) {}

  // Folder only builds the path below the temporary root; MakeFolder also creates it with any
  // missing parents.
  path Folder(const std::string& name) const { return path(mRoot.file(name)); }
  path MakeFolder(const std::string& name) const {
    std::filesystem::create_directories(mRoot.file(name));
    return Folder(name);
  }
  static bool IsFolder(const path& p) { return std::filesystem::is_directory(p.string()); }

  // Declared before mAppEnv, so the root is constructed first and the environment is released
  // before the root goes away.
  logtest::TempDir mRoot;
  TRefPtr<TFakeAppEnv> mAppEnv;
};

TEST_F(TBaseAppEnvTest, InstallationLayoutAnswersExistingFoldersBelowResources) {
  mAppEnv->mResources = MakeFolder("Resources");
  for (const LayoutCase& c : kLayoutCases) {
    SCOPED_TRACE(c.name);
    // Folders made for earlier rows do not satisfy this query; it answers empty until its own
    // folder exists.
    EXPECT_TRUE(((*mAppEnv).*c.operation)().empty());
    MakeFolder(std::string("Resources/") + c.installation);
    EXPECT_EQ(((*mAppEnv).*c.operation)(), mAppEnv->mResources / path(c.installation));
  }
  EXPECT_FALSE(mAppEnv->IsDevelopmentLayout());
  // Unlike the table's folders, Builtin is never created here, yet it is still answered below the
  // resources folder.
  EXPECT_EQ(mAppEnv->BuiltinFolder(), mAppEnv->mResources / path("Builtin"));
  EXPECT_EQ(mAppEnv->CoreResourcesBase(), mAppEnv->BuiltinFolder());
  // Joined whether or not they exist.
  EXPECT_EQ(mAppEnv->SamplesFolder(), mAppEnv->BuiltinFolder() / path("Samples"));
  EXPECT_EQ(mAppEnv->ModelsFolder(), mAppEnv->BuiltinFolder() / path("Models"));
  EXPECT_EQ(mAppEnv->CoreResourceFolders(), std::vector<path>{mAppEnv->BuiltinFolder()});
}

TEST_F(TBaseAppEnvTest, DevelopmentLayoutAnswersExistingFoldersBelowTheRoot) {
  path root = MakeFolder("checkout");
  mAppEnv->SetDevelopmentRoot(root);
  // Resources is set as well, so the loop below can show that installation folders are ignored
  // once a development root is set.
  mAppEnv->mResources = MakeFolder("Resources");
  // Installation folders do not count in a development tree.
  for (const LayoutCase& c : kLayoutCases)
    MakeFolder(std::string("Resources/") + c.installation);
  for (const LayoutCase& c : kLayoutCases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(((*mAppEnv).*c.operation)().empty());
    MakeFolder(std::string("checkout/") + c.development);
    EXPECT_EQ(((*mAppEnv).*c.operation)(), root / path(c.development));
  }
  EXPECT_TRUE(mAppEnv->IsDevelopmentLayout());
  EXPECT_EQ(mAppEnv->DevelopmentRoot(), root);
  // In a checkout the core resources move below the root, while CoreResourceFolders still lists
  // the resources' Builtin first and this folder second.
  path core = root / path("shared/dsp/resources");
  EXPECT_EQ(mAppEnv->CoreResourcesBase(), core);
  EXPECT_EQ(mAppEnv->SamplesFolder(), core / path("Samples"));
  // Models are taken from the onnxruntime module below the root, not from below the core
  // resources.
  EXPECT_EQ(mAppEnv->ModelsFolder(), root / path("modules/onnxruntime/models"));
  EXPECT_EQ(mAppEnv->CoreResourceFolders(),
            (std::vector<path>{mAppEnv->mResources / path("Builtin"), core}));
}

TEST_F(TBaseAppEnvTest, InstallationWithoutResourcesAnswersNothing) {
  // This folder has an installation-like name but lies directly under the temporary root, and no
  // resources folder is set.
  path stray = MakeFolder("Python/lib");
  for (const LayoutCase& c : kLayoutCases)
    EXPECT_TRUE(((*mAppEnv).*c.operation)().empty()) << c.name;
  EXPECT_TRUE(mAppEnv->BuiltinFolder().empty());
  EXPECT_TRUE(mAppEnv->SamplesFolder().empty());
  EXPECT_TRUE(mAppEnv->ModelsFolder().empty());
  EXPECT_TRUE(mAppEnv->CoreResourceFolders().empty());
  // A resource name alone is never resolved against the current folder.
  EXPECT_TRUE(mAppEnv->ResolveLayoutFolder(stray.string().c_str(), "x", 0).empty());
}

// Each row sets a raw preferences state and a recorded version, then checks the derived queries.
// For a host with major 12, sameMajor is "12.0.7" and otherMajor is "13.0". State 4 with
// same-major info means existing preferences and no first run. State 2 with 5.2.1 recorded has a
// previous version, and it is a first run only when the info's major differs. State 3 with
// unparsable info counts as a first run.
TEST_F(TBaseAppEnvTest, PreferencesStateQueries) {
  TAppInfo host = SMakeHostAppInfo();
  const std::string sameMajor = std::to_string(host.GetMajorVersion()) + ".0.7";
  const std::string otherMajor = std::to_string(host.GetMajorVersion() + 1) + ".0";
  struct Case {
    std::int32_t state;
    const char* recorded;
    std::string info;
    bool existing, previous, state3, firstRun;
  } cases[] = {
      {0, "", "", false, false, false, true},
      {1, "", "", false, false, false, true},
      {4, "", sameMajor, true, false, false, false},
      {2, "5.2.1", sameMajor, false, true, false, false},
      {2, "5.2.1", otherMajor, false, true, false, true},
      {3, "5.2.1", "not a version", false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    // A fresh environment per row, so no state carries over between cases.
    TRefPtr<TFakeAppEnv> appEnv(new TFakeAppEnv());
    appEnv->SetAppInfo(host);
    appEnv->SetPreferencesState(c.state, TProductVersion(c.recorded));
    appEnv->mPreviousInfo = TString::FromUtf8(c.info);
    EXPECT_EQ(appEnv->HasExistingPreferences(), c.existing);
    EXPECT_EQ(appEnv->GetPreviousVersion(nullptr), c.previous);
    // Starting from "stale" shows the text is overwritten even when the answer is false; it
    // becomes the recorded version, which is empty for states 0 and 1.
    TString text("stale");
    EXPECT_EQ(appEnv->GetPreviousVersion(&text), c.previous);
    EXPECT_EQ(text.ToUtf8String(), c.recorded);
    EXPECT_EQ(appEnv->IsPreferencesState3(), c.state3);
    EXPECT_EQ(appEnv->IsFirstRunOfThisVersion(), c.firstRun);
    EXPECT_FALSE(appEnv->IsReservedFlagSet());
  }
}

// The expectation is computed from the running executable, so the test holds both inside and
// outside a checkout; the environment stores the root normalised.
TEST_F(TBaseAppEnvTest, FindDevelopmentRootTakesTheCheckoutAroundTheExecutable) {
  mAppEnv->FindDevelopmentRoot();
  path expected = SFindDevelopmentRoot(SExecutablePath());
  EXPECT_EQ(mAppEnv->DevelopmentRoot(), expected.empty() ? path() : fs::normalize(expected));
  EXPECT_EQ(mAppEnv->IsDevelopmentLayout(), !expected.empty());
}

class CurrentFakeAppEnvTest : public TBaseAppEnvTest {
protected:
  // mSavedAppInfo is declared first, so it captures the global info before the constructor body
  // replaces it; mCurrent makes the fake the current environment.
  CurrentFakeAppEnvTest()
      : mSavedAppInfo(SGetAppInfo()), mCurrent(NAppEnv::TAppEnvRef::Of(mAppEnv.Get())) {
    SSetAppInfo(TAppInfo("Halvex", "1.0"));
    // The fake keeps the host's info, so names drawn from it differ from the running program's
    // "Halvex".
    mAppEnv->SetAppInfo(SMakeHostAppInfo());
  }
  // The destructor body runs before mCurrent is destroyed, so the global info is back before the
  // fake stops being current.
  ~CurrentFakeAppEnvTest() override { SSetAppInfo(mSavedAppInfo); }

  TAppInfo mSavedAppInfo;
  envtest::ScopedCurrentAppEnv mCurrent;
};

TEST_F(CurrentFakeAppEnvTest, ReportFoldersAreNamedByTheProgramBesideTheUserBase) {
  // The user base is "roaming/<host name and version>"; the reports folder is its sibling, named
  // after the running program plus " Reports".
  mAppEnv->mUserBase = Folder("roaming") / path(SMakeHostAppInfo().GetNameAndVersion());
  path reports = Folder("roaming") / path("Halvex Reports");
  EXPECT_EQ(mAppEnv->CrashReportsFolder(), reports);
  EXPECT_EQ(mAppEnv->AppTempFolder(), reports / path("Temp"));
  EXPECT_EQ(mAppEnv->UsageFolder(), reports / path("Usage"));
  // Asking for these folders creates them as a side effect.
  EXPECT_TRUE(IsFolder(reports / path("Temp")));
  EXPECT_TRUE(IsFolder(reports / path("Usage")));
  // Asking again is no error.
  EXPECT_EQ(mAppEnv->AppTempFolder(), reports / path("Temp"));
}

using envtest::ScopedCurrentFolder;

TEST_F(CurrentFakeAppEnvTest, ReportFoldersThatCannotBeCreatedAreEmpty) {
  // A plain file where the roaming folder should be makes every folder below it impossible to
  // create.
  std::ofstream(mRoot.file("roaming")) << "a file, not a folder";
  mAppEnv->mUserBase = Folder("roaming") / path("Vesk 1.0");
  // The current folder is an empty folder of its own, so any relative fallback would leave
  // something in it.
  ScopedCurrentFolder current(mRoot.file("cwd"));
  logtest::CapturedLines lines;
  EXPECT_TRUE(mAppEnv->CrashReportsFolder().empty());
  EXPECT_TRUE(mAppEnv->AppTempFolder().empty());
  EXPECT_TRUE(mAppEnv->UsageFolder().empty());
  std::vector<std::string> logged = lines.Lines();
  // One warning per query, each naming the reports folder that could not be created.
  ASSERT_EQ(logged.size(), 3u);
  const std::string prefix = "warning: VeskUsage: Creation of folder \"" +
                             (Folder("roaming") / path("Halvex Reports")).string() + "\" failed: ";
  for (const std::string& line : logged)
    EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
  // Nothing falls back to the current folder.
  EXPECT_TRUE(std::filesystem::is_empty(mRoot.file("cwd")));
}

// With no user base set, the queries answer empty without logging anything or creating a reports
// folder in the current folder or the one above it.
TEST_F(CurrentFakeAppEnvTest, WithoutUserBaseThereAreNoReportFolders) {
  ScopedCurrentFolder current(mRoot.file("cwd/inner"));
  logtest::CapturedLines lines;
  EXPECT_TRUE(mAppEnv->CrashReportsFolder().empty());
  EXPECT_TRUE(mAppEnv->AppTempFolder().empty());
  EXPECT_TRUE(mAppEnv->UsageFolder().empty());
  EXPECT_TRUE(lines.Lines().empty());
  EXPECT_TRUE(std::filesystem::is_empty(mRoot.file("cwd/inner")));
  EXPECT_FALSE(std::filesystem::exists(mRoot.file("cwd/Halvex Reports")));
}

TEST_F(CurrentFakeAppEnvTest, SetsFolderBelowTheUserMusicFolder) {
  // With no music folder set, even a request to create answers empty.
  EXPECT_TRUE(mAppEnv->SetsFolder(true).empty()); // no music folder
  mAppEnv->mUserMusic = MakeFolder("Music/Quorvan");
  path sets = mAppEnv->mUserMusic / path("Sets");
  // Without the create flag, a missing Sets folder answers empty; once it has been created, both
  // flags answer it.
  EXPECT_TRUE(mAppEnv->SetsFolder(false).empty());
  EXPECT_EQ(mAppEnv->SetsFolder(true), sets);
  EXPECT_EQ(mAppEnv->SetsFolder(false), sets);

  mAppEnv->mUserMusic = MakeFolder("Other");
  // A file in place of Sets makes creation fail; that failure answers empty and logs nothing.
  std::ofstream(mRoot.file("Other/Sets")) << "a file";
  logtest::CapturedLines lines;
  EXPECT_TRUE(mAppEnv->SetsFolder(true).empty());
  EXPECT_TRUE(lines.Lines().empty());
}

} // namespace
