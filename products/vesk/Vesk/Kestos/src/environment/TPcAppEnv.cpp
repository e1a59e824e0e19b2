/*
 * Works out and creates the host application's folders for this platform, and answers the
 * environment's folder and user queries. Init takes a system path provider and the host's identity
 * record, then fills the folder fields in a fixed order, because later steps join onto earlier
 * results. The local and roaming bases sit under the maker name, the user base sits under the
 * roaming base, Preferences sits under the user base, and Cache and the database folder sit under
 * the local base. A base that cannot be created stays empty, and JoinUnlessEmpty carries that
 * emptiness to every folder built on it. The other accessors compute their result on each call,
 * except the user name and the Resources folder, which are cached under mCacheMutex on first use.
 */
#include "environment/TPcAppEnv.h"

#include "Kestos/environment/AppPaths.h"
#include "Kestos/environment/PreviousPreferences.h"
#include "Kestos/files/FileUtilities.h"
#include "Kestos/process/Registry.h"

#include "quorvan/filesystem/KnownFolders.h"
#include "quorvan/filesystem/Operations.h"
#include "quorvan/logging/LineFactory.h"

#include <pwd.h>
#include <unistd.h>

#include <string>
#include <system_error>
#include <vector>

namespace fs = quorvan::filesystem;
using path = TPcAppEnv::path;
using quorvan::logging::Level;
using quorvan::logging::openDefaultLine;

namespace {

// The system's font folder, standing in for the shell's Fonts folder.
constexpr const char* kSystemFontsFolder = "/usr/share/fonts";
// The longest user name the name query takes, as its 257-unit buffer does.
constexpr std::size_t kMaxUserNameLength = 256;

// Any status error counts as "not a folder"; the error code is discarded, so the query never
// throws.
bool IsExistingFolder(const path& folder) {
  std::error_code ignored;
  return fs::status(folder, ignored).type == fs::file_type::directory;
}

// Same rule as IsExistingFolder, but it accepts only a regular file.
bool IsExistingFile(const path& file) {
  std::error_code ignored;
  return fs::status(file, ignored).type == fs::file_type::regular;
}

// base joined with name; empty when base is, so that nothing is formed
// relative to the current folder.
path JoinUnlessEmpty(const path& base, const path& name) {
  return base.empty() ? path() : base / name;
}

// The base folder, created when missing; empty (with the warning) when it
// cannot be had.
path CreateBaseFolder(const path& folder, const char* warning) {
  std::error_code error;
  // An empty folder is turned into an error, so it is logged the same way as a failed creation; a
  // folder that already exists is returned untouched.
  if (folder.empty())
    error = std::make_error_code(std::errc::no_such_file_or_directory);
  else if (!IsExistingFolder(folder))
    fs::create_directories(folder, error);
  if (error) {
    // The log line ends with the error's own message text.
    openDefaultLine(Level::warn) << warning << error.message();
    return {};
  }
  return folder;
}

// The account name of the effective user; empty when it cannot be read.
TString ReadUserName() {
  // sysconf returns -1 when the system defines no limit; the buffer then falls back to 16384
  // bytes.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> scratch(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd record{};
  passwd* found = nullptr;
  // getpwuid_r can return 0 yet leave found null when no entry exists for the uid, so both the
  // result and found are checked.
  if (::getpwuid_r(::geteuid(), &record, scratch.data(), scratch.size(), &found) != 0 || !found ||
      !found->pw_name)
    return {};
  TString name = TString::FromUtf8(found->pw_name);
  // A name that is too long is rejected whole rather than cut: a 300-unit name yields an empty
  // string.
  return name.GetLength() <= static_cast<int>(kMaxUserNameLength) ? name : TString();
}

} // namespace

// Holds the provider made by SMakeNullPcSystemPathProvider until Init replaces it.
TPcAppEnv::TPcAppEnv() : mProvider(SMakeNullPcSystemPathProvider()) {}

TPcAppEnv::~TPcAppEnv() = default;

// The order matters. The user base joins onto mRoamingBase, Preferences joins onto mUserBase and
// reads mCommonConfigurationFolder, and Cache and the database folder join onto mLocalAppBase, so
// each step must follow the ones it reads. mInitialised is set only after every step returns, so
// an exception from any step leaves it false.
void TPcAppEnv::Init(const TPcSystemPathProviderRef& provider, const TAppInfo& host) {
  mProvider = provider;
  SetAppInfo(host);
  InitLocalAppBase();
  InitRoamingBase();
  InitCommonConfiguration();
  InitUserBase();
  InitPreferences();
  InitCache();
  InitDatabaseFolder();
  FindDevelopmentRoot();
  mInitialised = true;
}

