/*
 * Derives the application's folders from three sources: the development root found above the
 * executable, the resources folder, and the current environment's user folders. A development
 * layout, marked by a non-empty development root, switches resource lookups to checkout paths;
 * otherwise they are built under the installation's resources. Report folders sit beside the user
 * base folder and are created on demand, answering the empty path when that fails. The preferences
 * state and previous version are recorded by SetPreferencesState and read by the first-run and
 * previous-version queries.
 */
#include "Kestos/environment/TBaseAppEnv.h"

#include "Kestos/environment/AppPaths.h"
#include "Kestos/environment/CurrentAppEnv.h"

#include "quorvan/filesystem/Operations.h"
#include "quorvan/logging/LineFactory.h"

#include <system_error>

namespace NAppEnv {

namespace fs = quorvan::filesystem;
using path = IAppEnv::path;

namespace {

bool IsExistingFolder(const path& folder) {
  std::error_code ignored;
  return fs::status(folder, ignored).type == fs::file_type::directory;
}

// Creates the folder with its parents; the empty path (and a warning) when
// that fails. An empty folder stays empty: creating it would resolve a bare
// relative name against the current folder.
path CreateReportFolder(const path& folder) {
  // Skipped when the folder is empty.
  if (folder.empty())
    return {};
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    quorvan::logging::openDefaultLine(quorvan::logging::Level::warn)
        << "VeskUsage: Creation of folder " << folder << " failed: " << error.message();
    return {};
  }
  return folder;
}

// The holder is empty before the set-up: nothing to answer then.
path CurrentUserMusicFolder(bool create) {
  const TAppEnvRef appEnv = SCurrentAppEnvRef();
  return appEnv ? appEnv->UserMusicFolder(create) : path();
}

path CurrentUserBaseFolder() {
  const TAppEnvRef appEnv = SCurrentAppEnvRef();
  return appEnv ? appEnv->UserBaseFolder() : path();
}

// Joins name to base unless base is empty.
path JoinUnlessEmpty(const path& base, const char* name) {
  return base.empty() ? path() : base / path(name);
}

} // namespace

bool TBaseAppEnv::HasExistingPreferences() const {
  return mPreferencesState == kPreferencesExisted;
}

bool TBaseAppEnv::GetPreviousVersion(TString* text) const {
  if (text)
    *text = TString::FromUtf8(mPreviousVersion.GetText());
  // Either recorded state counts as having a previous version.
  return mPreferencesState == kPreviousVersionRecorded ||
         mPreferencesState == kPreviousVersionRecorded3;
}

bool TBaseAppEnv::IsPreferencesState3() const {
  return mPreferencesState == kPreviousVersionRecorded3;
}

bool TBaseAppEnv::IsFirstRunOfThisVersion() const {
  if (HasExistingPreferences())
    return false;
  if (!GetPreviousVersion(nullptr))
    return true;
  // With host 12.1, a previous "12.0" is not a first run; "11.3" or unreadable text is.
  TProductVersion previous(PreviousPreferencesInfo().ToUtf8String().c_str());
  return !(previous.IsValid() &&
           previous.GetMajor() == mHostAppInfo.GetProductVersion().GetMajor());
}

path TBaseAppEnv::SetsFolder(bool create) const {
  path music = CurrentUserMusicFolder(create);
  if (music.empty())
    return {};
  path sets = music / path("Sets");
  if (create) {
    std::error_code ignored;
    // Creation errors are ignored; the check below decides the answer.
    fs::create_directories(sets, ignored);
  }
  return IsExistingFolder(sets) ? sets : path();
}

bool TBaseAppEnv::IsDevelopmentLayout() const {
  return !mDevelopmentRoot.empty();
}

bool TBaseAppEnv::IsReservedFlagSet() const {
  return false;
}

