/*
 * Tests the rules for finding and migrating an earlier version's preferences: which candidate
 * versions a host accepts, how a version is read from a folder name, which files are copied, and
 * how the roaming base and the common configuration folder are searched and combined. The search
 * fixture builds version folders relative to the compiled host version, so its tests hold whatever
 * that version is. Other tests cover entry equality, the one-time copy of the User Remote Scripts
 * folder, the unique-file-name helpers and reading the current environment's user base.
 */
#include "environment/AppEnvTestSupport.h"
#include "quorvan/testing/LogTestSupport.h"

#include "Kestos/environment/PreviousPreferences.h"
#include "Kestos/errors/TException.h"
#include "Kestos/files/FileUtilities.h"
#include "Kestos/object/TRefPtr.h"
#include "Kestos/values/TAppInfo.h"

#include "quorvan/filesystem/DirectoryIterator.h"
#include "quorvan/filesystem/Operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = quorvan::filesystem;
using fs::path;

// Each case gives host, candidate, whether the host's own version may be taken, and the expected
// answer. A release host takes only older releases. A beta host also takes alphas and betas, but
// 5.3.0 is refused for host 5.3b4 because that release counts as newer.
TEST(PreviousPreferencesRulesTest, AcceptanceOfCandidateVersions) {
  struct Case {
    const char* host;
    const char* candidate;
    bool sameAllowed;
    bool accepted;
  } cases[] = {
      {"5.3.4", "5.2.1", false, true},
      {"5.3.4", "5.3.4", false, false}, // the same version only where allowed
      {"5.3.4", "5.3.4", true, true},
      {"5.3.4", "5.3", true, true},
      {"5.3.4", "5.3b2", false, false}, // a release host takes releases only
      {"5.3.4", "6.0.1", true, false},
      {"5.3.4", "5.2.1 Beta", false, false}, // free text after the numbers
      {"5.3.4", "5.x", false, false},
      {"5.3b4", "5.3a1", false, true}, // a beta host takes every kind
      {"5.3b4", "5.2b1", false, true},
      {"5.3b4", "5.2.9", false, true},
      {"5.3b4", "5.3b4", false, false},
      {"5.3b4", "5.3b4", true, true},
      {"5.3b4", "5.3.0", false, false}, // the release is newer than its betas
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " / " + c.candidate);
    EXPECT_EQ(SIsAcceptedPreviousVersion(TProductVersion(c.host), TProductVersion(c.candidate),
                                         c.sameAllowed),
              c.accepted);
  }
  // The release-kind rule checked on its own: a d host accepts an a candidate, while a release
  // host refuses a d candidate.
  EXPECT_TRUE(SIsAcceptedReleaseKind(TProductVersion("5.3d1"), TProductVersion("5.2a1")));
  EXPECT_FALSE(SIsAcceptedReleaseKind(TProductVersion("5.3"), TProductVersion("5.2d1")));
}

