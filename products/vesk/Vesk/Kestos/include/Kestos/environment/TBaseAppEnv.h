// NAppEnv::TBaseAppEnv: the platform-independent half of the application
// environment. It holds the development root, what initialisation found
// about the preferences, the previous version and the host's identity
// record, and answers the folders that need no platform service: the choice
// between the installation and the development-tree layout, the resource and
// Python folders, and the reports, temporary and usage folders created on
// demand.
//
// Thread-safety: the fields are written only by the platform environment's
// initialisation, before the environment is installed as current, and are
// read-only afterwards; every operation may then run on any thread.
// Concurrent calls of the creating operations create the same folder twice,
// which is harmless.
#pragma once

#include "Kestos/environment/IAppEnv.h"
#include "Kestos/object/TForgetable.h"
#include "Kestos/values/TAppInfo.h"
#include "Kestos/values/TProductVersion.h"

#include <cstdint>

namespace NAppEnv {

class TBaseAppEnv : public TForgetable, public IAppEnv {
public:
  // What the preferences step of initialisation found.
  static constexpr std::int32_t kPreferencesUndetermined = 0;
  static constexpr std::int32_t kPreferencesCreated = 1;
  static constexpr std::int32_t kPreviousVersionRecorded = 2;
  static constexpr std::int32_t kPreviousVersionRecorded3 = 3;
  static constexpr std::int32_t kPreferencesExisted = 4;

  bool HasExistingPreferences() const override;
  bool GetPreviousVersion(TString* text) const override;
  bool IsPreferencesState3() const override;
  bool IsFirstRunOfThisVersion() const override;
  path SetsFolder(bool create) const override;
  bool IsDevelopmentLayout() const override;
  bool IsReservedFlagSet() const override;
  path SamplesFolder() const override;
  path ModelsFolder() const override;
  path Python3LibFolder() const override;
  path Python3SitePackagesFolder() const override;
  path Python2LibFolder() const override;
  path Python2SitePackagesFolder() const override;
  path AppPythonPackageFolder() const override;
  path RemoteScriptsFolder() const override;
  path DevelopmentRoot() const override;
  std::vector<path> CoreResourceFolders() const override;
  path BuiltinFolder() const override;
  path CrashReportsFolder() const override;
  path AppTempFolder() const override;
  path UsageFolder() const override;

  // A copy of the host's identity record.
  TAppInfo GetAppInfo() const { return mHostAppInfo; }
  // Sets the development root from the executable's location: the checkout
  // around it, normalised, or empty in an installation.
  void FindDevelopmentRoot();

protected:
  TBaseAppEnv() = default;
  ~TBaseAppEnv() override = default;

  // The existing folder installationName below the Resources folder, or in a
  // development tree developmentName below the development root; else
  // empty. The third argument is ignored (callers pass 0).
  path ResolveLayoutFolder(const char* installationName, const char* developmentName,
                           int unused) const;
  // The folder below which the core resources lie.
  path CoreResourcesBase() const;

  // Initialisation's writers. The state and the previous version always
  // change together.
  void SetPreferencesState(std::int32_t state, const TProductVersion& previousVersion);
  void SetAppInfo(const TAppInfo& host) { mHostAppInfo = host; }
  void SetDevelopmentRoot(const path& root) { mDevelopmentRoot = root; }

  std::int32_t GetPreferencesState() const noexcept { return mPreferencesState; }

private:
  path mDevelopmentRoot;
  std::int32_t mPreferencesState = kPreferencesUndetermined;
  TProductVersion mPreviousVersion;
  TAppInfo mHostAppInfo;
};

} // namespace NAppEnv
