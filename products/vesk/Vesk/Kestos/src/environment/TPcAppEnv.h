// TPcAppEnv: the application environment of this platform, the only concrete
// NAppEnv::IAppEnv. Init works out the host application's folders from a
// system path provider and the host's identity record (local and roaming
// bases, user base, Preferences, Cache, database folder) and records what it
// found of the user's preferences; the other folders are computed on each
// call. A base folder that cannot be had leaves every folder derived from it
// empty, never relative to the current folder. Private to the environment's
// sources; the rest of the system asks NAppEnv::IAppEnv.
//
// Thread-safety: Init runs on one thread before the environment is shared;
// afterwards every operation may run on any thread (the user-name and
// Resources caches fill under a lock).
#pragma once

#include "environment/PcSystemPathProvider.h"

#include "Kestos/environment/TBaseAppEnv.h"
#include "Kestos/text/TString.h"
#include "Kestos/values/TAppInfo.h"

#include "quorvan/filesystem/Path.h"

#include <mutex>
#include <optional>

class TPcAppEnv final : public NAppEnv::TBaseAppEnv {
public:
  TPcAppEnv();
  ~TPcAppEnv() override;

  // Keeps the provider and the host record and creates the host's folders.
  // Throws TException when the Preferences, Cache or database folder cannot
  // be created; the environment is then not initialised.
  void Init(const TPcSystemPathProviderRef& provider, const TAppInfo& host);

  bool IsInitialised() const noexcept { return mInitialised; }

  // True when p is an existing folder strictly inside the existing common
  // configuration folder.
  bool IsInsideCommonConfiguration(const path& p) const;

  TString PreviousPreferencesInfo() const override;
  path PreferencesFolder() const override;
  path CacheFolder() const override;
  path UserMusicFolder(bool create) const override;
  path DatabaseFolder() const override;
  path UserBaseFolder() const override;
  path UserDocumentsFolder() const override;
  TString UserName() const override;
  path SystemTempFolder() const override;
  path SystemTempFolderAlias() const override;
  path ProgramFolder() const override;
  path ResourcesFolder() const override;
  path RoamingCacheFolder() const override;
  path FileDatabasePathForVersion() const override;
  path DatabaseCacheFolder() const override;
  path EmojiFontPath() const override;
  path DocsFolder() const override;
  path LegalFolder() const override;
  path AppTempFolderAlias() const override;

private:
  void InitLocalAppBase();
  void InitRoamingBase();
  void InitCommonConfiguration();
  void InitUserBase();
  void InitPreferences();
  void InitCache();
  void InitDatabaseFolder();

  TPcSystemPathProviderRef mProvider;
  bool mInitialised = false;
  TString mPreferencesVersionText;
  path mPreferencesFolder;
  path mLocalAppBase;
  path mRoamingBase;
  path mCommonConfigurationFolder;
  path mUserBase;
  path mCacheFolder;
  path mDatabaseFolder;
  // First-use caches, filled under the lock.
  mutable std::mutex mCacheMutex;
  mutable TString mUserName;
  mutable std::optional<path> mResourcesFolder;
};