// A name is the product name, one space, then the version text. The text keeps everything after
// that space even when the version is invalid, so "Vesk  5.2" gives " 5.2". "5.2.1 Beta" parses as
// valid here, although the acceptance rules refuse it.
TEST(PreviousPreferencesRulesTest, VersionFromFolderName) {
  struct Case {
    const char* name;
    bool valid;
    const char* text;
  } cases[] = {
      {"Vesk 5.2.1", true, "5.2.1"},
      {"Vesk 5.3b2", true, "5.3b2"},
      {"Vesk 5.2.1 Beta", true, "5.2.1 Beta"},
      {"Other 5.0", false, ""},
      {"vesk 5.2", false, ""}, // the name is compared case-sensitively
      {"Vesk5.2", false, ""},
      {"Vesk", false, ""},
      {"Vesk ", false, ""},
      {"Vesk  5.2", false, " 5.2"},
      {"Vesk 99999999999.1", false, "99999999999.1"}, // too large for a number
      {"Vesk 5.99999999999", false, "5.99999999999"},
      {"Vesk 1.2.3.4", false, "1.2.3.4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TProductVersion version = SVersionFromFolderName(TString(c.name), TString("Vesk"));
    EXPECT_EQ(version.IsValid(), c.valid);
    EXPECT_EQ(version.GetText(), c.text);
  }
}

TEST(PreviousPreferencesRulesTest, FilterOfPreferenceFiles) {
  logtest::TempDir root;
  std::filesystem::create_directory(root.file("folder"));
  struct Case {
    const char* name;
    bool file;
    bool copied;
  } cases[] = {
      {"Preferences.cfg", true, true},
      {"Template.qvs", true, true},
      {"Language.cfg", true, true},
      {"Library.cfg", true, true},
      {"VorlPreferences.json", true, true},
      {"Options.txt", true, true},
      {"options.TXT", true, true},
      {"preferences.cfg", true, false},
      {"Other.cfg", true, false},
      {"folder", false, true},
      {"missing", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.file)
      std::ofstream(root.file(c.name)) << "x";
    EXPECT_EQ(SIsPreferenceFileToCopy(path(root.file(c.name))), c.copied);
    // The filter constant must agree with SIsPreferenceFileToCopy in every case.
    EXPECT_EQ(kPreferenceFileFilter(path(root.file(c.name))), c.copied);
  }
}

TEST(PreviousPreferencesRulesTest, CopyReportLine) {
  logtest::CapturedLines lines;
  // Each copied file gives one info line with source and target quoted.
  kPreferenceFileCopyReport(path("/a/Options.txt"), path("/b/Options.txt"));
  EXPECT_EQ(lines.Lines(), std::vector<std::string>{
                               "info: OldPrefs: Copied \"/a/Options.txt\" to \"/b/Options.txt\""});
}

// Version folders around the compiled host version, whatever it is.
class PreviousPreferencesSearchTest : public ::testing::Test {
protected:
  // The versions are derived from the host's major number; for host 5.3.4 they are 4.2.1, 4.1.0
  // and 6.0.1.
  PreviousPreferencesSearchTest() : mHost(SMakeHostAppInfo()) {
    const TProductVersion& v = mHost.GetProductVersion();
    mOlder = Text(v.GetMajor() - 1, 2, 1);
    mOlderStill = Text(v.GetMajor() - 1, 1, 0);
    mNewer = Text(v.GetMajor() + 1, 0, 1);
  }

  static std::string Text(int major, int minor, int patch) {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  }
  std::string Same() const { return mHost.GetProductVersionText(); }
  std::string Named(const std::string& version) const {
    return std::string(mHost.GetName()) + " " + version;
  }
  // A version folder, with a Preferences folder when asked.
  path VersionFolder(const std::string& base, const std::string& version,
                     bool preferences = true) const {
    // The folder is named "<product name> <version>" below the base. Its Preferences subfolder is
    // what a found entry points at.
    std::string folder = mRoot.file(base + "/" + Named(version));
    std::filesystem::create_directories(preferences ? folder + "/Preferences" : folder);
    return path(folder);
  }
  path Base(const std::string& name) const {
    std::filesystem::create_directories(mRoot.file(name));
    return path(mRoot.file(name));
  }
  // The entry a successful search should return points at the Preferences subfolder, not at the
  // version folder.
  TVersionFolderEntry Entry(const std::string& base, const std::string& version) const {
    return {path(mRoot.file(base + "/" + Named(version) + "/Preferences")),
            TProductVersion(version.c_str())};
  }

  logtest::TempDir mRoot;
  TAppInfo mHost;
  std::string mOlder, mOlderStill, mNewer;
};

// Of these folders only mOlder and mOlderStill are older releases, and mOlder is the newer of the
// two. The Other folder has a different product name. When the host's own version is allowed, it
// wins over mOlder.
TEST_F(PreviousPreferencesSearchTest, RoamingBaseTakesOnlyOlderReleases) {
  VersionFolder("roaming", mOlder);
  VersionFolder("roaming", Same());
  VersionFolder("roaming", std::to_string(mHost.GetMajorVersion()) + ".0b2");
  VersionFolder("roaming", mNewer);
  VersionFolder("roaming", mOlderStill);
  VersionFolder("roaming", mNewer + " Beta");
  std::filesystem::create_directories(mRoot.file("roaming/Other " + mOlder + "/Preferences"));
  EXPECT_EQ(SFindPreviousPreferencesIn(Base("roaming"), mHost, false), Entry("roaming", mOlder));
  // The common configuration folder also takes the host's own version.
  EXPECT_EQ(SFindPreviousPreferencesIn(Base("roaming"), mHost, true), Entry("roaming", Same()));
}

// None of these names parse as a version: overflowing numbers, four parts, a sign, a tab separator
// and so on. The one well-named entry is a regular file, so nothing is found even with the host's
// own version allowed.
TEST_F(PreviousPreferencesSearchTest, MalformedFolderNamesAreNoVersionFolders) {
  Base("roaming");
  for (const char* name : {"Vesk 99999999999.0", "Vesk 1.99999999999", "Vesk ", "Vesk .",
                           "Vesk 1.2.3.4", "Vesk -1.0", "Vesk 1.0d", "Vesk\t1.0"})
    std::filesystem::create_directories(
        mRoot.file(std::string("roaming/") + name + "/Preferences"));
  std::ofstream(mRoot.file("roaming/" + Named("1.0"))) << "a file";
  EXPECT_FALSE(SFindPreviousVersionFolder(Base("roaming"), mHost, true).has_value());
  VersionFolder("roaming", mOlderStill);
  EXPECT_EQ(SFindPreviousPreferencesIn(Base("roaming"), mHost, false),
            Entry("roaming", mOlderStill));
}

// The search picks the newest version folder and only then looks for Preferences. It does not fall
// back to the older folder that has them, so the folder is found but the entry is empty.
TEST_F(PreviousPreferencesSearchTest, NewestFolderWithoutPreferencesYieldsNothing) {
  VersionFolder("roaming", mOlderStill);
  VersionFolder("roaming", mOlder, false);
  std::optional<TVersionFolderEntry> folder =
      SFindPreviousVersionFolder(Base("roaming"), mHost, false);
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(folder->mFolder, path(mRoot.file("roaming/" + Named(mOlder))));
  EXPECT_EQ(SFindPreviousPreferencesIn(Base("roaming"), mHost, false), TVersionFolderEntry());
}

// X.2 and X.2.0 are equal versions, so the winner is whichever folder the directory iterator
// yields first. The test reads that first entry itself, since the order depends on the file
// system. Both the returned text and the folder path use the winner's spelling.
TEST_F(PreviousPreferencesSearchTest, EqualVersionsFirstMetWinsUnderTheRebuiltName) {
  const int major = mHost.GetMajorVersion() - 1;
  const std::string shortText = std::to_string(major) + ".2";
  VersionFolder("roaming", shortText);
  VersionFolder("roaming", shortText + ".0");
  std::string first;
  std::error_code ec;
  fs::directory_iterator it(Base("roaming"), ec);
  ASSERT_FALSE(ec);
  first = fs::leaf_name(it->path()).string().substr(std::string(mHost.GetName()).size() + 1);
  std::optional<TVersionFolderEntry> found =
      SFindPreviousVersionFolder(Base("roaming"), mHost, false);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->mVersion.GetText(), first);
  EXPECT_EQ(found->mFolder, path(mRoot.file("roaming/" + Named(first))));
}

