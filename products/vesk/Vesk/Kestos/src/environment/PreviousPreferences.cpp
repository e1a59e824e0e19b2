/*
 * Finds the preferences that an earlier version of the host left behind, and migrates parts of
 * them into a new user folder. A scan lists one base folder, reads a version from each folder
 * named "<host name> <version>", keeps the versions that may count as previous and picks the
 * newest. SFindPreviousPreferences runs that scan over the roaming base (strictly older versions)
 * and the common configuration (same or older) and chooses between the two results. The filter,
 * report and remote-scripts copy serve the later copy of the chosen preferences.
 */
#include "Kestos/environment/PreviousPreferences.h"

#include "Kestos/environment/CurrentAppEnv.h"
#include "Kestos/errors/TException.h"
#include "Kestos/files/FileUtilities.h"
#include "Kestos/files/TStringPathConversions.h"
#include "Kestos/values/TAppInfo.h"

#include "quorvan/filesystem/Copy.h"
#include "quorvan/filesystem/DirectoryIterator.h"
#include "quorvan/filesystem/Operations.h"
#include "quorvan/logging/LineFactory.h"

#include <system_error>
#include <vector>

namespace fs = quorvan::filesystem;
using fs::path;
using quorvan::logging::Level;
using quorvan::logging::openDefaultLine;

namespace {

bool IsExistingFolder(const path& folder) {
  std::error_code ignored;
  return fs::status(folder, ignored).type == fs::file_type::directory;
}

// Equal under the ordering alone: neither version sorts before the other, even if their texts
// differ.
bool IsEquivalentVersion(const TProductVersion& a, const TProductVersion& b) {
  return !(a < b) && !(b < a);
}

} // namespace

// Used with a default entry to tell "found" from "not found".
bool operator==(const TVersionFolderEntry& a, const TVersionFolderEntry& b) {
  return a.mFolder.compare(b.mFolder) == 0 && IsEquivalentVersion(a.mVersion, b.mVersion);
}

bool operator!=(const TVersionFolderEntry& a, const TVersionFolderEntry& b) {
  return !(a == b);
}

bool operator==(const TPreviousPreferences& a, const TPreviousPreferences& b) {
  return a.mPreferences == b.mPreferences &&
         IsEquivalentVersion(a.mRoamingVersion, b.mRoamingVersion);
}

bool operator!=(const TPreviousPreferences& a, const TPreviousPreferences& b) {
  return !(a == b);
}

// For host "Vesk", folder "Vesk 11.2" parses "11.2"; "Vesk11.2" or "Other 11.2" lack the prefix
// "Vesk " and give a default version.
TProductVersion SVersionFromFolderName(const TString& folderName, const TString& hostName) {
  std::u16string prefix = hostName.ToWString() + u" ";
  std::u16string_view name = folderName.View();
  if (name.substr(0, prefix.size()) != prefix)
    return TProductVersion();
  TString rest(name.substr(prefix.size()));
  return TProductVersion(rest.ToUtf8String().c_str());
}

// A release host accepts only release candidates; any other host accepts every kind.
bool SIsAcceptedReleaseKind(const TProductVersion& host, const TProductVersion& candidate) {
  if (host.GetReleaseKind() == TProductVersion::kRelease)
    return candidate.GetReleaseKind() == TProductVersion::kRelease;
  return true;
}

bool SIsAcceptedPreviousVersion(const TProductVersion& host, const TProductVersion& candidate,
                                bool sameVersionAllowed) {
  // Invalid versions, including folders without the host prefix, and versions with a suffix are
  // never previous versions.
  if (!candidate.IsValid() || !candidate.GetSuffix().empty())
    return false;
  // With sameVersionAllowed the candidate may equal the host; without it, it must sort strictly
  // before.
  bool older = sameVersionAllowed ? !(host < candidate) : candidate < host;
  return older && SIsAcceptedReleaseKind(host, candidate);
}

std::optional<TVersionFolderEntry> SScanForPreviousVersionFolder(const path& base,
                                                                 const TAppInfo& host,
                                                                 bool sameVersionAllowed,
                                                                 const TDirMatcher& matcher) {
  const TString hostName = TString::FromUtf8(host.GetName());
  const TProductVersion& hostVersion = host.GetProductVersion();
  std::vector<TProductVersion> kept;
  std::error_code error;
  // Stops at the first error when opening or stepping the listing; that error discards everything
  // kept so far.
  for (fs::directory_iterator it(base, error); !error && !it.at_end(); it.increment(error)) {
    const path& entry = it->path();
    if (!IsExistingFolder(entry) || !matcher.Match(entry))
      continue;
    TProductVersion candidate =
        SVersionFromFolderName(TString(fs::leaf_name(entry).native()), hostName);
    if (SIsAcceptedPreviousVersion(hostVersion, candidate, sameVersionAllowed))
      kept.push_back(candidate);
  }
  if (error) {
    openDefaultLine(Level::warn) << "AppEnv: Scanning for previous folder at " << base
                                 << " failed: " << error.message();
    return std::nullopt;
  }
  if (kept.empty())
    return std::nullopt;
  // Ties keep the earliest listed version, as only a strictly newer one replaces it.
  const TProductVersion* newest = &kept.front();
  for (const TProductVersion& version : kept)
    if (*newest < version)
      newest = &version;
  // The folder is rebuilt from the host name and the version text. Host 12.0 with "Vesk 11.1",
  // "Vesk 11.3" and "Vesk 12.0", same version not allowed: 11.1 and 11.3 are kept, 11.3 wins.
  return TVersionFolderEntry{base / path(std::string(host.GetName()) + " " + newest->GetText()),
                             *newest};
}

