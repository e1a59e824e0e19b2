// NAppEnv::IAppEnv: the application environment, the one object per process
// that every folder and installation fact is asked of. An empty path means
// the folder is not available; no operation throws for a missing folder.
//
// The object is owned and destroyed through its TForgetable base (see
// TBaseAppEnv.h and CurrentAppEnv.h), never through this interface.
//
// Thread-safety: the operations may run on any thread once the environment
// is installed; each implementation says how.
#pragma once

#include "Kestos/text/TString.h"

#include "quorvan/filesystem/Path.h"

#include <vector>

namespace NAppEnv {

class IAppEnv {
public:
  using path = quorvan::filesystem::path;

  IAppEnv(const IAppEnv&) = delete;
  IAppEnv& operator=(const IAppEnv&) = delete;

  virtual bool HasExistingPreferences() const = 0;
  // True when a previous version is recorded; text (when not null) always
  // receives the recorded previous version's text.
  virtual bool GetPreviousVersion(TString* text) const = 0;
  virtual bool IsPreferencesState3() const = 0;
  virtual TString PreviousPreferencesInfo() const = 0;
  virtual bool IsFirstRunOfThisVersion() const = 0;
  virtual path PreferencesFolder() const = 0;
  virtual path CacheFolder() const = 0;
  virtual path UserMusicFolder(bool create) const = 0;
  virtual path SetsFolder(bool create) const = 0;
  virtual path DatabaseFolder() const = 0;
  virtual path UserBaseFolder() const = 0;
  virtual path UserDocumentsFolder() const = 0;
  virtual TString UserName() const = 0;
  virtual path SystemTempFolder() const = 0;
  virtual path SystemTempFolderAlias() const = 0;
  virtual bool IsDevelopmentLayout() const = 0;
  virtual bool IsReservedFlagSet() const = 0;
  virtual path ProgramFolder() const = 0;
  virtual path ResourcesFolder() const = 0;
  virtual path SamplesFolder() const = 0;
  virtual path ModelsFolder() const = 0;
  virtual path Python3LibFolder() const = 0;
  virtual path Python3SitePackagesFolder() const = 0;
  virtual path Python2LibFolder() const = 0;
  virtual path Python2SitePackagesFolder() const = 0;
  virtual path AppPythonPackageFolder() const = 0;
  virtual path RemoteScriptsFolder() const = 0;
  virtual path DevelopmentRoot() const = 0;
  virtual std::vector<path> CoreResourceFolders() const = 0;
  virtual path BuiltinFolder() const = 0;
  virtual path RoamingCacheFolder() const = 0;
  virtual path FileDatabasePathForVersion() const = 0;
  virtual path DatabaseCacheFolder() const = 0;
  virtual path EmojiFontPath() const = 0;
  virtual path DocsFolder() const = 0;
  virtual path LegalFolder() const = 0;
  virtual path CrashReportsFolder() const = 0;
  virtual path AppTempFolder() const = 0;
  virtual path UsageFolder() const = 0;
  virtual path AppTempFolderAlias() const = 0;

protected:
  IAppEnv() = default;
  // Not virtual: owners delete through TForgetable.
  ~IAppEnv() = default;
};

} // namespace NAppEnv
