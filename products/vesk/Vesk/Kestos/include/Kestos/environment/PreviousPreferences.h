// The search for the preferences of the newest earlier version of the host
// application (folders named "<host name> <version>", each with a
// "Preferences" sub-folder) in the roaming base and the common configuration
// folder; the filter and report for taking files over from an earlier
// Preferences folder; and the migration of "User Remote Scripts".
//
// Thread-safety: no shared state; the search only reads the file system.
#pragma once

#include "Kestos/text/TString.h"
#include "Kestos/values/TProductVersion.h"

#include "quorvan/filesystem/Path.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

class TAppInfo;

// A version folder and the version its name gives.
struct TVersionFolderEntry {
  quorvan::filesystem::path mFolder;
  TProductVersion mVersion;
};

// Equal folders (either separator) and neither version less than the other.
bool operator==(const TVersionFolderEntry& a, const TVersionFolderEntry& b);
bool operator!=(const TVersionFolderEntry& a, const TVersionFolderEntry& b);

// The search result: the chosen Preferences folder with the version of its
// folder, and the version found in the roaming base (unparsed when none).
struct TPreviousPreferences {
  TVersionFolderEntry mPreferences;
  TProductVersion mRoamingVersion;
};

bool operator==(const TPreviousPreferences& a, const TPreviousPreferences& b);
bool operator!=(const TPreviousPreferences& a, const TPreviousPreferences& b);

// Decides whether a sub-folder takes part in the scan.
class TDirMatcher {
public:
  virtual ~TDirMatcher() = default;
  virtual bool Match(const quorvan::filesystem::path& folder) const = 0;
};

class TDefaultDirMatcher : public TDirMatcher {
public:
  bool Match(const quorvan::filesystem::path&) const override { return true; }
};

TPreviousPreferences SFindPreviousPreferences(const quorvan::filesystem::path& roamingBase,
                                              const quorvan::filesystem::path& commonConfiguration,
                                              const TAppInfo& host);
// The Preferences folder of the newest accepted version folder in base, or
// the empty entry.
TVersionFolderEntry SFindPreviousPreferencesIn(const quorvan::filesystem::path& base,
                                               const TAppInfo& host, bool sameVersionAllowed);
std::optional<TVersionFolderEntry> SFindPreviousVersionFolder(const quorvan::filesystem::path& base,
                                                              const TAppInfo& host,
                                                              bool sameVersionAllowed);
std::optional<TVersionFolderEntry>
SScanForPreviousVersionFolder(const quorvan::filesystem::path& base, const TAppInfo& host,
                              bool sameVersionAllowed, const TDirMatcher& matcher);

// The version a folder name "<host name> <version>" gives; the unparsed
// version for any other name.
TProductVersion SVersionFromFolderName(const TString& folderName, const TString& hostName);
// The acceptance rules: valid, no suffix, older (or equal when allowed) and
// of an accepted release kind.
bool SIsAcceptedPreviousVersion(const TProductVersion& host, const TProductVersion& candidate,
                                bool sameVersionAllowed);
// A release host takes releases only; any other host takes every kind.
bool SIsAcceptedReleaseKind(const TProductVersion& host, const TProductVersion& candidate);

// Whether an entry of an earlier Preferences folder is taken over.
bool SIsPreferenceFileToCopy(const quorvan::filesystem::path& entry);
// Logs "OldPrefs: Copied <from> to <to>".
void SReportCopiedPreferenceFile(const quorvan::filesystem::path& from,
                                 const quorvan::filesystem::path& to);
// The two above in the forms quorvan::filesystem::copy takes.
extern const std::function<bool(const quorvan::filesystem::path&)> kPreferenceFileFilter;
extern const std::function<void(const quorvan::filesystem::path&, const quorvan::filesystem::path&)>
    kPreferenceFileCopyReport;

// Copies sourceBase's "User Remote Scripts" into targetBase unless the
// target exists. Throws TException when the target cannot be created or the
// copy fails.
void SMigrateUserRemoteScripts(const quorvan::filesystem::path& targetBase,
                               const quorvan::filesystem::path& sourceBase);

// For unique file names: whether a regular file takes the name (links
// followed), and the n-th numbered variant of a base name.
struct TIsRegularFilePredicate {
  bool operator()(const quorvan::filesystem::path& p) const;
};

class TNumberedFileNameGenerator {
public:
  explicit TNumberedFileNameGenerator(quorvan::filesystem::path base) : mBase(std::move(base)) {}
  quorvan::filesystem::path operator()(std::int32_t n) const;

private:
  quorvan::filesystem::path mBase;
};

// The current environment's user base folder.
quorvan::filesystem::path SCurrentUserBaseFolder();