void TPcAppEnv::InitLocalAppBase() {
  // The maker-named folder under the provider's local application data folder; an empty provider
  // folder gives an empty base and a logged warning.
  mLocalAppBase = CreateBaseFolder(
      JoinUnlessEmpty(mProvider->LocalAppDataFolder(), GetAppInfo().GetMakerName()),
      "AppEnv: failed to create local app base dir: ");
}

void TPcAppEnv::InitRoamingBase() {
  mRoamingBase = CreateBaseFolder(
      JoinUnlessEmpty(mProvider->RoamingAppDataFolder(), GetAppInfo().GetMakerName()),
      "AppEnv: Failed to create roaming base dir: ");
}

void TPcAppEnv::InitCommonConfiguration() {
  const path programData = mProvider->ProgramDataFolder();
  // The common configuration folder is looked for but never created; it is recorded only when it
  // already exists, and otherwise the field keeps its earlier value.
  if (programData.empty())
    return;
  const path candidate =
      programData / path(GetAppInfo().GetMakerName()) / path("CommonConfiguration");
  if (IsExistingFolder(candidate))
    mCommonConfigurationFolder = candidate;
}

void TPcAppEnv::InitUserBase() {
  // Named by the host's name-and-version text, so each version gets its own user base under the
  // shared roaming base.
  mUserBase = CreateBaseFolder(JoinUnlessEmpty(mRoamingBase, GetAppInfo().GetNameAndVersion()),
                               "AppEnv: failed to create current user base dir: ");
}

void TPcAppEnv::InitPreferences() {
  const TAppInfo host = GetAppInfo();
  const path preferences = JoinUnlessEmpty(mUserBase, "Preferences");
  // When Preferences already exists, the state is kPreferencesExisted and the version text is the
  // host's own product version text.
  if (IsExistingFolder(preferences)) {
    SetPreferencesState(kPreferencesExisted, TProductVersion());
    mPreferencesVersionText = TString::FromUtf8(host.GetProductVersionText());
  } else {
    // Creation is skipped when the user base is empty. The roaming version returned by
    // SFindPreviousPreferences, searched with the roaming base, the common configuration folder
    // and the host record, then supplies the version text.
    if (!preferences.empty())
      NFileSystem::SCreateDirectories(preferences);
    const TPreviousPreferences previous =
        SFindPreviousPreferences(mRoamingBase, mCommonConfigurationFolder, host);
    mPreferencesVersionText = TString::FromUtf8(previous.mRoamingVersion.GetText());
    SetPreferencesState(kPreferencesCreated, TProductVersion());
  }
  // Recorded even when empty, so PreferencesFolder returns empty when the user base could not be
  // had.
  mPreferencesFolder = preferences;
}

void TPcAppEnv::InitCache() {
  const path cache = JoinUnlessEmpty(mLocalAppBase, "Cache");
  // The folder returned by SCreateDirectories is the one kept; an empty local base skips the call,
  // so nothing is created relative to the current folder.
  mCacheFolder = cache.empty() ? path() : NFileSystem::SCreateDirectories(cache);
}

void TPcAppEnv::InitDatabaseFolder() {
  // The name is the host's name plus " Database"; a host named App gives "App Database".
  const path database =
      JoinUnlessEmpty(mLocalAppBase, std::string(GetAppInfo().GetName()) + " Database");
  mDatabaseFolder = database.empty() ? path() : NFileSystem::SCreateDirectories(database);
}

bool TPcAppEnv::IsInsideCommonConfiguration(const path& p) const {
  // Both folders must exist before the containment test runs, so an empty common configuration
  // field makes every path answer false.
  return IsExistingFolder(p) && IsExistingFolder(mCommonConfigurationFolder) &&
         fs::is_sub_path_normalized(p, mCommonConfigurationFolder);
}

TString TPcAppEnv::PreviousPreferencesInfo() const {
  return mPreferencesVersionText;
}

path TPcAppEnv::PreferencesFolder() const {
  return mPreferencesFolder;
}

path TPcAppEnv::CacheFolder() const {
  return mCacheFolder;
}

path TPcAppEnv::UserMusicFolder(bool create) const {
  // Falls back from the documents folder to the Preferences folder; when both are empty there is
  // no base and the result is empty.
  path base = mProvider->DocumentsFolder();
  if (base.empty())
    base = mPreferencesFolder;
  if (base.empty())
    return {};
  const path candidate = base / path(GetAppInfo().GetMakerName());
  // Without create, only an existing folder is returned; with create, a creation failure is logged
  // and yields empty.
  if (!create)
    return IsExistingFolder(candidate) ? candidate : path();
  std::error_code error;
  fs::create_directories(candidate, error);
  if (error) {
    openDefaultLine(Level::warn) << "AppEnv: Failed to create user music dir: " << error.message();
    return {};
  }
  return candidate;
}

path TPcAppEnv::DatabaseFolder() const {
  return mDatabaseFolder;
}

path TPcAppEnv::UserBaseFolder() const {
  return mUserBase;
}