// Each case gets its own pair of bases, so no case sees another's folders. The newer version wins,
// and roaming wins a tie. Only the common folder supplies the host's own version. mRoamingVersion
// records the roaming folder's version whether or not it was chosen.
TEST_F(PreviousPreferencesSearchTest, SearchCombinesRoamingAndCommonConfiguration) {
  const std::string older = mOlder, olderStill = mOlderStill, same = Same();
  struct Case {
    const char* name;
    const std::string* roaming; // version folder in the roaming base, or null
    const std::string* common;  // in the common configuration folder, or null
    const char* chosenIn;       // "roaming", "common" or null
  } cases[] = {
      {"common newer", &olderStill, &older, "common"},
      {"common at the host's version", &older, &same, "common"},
      {"roaming newer", &older, &olderStill, "roaming"},
      {"both equal", &older, &older, "roaming"},
      {"common only", nullptr, &same, "common"},
      {"roaming only", &older, nullptr, "roaming"},
      {"neither", nullptr, nullptr, nullptr},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string roaming = "case" + std::to_string(index) + "/roaming";
    const std::string common = "case" + std::to_string(index++) + "/common";
    Base(roaming);
    Base(common);
    if (c.roaming)
      VersionFolder(roaming, *c.roaming);
    if (c.common)
      VersionFolder(common, *c.common);
    TPreviousPreferences expected;
    if (c.chosenIn && std::string(c.chosenIn) == "roaming")
      expected.mPreferences = Entry(roaming, *c.roaming);
    else if (c.chosenIn)
      expected.mPreferences = Entry(common, *c.common);
    if (c.roaming)
      expected.mRoamingVersion = TProductVersion(c.roaming->c_str());
    TPreviousPreferences result = SFindPreviousPreferences(Base(roaming), Base(common), mHost);
    EXPECT_EQ(result, expected);
    // Equality ignores how a version is spelled, so the texts are compared separately here.
    EXPECT_EQ(result.mRoamingVersion.GetText(), expected.mRoamingVersion.GetText());
  }
}