std::optional<TVersionFolderEntry>
SFindPreviousVersionFolder(const path& base, const TAppInfo& host, bool sameVersionAllowed) {
  return SScanForPreviousVersionFolder(base, host, sameVersionAllowed, TDefaultDirMatcher());
}

// Answers the default entry unless the base, a previous version folder and its "Preferences"
// subfolder all exist.
TVersionFolderEntry SFindPreviousPreferencesIn(const path& base, const TAppInfo& host,
                                               bool sameVersionAllowed) {
  if (!IsExistingFolder(base))
    return {};
  std::optional<TVersionFolderEntry> found =
      SFindPreviousVersionFolder(base, host, sameVersionAllowed);
  if (!found)
    return {};
  path preferences = found->mFolder / path("Preferences");
  if (!IsExistingFolder(preferences))
    return {};
  return {preferences, found->mVersion};
}

TPreviousPreferences SFindPreviousPreferences(const path& roamingBase,
                                              const path& commonConfiguration,
                                              const TAppInfo& host) {
  const TVersionFolderEntry none;
  // Roaming takes only strictly older versions; the common configuration may hold this very
  // version.
  TVersionFolderEntry roaming = SFindPreviousPreferencesIn(roamingBase, host, false);
  TVersionFolderEntry common;
  if (IsExistingFolder(commonConfiguration))
    common = SFindPreviousPreferencesIn(commonConfiguration, host, true);
  bool roamingFound = roaming != none;
  bool commonFound = common != none;
  if (roamingFound && commonFound) {
    // When both exist the newer one wins, roaming on a tie; the roaming version is reported either
    // way, the default version when only common exists.
    if (roaming.mVersion < common.mVersion)
      return {common, roaming.mVersion};
    return {roaming, roaming.mVersion};
  }
  if (commonFound)
    return {common, TProductVersion()};
  if (roamingFound)
    return {roaming, roaming.mVersion};
  return {};
}

bool SIsPreferenceFileToCopy(const path& entry) {
  std::error_code ignored;
  // Anything that is not a regular file, a folder above all, passes, so a recursive copy can
  // descend into it.
  if (fs::status(entry, ignored).type != fs::file_type::regular)
    return true;
  TString name = NFileSystem::SLeafNameString(entry);
  for (const char* taken :
       {"Preferences.cfg", "Template.qvs", "Language.cfg", "Library.cfg", "VorlPreferences.json"})
    if (name == taken)
      return true;
  // Only this name is matched without regard to case; the listed names must match exactly.
  return TString::IsEqualNoCase(name, TString("Options.txt"));
}

void SReportCopiedPreferenceFile(const path& from, const path& to) {
  openDefaultLine(Level::info) << "OldPrefs: Copied " << from << " to " << to;
}

const std::function<bool(const path&)> kPreferenceFileFilter = SIsPreferenceFileToCopy;
const std::function<void(const path&, const path&)> kPreferenceFileCopyReport =
    SReportCopiedPreferenceFile;

void SMigrateUserRemoteScripts(const path& targetBase, const path& sourceBase) {
  const path from = sourceBase / path("User Remote Scripts");
  const path to = targetBase / path("User Remote Scripts");
  if (!IsExistingFolder(from))
    return;
  std::error_code ignored;
  // symlink_status, so a link at the target counts as present even if it leads nowhere, and
  // nothing is copied over it.
  fs::file_type targetType = fs::symlink_status(to, ignored).type;
  if (targetType != fs::file_type::not_found && targetType != fs::file_type::none) {
    openDefaultLine(Level::warn) << "AppEnv: User Remote Scripts " << to << " dir already exists!";
    return;
  }
  NFileSystem::SCreateDirectories(to);
  std::error_code error;
  fs::copy(
      from, to, fs::copy_options::recursive, [](const path&) { return true; },
      [](const path& source, const path& target) {
        openDefaultLine(Level::info) << "UserRemoteScript: Copied " << source << " to " << target;
      },
      error);
  // A failed copy throws, leaving whatever was copied so far in place.
  if (error)
    throw TException(NFileSystem::sErrorCantCopyFile, fs::SEscapedPathText(from),
                     TString::FromUtf8(error.message()));
}

bool TIsRegularFilePredicate::operator()(const path& p) const {
  std::error_code ignored;
  return fs::status(p, ignored).type == fs::file_type::regular;
}

path TNumberedFileNameGenerator::operator()(std::int32_t n) const {
  return NFileSystem::SMakeUniqueFileName(mBase, n);
}

path SCurrentUserBaseFolder() {
  const NAppEnv::TAppEnvRef appEnv = NAppEnv::SCurrentAppEnvRef();
  return appEnv ? appEnv->UserBaseFolder() : path();
}
