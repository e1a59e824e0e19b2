/*
 * Checks the PC system path provider against a private XDG home. Each folder query should return
 * its folder below the temporary root and create it, or return an empty path when the folder
 * cannot be created. The temp query should fall back to /tmp when TMPDIR is unusable. The kFolders
 * table drives the query tests through member-function pointers, so one loop covers all five
 * queries. The null provider and the counted reference pair have their own tests.
 */
#include "environment/PcSystemPathProvider.h"

#include "environment/PcAppEnvTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace fs = quorvan::filesystem;
using envtest::ScopedXdgHome;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

using Query = fs::path (IPcSystemPathProvider::*)();

// One query and the folder it should answer, relative to the root. For example, "documents"
// answers home/Documents because ScopedXdgHome points HOME at the root's home folder.
struct FolderCase {
  const char* name;
  Query query;
  const char* expected; // below the test's temporary root
};

const FolderCase kFolders[] = {
    {"local", &IPcSystemPathProvider::LocalAppDataFolder, "data"},
    {"roaming", &IPcSystemPathProvider::RoamingAppDataFolder, "config"},
    {"program data", &IPcSystemPathProvider::ProgramDataFolder, "etc-xdg"},
    {"documents", &IPcSystemPathProvider::DocumentsFolder, "home/Documents"},
    {"temp", &IPcSystemPathProvider::TempFolder, "tmp"},
};

TEST(PcSystemPathProviderTest, AnswersTheXdgFoldersAndCreatesThem) {
  ScopedXdgHome home;
  TPcSystemPathProviderRef provider = SMakePcSystemPathProvider();
  for (const FolderCase& folder : kFolders) {
    SCOPED_TRACE(folder.name);
    // This first check proves the folder did not exist before the query, so the check after the
    // call shows that the query itself created it.
    EXPECT_FALSE(ScopedXdgHome::IsFolder(home.Path(folder.expected)));
    EXPECT_EQ((provider.Get()->*folder.query)(), home.Path(folder.expected));
    EXPECT_TRUE(ScopedXdgHome::IsFolder(home.Path(folder.expected)));
  }
}

TEST(PcSystemPathProviderTest, AFolderThatCannotBeCreatedIsEmpty) {
  ScopedXdgHome home;
  // Each expected folder is replaced by a regular file before the provider is made, so creating
  // any of them fails.
  for (const char* blocked : {"data", "config", "etc-xdg", "home/Documents", "tmp"})
    home.Block(blocked);
  TPcSystemPathProviderRef provider = SMakePcSystemPathProvider();
  for (const FolderCase& folder : kFolders) {
    SCOPED_TRACE(folder.name);
    EXPECT_TRUE((provider.Get()->*folder.query)().empty());
  }
}

TEST(PcSystemPathProviderTest, TempFolderWithoutUsableTmpdirIsTmp) {
  ScopedXdgHome home;
  // nullptr unsets TMPDIR for this scope; the empty and relative values are the other two cases
  // expected to give /tmp.
  for (const char* tmpdir : {static_cast<const char*>(nullptr), "", "relative/tmp"}) {
    SCOPED_TRACE(tmpdir ? tmpdir : "(unset)");
    logtest::ScopedVariable variable("TMPDIR", tmpdir);
    EXPECT_EQ(SMakePcSystemPathProvider()->TempFolder(), fs::path("/tmp"));
  }
}

TEST(PcSystemPathProviderTest, ProgramDataLogsOnEveryCallEvenWhenEmpty) {
  ScopedXdgHome home;
  TPcSystemPathProviderRef provider = SMakePcSystemPathProvider();
  logtest::CapturedLines lines;
  provider->ProgramDataFolder();
  // Blocking the folder after the first call shows that a line is logged on each call with the
  // path that call found, which is empty the second time.
  home.Block("etc-xdg");
  provider->ProgramDataFolder();
  EXPECT_THAT(lines.Lines(),
              ElementsAre("info: PcEnvInit: Looking for global app dir at location \"" +
                              home.File("etc-xdg") + "\"",
                          "info: PcEnvInit: Looking for global app dir at location \"\""));
}

TEST(PcSystemPathProviderTest, NullProviderAnswersNothingAndTouchesNothing) {
  ScopedXdgHome home;
  TPcSystemPathProviderRef provider = SMakeNullPcSystemPathProvider();
  logtest::CapturedLines lines;
  for (const FolderCase& folder : kFolders) {
    SCOPED_TRACE(folder.name);
    EXPECT_TRUE((provider.Get()->*folder.query)().empty());
    EXPECT_FALSE(ScopedXdgHome::IsFolder(home.Path(folder.expected)));
  }
  EXPECT_THAT(lines.Lines(), IsEmpty());
}

// The owner's count follows how many pairs share the provider: a copy adds one and its end removes
// it.
TEST(PcSystemPathProviderTest, PairCountsItsProvider) {
  TPcSystemPathProviderRef first = SMakeNullPcSystemPathProvider();
  ASSERT_EQ(first.Owner()->GetReferenceCount(), 1u);
  {
    TPcSystemPathProviderRef copy = first;
    EXPECT_EQ(copy.Get(), first.Get());
    EXPECT_EQ(first.Owner()->GetReferenceCount(), 2u);
  }
  EXPECT_EQ(first.Owner()->GetReferenceCount(), 1u);
  first = first; // counts before it releases: survives self-assignment
  EXPECT_EQ(first.Owner()->GetReferenceCount(), 1u);
}

} // namespace