path TPcAppEnv::UserDocumentsFolder() const {
  std::error_code error;
  // Uses the known-folder query and SGetAppInfo directly, not the provider or this environment's
  // host record. An empty result alone ends the call, and the error code is then reused, so only
  // the outcome of create_directories decides the result.
  const path documents = fs::known_folder_path(fs::known_folder_id::documents, error);
  if (documents.empty())
    return {};
  const path folder = documents / path(SGetAppInfo().GetMakerName());
  fs::create_directories(folder, error);
  return error ? path() : folder;
}

TString TPcAppEnv::UserName() const {
  // The lock guards the cached name. An empty cache, including one left by a failed read, is read
  // again on each call.
  const std::lock_guard<std::mutex> lock(mCacheMutex);
  if (mUserName.GetLength() == 0)
    mUserName = ReadUserName();
  return mUserName;
}

path TPcAppEnv::SystemTempFolder() const {
  return mProvider->TempFolder();
}

path TPcAppEnv::SystemTempFolderAlias() const {
  // Returns the same folder as SystemTempFolder.
  return mProvider->TempFolder();
}

path TPcAppEnv::ProgramFolder() const {
  const path executableFolder = SExecutableFolder();
  if (executableFolder.empty() || IsDevelopmentLayout())
    return executableFolder;
  // Maps an executable whose parent folder is named Extensions to a Program folder two levels
  // above that parent. For example, /opt/app/X/Extensions/Tool has parent /opt/app/X/Extensions,
  // so the installation is /opt/app and the result is /opt/app/Program.
  const path parent = fs::parent_of(executableFolder);
  if (fs::leaf_name(parent).compare(path("Extensions")) != 0)
    return executableFolder;
  const path installation = fs::parent_of(fs::parent_of(parent));
  return installation.empty() ? path() : fs::normalize(installation / path("Program"));
}

path TPcAppEnv::ResourcesFolder() const {
  const std::lock_guard<std::mutex> lock(mCacheMutex);
  // Computed once under the lock; the normalised path is kept even if empty, so later calls return
  // it without searching again.
  if (!mResourcesFolder) {
    const path resources = IsDevelopmentLayout()
                               ? DevelopmentRoot() / path("products/vesk/Vesk/AppVesk/Resources")
                               : SFindInstallationResources(SExecutablePath());
    mResourcesFolder = fs::normalize(resources);
  }
  return *mResourcesFolder;
}

path TPcAppEnv::RoamingCacheFolder() const {
  return JoinUnlessEmpty(mRoamingBase, "Cache");
}

path TPcAppEnv::FileDatabasePathForVersion() const {
  TString text;
  // Needs a previous version text and a roaming base. The text must parse as a valid version with
  // major 9; the candidate joins the literal-prefixed version folder with Database/files.db and is
  // returned only if that file exists.
  if (!GetPreviousVersion(&text) || mRoamingBase.empty())
    return {};
  const TProductVersion version(text.ToUtf8String().c_str());
  if (!version.IsValid() || version.GetMajor() != 9)
    return {};
  const path candidate =
      mRoamingBase / path("Vesk " + version.GetText()) / path("Database/files.db");
  return IsExistingFile(candidate) ? candidate : path();
}

path TPcAppEnv::DatabaseCacheFolder() const {
  const path folder = JoinUnlessEmpty(mRoamingBase, "Database/Cache");
  // Returned only when the folder already exists, unlike RoamingCacheFolder, which is returned
  // whether it exists or not.
  return IsExistingFolder(folder) ? folder : path();
}

path TPcAppEnv::EmojiFontPath() const {
  // The font file name comes from a registry value and is joined onto the system font folder. The
  // result is empty when the value is missing or the font folder does not exist; the font file
  // itself is not checked.
  const std::optional<TString> font =
      SReadRegistryString(TString(u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts"),
                          TString(u"Segoe UI Emoji (TrueType)"));
  const path fonts(kSystemFontsFolder);
  if (!font || !IsExistingFolder(fonts))
    return {};
  return fonts / path(font->ToUtf8String());
}

path TPcAppEnv::DocsFolder() const {
  // Docs is looked for in the parent of the executable's folder and returned only if it exists.
  const path folder = JoinUnlessEmpty(fs::parent_of(SExecutableFolder()), "Docs");
  return IsExistingFolder(folder) ? folder : path();
}

path TPcAppEnv::LegalFolder() const {
  if (IsDevelopmentLayout())
    return fs::normalize(DevelopmentRoot() / path("products/vesk/installation/Shared/Legal"));
  const path folder = JoinUnlessEmpty(fs::parent_of(SExecutableFolder()), "Legal");
  return IsExistingFolder(folder) ? folder : path();
}

path TPcAppEnv::AppTempFolderAlias() const {
  // Delegates to AppTempFolder.
  return AppTempFolder();
}
