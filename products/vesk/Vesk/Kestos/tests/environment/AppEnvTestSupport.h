// An application environment whose platform folders a test sets by hand, a
// scope that installs one as the current environment and puts the previous
// one back afterwards, and a scope with a current folder of its own.
#pragma once

#include "Kestos/environment/CurrentAppEnv.h"
#include "Kestos/environment/TBaseAppEnv.h"

#include <filesystem>
#include <string>
#include <utility>

namespace envtest {

class TFakeAppEnv : public NAppEnv::TBaseAppEnv {
public:
  explicit TFakeAppEnv(bool* destroyed = nullptr) : mDestroyed(destroyed) {}
  ~TFakeAppEnv() override {
    if (mDestroyed)
      *mDestroyed = true;
  }

  using TBaseAppEnv::CoreResourcesBase;
  using TBaseAppEnv::ResolveLayoutFolder;
  using TBaseAppEnv::SetAppInfo;
  using TBaseAppEnv::SetDevelopmentRoot;
  using TBaseAppEnv::SetPreferencesState;

  TString PreviousPreferencesInfo() const override { return mPreviousInfo; }
  path PreferencesFolder() const override { return mPreferences; }
  path CacheFolder() const override { return {}; }
  path UserMusicFolder(bool) const override { return mUserMusic; }
  path DatabaseFolder() const override { return {}; }
  path UserBaseFolder() const override { return mUserBase; }
  path UserDocumentsFolder() const override { return {}; }
  TString UserName() const override { return {}; }
  path SystemTempFolder() const override { return {}; }
  path SystemTempFolderAlias() const override { return {}; }
  path ProgramFolder() const override { return {}; }
  path ResourcesFolder() const override { return mResources; }
  path RoamingCacheFolder() const override { return {}; }
  path FileDatabasePathForVersion() const override { return {}; }
  path DatabaseCacheFolder() const override { return {}; }
  path EmojiFontPath() const override { return {}; }
  path DocsFolder() const override { return {}; }
  path LegalFolder() const override { return {}; }
  path AppTempFolderAlias() const override { return AppTempFolder(); }

  TString mPreviousInfo;
  path mPreferences;
  path mUserMusic;
  path mUserBase;
  path mResources;

private:
  bool* mDestroyed;
};

// Installs appEnv as the current environment while alive.
class ScopedCurrentAppEnv {
public:
  explicit ScopedCurrentAppEnv(NAppEnv::TAppEnvRef appEnv)
      : mPrevious(NAppEnv::SCurrentAppEnvRef()) {
    NAppEnv::SSetCurrentAppEnv(std::move(appEnv));
  }
  ~ScopedCurrentAppEnv() { NAppEnv::SSetCurrentAppEnv(std::move(mPrevious)); }
  ScopedCurrentAppEnv(const ScopedCurrentAppEnv&) = delete;
  ScopedCurrentAppEnv& operator=(const ScopedCurrentAppEnv&) = delete;

private:
  NAppEnv::TAppEnvRef mPrevious;
};

// Makes a fresh folder the current one while alive.
class ScopedCurrentFolder {
public:
  explicit ScopedCurrentFolder(const std::string& folder)
      : mSaved(std::filesystem::current_path()) {
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
  }
  ~ScopedCurrentFolder() { std::filesystem::current_path(mSaved); }
  ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
  ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

private:
  std::filesystem::path mSaved;
};

} // namespace envtest