// A missing base, an empty path or a regular file as a base is not an error: nothing is found and
// nothing is logged.
TEST_F(PreviousPreferencesSearchTest, MissingBasesFindNothingAndLogNothing) {
  logtest::CapturedLines lines;
  EXPECT_EQ(SFindPreviousPreferences(path(mRoot.file("none")), path(), mHost),
            TPreviousPreferences());
  std::ofstream(mRoot.file("file")) << "x";
  EXPECT_EQ(SFindPreviousPreferences(path(mRoot.file("file")), path(mRoot.file("file")), mHost),
            TPreviousPreferences());
  EXPECT_TRUE(lines.Lines().empty());
}

// Called directly on a regular file, the folder search does scan, and it logs exactly one warning.
// The combined search in the previous test logs nothing for the same input.
TEST_F(PreviousPreferencesSearchTest, FailedScanIsLoggedAndFindsNothing) {
  std::ofstream(mRoot.file("file")) << "x";
  logtest::CapturedLines lines;
  EXPECT_FALSE(SFindPreviousVersionFolder(path(mRoot.file("file")), mHost, true).has_value());
  std::vector<std::string> logged = lines.Lines();
  ASSERT_EQ(logged.size(), 1u);
  std::string prefix =
      "warning: AppEnv: Scanning for previous folder at \"" + mRoot.file("file") + "\" failed: ";
  // Only the prefix is fixed; the failure text after it comes from the system error.
  EXPECT_EQ(logged[0].rfind(prefix, 0), 0u) << logged[0];
}

// Paths compare equal across separator styles but compare case-sensitively. Versions compare by
// value, so 5.2 equals 5.2.0, while a default-made version differs from 5.1.
TEST(PreviousPreferencesEntryTest, EqualityIgnoresSeparatorsAndVersionSpelling) {
  TVersionFolderEntry a{path("/r/Vesk 5.2/Preferences"), TProductVersion("5.2")};
  EXPECT_EQ(a, (TVersionFolderEntry{path("\\r\\Vesk 5.2\\Preferences"), TProductVersion("5.2.0")}));
  EXPECT_NE(a, (TVersionFolderEntry{path("/r/Vesk 5.2/Preferences"), TProductVersion("5.2.1")}));
  EXPECT_NE(a, (TVersionFolderEntry{path("/r/vesk 5.2/Preferences"), TProductVersion("5.2")}));
  EXPECT_EQ(TVersionFolderEntry(), (TVersionFolderEntry{path(), TProductVersion("")}));
  TPreviousPreferences p{a, TProductVersion("5.1")};
  EXPECT_EQ(p, (TPreviousPreferences{a, TProductVersion("5.1.0")}));
  EXPECT_NE(p, (TPreviousPreferences{a, TProductVersion()}));
}