path TBaseAppEnv::ResolveLayoutFolder(const char* installationName, const char* developmentName,
                                      int /*unused*/) const {
  path candidate;
  if (IsDevelopmentLayout())
    candidate = DevelopmentRoot() / path(developmentName);
  else
    candidate = JoinUnlessEmpty(ResourcesFolder(), installationName);
  // The folder must already exist: nothing here creates it.
  if (candidate.empty() || !IsExistingFolder(candidate))
    return {};
  return candidate;
}

path TBaseAppEnv::CoreResourcesBase() const {
  if (IsDevelopmentLayout())
    return DevelopmentRoot() / path("shared/dsp/resources");
  return BuiltinFolder();
}

path TBaseAppEnv::SamplesFolder() const {
  return JoinUnlessEmpty(CoreResourcesBase(), "Samples");
}

path TBaseAppEnv::ModelsFolder() const {
  if (IsDevelopmentLayout())
    return DevelopmentRoot() / path("modules/onnxruntime/models");
  return JoinUnlessEmpty(BuiltinFolder(), "Models");
}

path TBaseAppEnv::Python3LibFolder() const {
  return ResolveLayoutFolder("Python/lib", "third-party/python3/dist/cpython/Lib", 0);
}

path TBaseAppEnv::Python3SitePackagesFolder() const {
  return ResolveLayoutFolder("Python/site-packages", "third-party/python3/site-packages", 0);
}

path TBaseAppEnv::Python2LibFolder() const {
  return ResolveLayoutFolder("Python2/lib", "modules/python/third_party/cpython/Lib", 0);
}

path TBaseAppEnv::Python2SitePackagesFolder() const {
  return ResolveLayoutFolder("Python2/site-packages", "modules/python/site-packages", 0);
}

path TBaseAppEnv::AppPythonPackageFolder() const {
  return ResolveLayoutFolder("Python/qvn.vesk", "products/vesk/Vesk/AppVesk/Python/qvn.vesk", 0);
}

path TBaseAppEnv::RemoteScriptsFolder() const {
  return ResolveLayoutFolder("MIDI Remote Scripts",
                             "products/vesk/Vesk/AppVesk/Python/remote-scripts", 0);
}

path TBaseAppEnv::DevelopmentRoot() const {
  return mDevelopmentRoot;
}

std::vector<path> TBaseAppEnv::CoreResourceFolders() const {
  std::vector<path> folders;
  // The builtin folder comes first; in a development layout the checkout's resources follow it.
  if (path builtin = BuiltinFolder(); !builtin.empty())
    folders.push_back(builtin);
  if (IsDevelopmentLayout())
    folders.push_back(CoreResourcesBase());
  return folders;
}

path TBaseAppEnv::BuiltinFolder() const {
  return JoinUnlessEmpty(ResourcesFolder(), "Builtin");
}

path TBaseAppEnv::CrashReportsFolder() const {
  // Without a user base, ".." would name a folder beside the current one.
  path userBase = CurrentUserBaseFolder();
  if (userBase.empty())
    return {};
  std::string name = std::string(SGetAppName()) + " Reports";
  // For a user base "/d/User" this gives "/d/<app name> Reports", created with its parents.
  return CreateReportFolder(fs::normalize(userBase / path("..") / path(name)));
}

path TBaseAppEnv::AppTempFolder() const {
  // Empty when the reports folder is unavailable, as CreateReportFolder leaves empty paths alone.
  return CreateReportFolder(JoinUnlessEmpty(CrashReportsFolder(), "Temp"));
}

path TBaseAppEnv::UsageFolder() const {
  return CreateReportFolder(JoinUnlessEmpty(CrashReportsFolder(), "Usage"));
}

void TBaseAppEnv::FindDevelopmentRoot() {
  // The search tests each folder above the executable for both marker folders; an unreadable
  // executable path leaves the root empty.
  path root = SFindDevelopmentRoot(SExecutablePath());
  mDevelopmentRoot = root.empty() ? path() : fs::normalize(root);
}

void TBaseAppEnv::SetPreferencesState(std::int32_t state, const TProductVersion& previousVersion) {
  mPreferencesState = state;
  mPreviousVersion = previousVersion;
}

} // namespace NAppEnv