class UserRemoteScriptsTest : public ::testing::Test {
protected:
  path Folder(const std::string& name) const { return path(mRoot.file(name)); }
  logtest::TempDir mRoot;
};

// The first call copies the whole tree and logs each copy from the old folder. The second call
// finds the target already there, logs only a warning and copies nothing.
TEST_F(UserRemoteScriptsTest, CopiesTheWholeFolderOnce) {
  std::filesystem::create_directories(mRoot.file("old/User Remote Scripts/Pad"));
  std::ofstream(mRoot.file("old/User Remote Scripts/Pad/script.py")) << "print(1)";
  std::filesystem::create_directories(mRoot.file("new"));
  {
    logtest::CapturedLines lines;
    SMigrateUserRemoteScripts(Folder("new"), Folder("old"));
    std::vector<std::string> logged = lines.Lines();
    EXPECT_FALSE(logged.empty());
    for (const std::string& line : logged)
      EXPECT_EQ(line.rfind(
                    "info: UserRemoteScript: Copied \"" + mRoot.file("old/User Remote Scripts"), 0),
                0u)
          << line;
  }
  EXPECT_EQ(logtest::readFile(mRoot.file("new/User Remote Scripts/Pad/script.py")), "print(1)");

  logtest::CapturedLines lines;
  SMigrateUserRemoteScripts(Folder("new"), Folder("old"));
  EXPECT_EQ(lines.Lines(), std::vector<std::string>{"warning: AppEnv: User Remote Scripts \"" +
                                                    mRoot.file("new/User Remote Scripts") +
                                                    "\" dir already exists!"});
}

TEST_F(UserRemoteScriptsTest, MissingSourceDoesNothing) {
  SMigrateUserRemoteScripts(Folder("new"), Folder("old"));
  // Without a source folder even the target base is left uncreated.
  EXPECT_FALSE(std::filesystem::exists(mRoot.file("new")));
}

TEST_F(UserRemoteScriptsTest, TargetThatCannotBeCreatedThrows) {
  std::filesystem::create_directories(mRoot.file("old/User Remote Scripts"));
  std::ofstream(mRoot.file("new")) << "a file, not a folder";
  // Because new is a regular file, new/inner cannot be created, and the migration throws instead
  // of returning quietly.
  EXPECT_THROW(SMigrateUserRemoteScripts(Folder("new/inner"), Folder("old")), TException);
}

// The predicate holds only for regular files. Number 0 gives the name unchanged, and other numbers
// give what SMakeUniqueFileName makes for that number.
TEST(UniqueFileNameTest, PredicateAndGenerator) {
  logtest::TempDir root;
  std::ofstream(root.file("report")) << "x";
  std::filesystem::create_directory(root.file("folder"));
  TIsRegularFilePredicate taken;
  EXPECT_TRUE(taken(path(root.file("report"))));
  EXPECT_FALSE(taken(path(root.file("folder"))));
  EXPECT_FALSE(taken(path(root.file("missing"))));
  TNumberedFileNameGenerator name(path(root.file("report")));
  EXPECT_EQ(name(0), path(root.file("report")));
  EXPECT_EQ(name(2), NFileSystem::SMakeUniqueFileName(path(root.file("report")), 2));
}

TEST(CurrentUserBaseFolderTest, AnswersTheCurrentEnvironmentsUserBase) {
  {
    // With no current environment the user base is empty; afterwards it is the installed
    // environment's value.
    envtest::ScopedCurrentAppEnv none{NAppEnv::TAppEnvRef()};
    EXPECT_TRUE(SCurrentUserBaseFolder().empty());
  }
  TRefPtr<envtest::TFakeAppEnv> appEnv(new envtest::TFakeAppEnv());
  appEnv->mUserBase = path("/home/u/.config/Quorvan/Vesk 1.0");
  envtest::ScopedCurrentAppEnv current(NAppEnv::TAppEnvRef::Of(appEnv.Get()));
  EXPECT_EQ(SCurrentUserBaseFolder(), appEnv->mUserBase);
}

} // namespace
