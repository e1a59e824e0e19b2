/*
 * Covers the schema files. The file name carries the version ("Schema-12.txt"). A written schema
 * file parses back equal to the open database's schema. The schema folder exists only when the
 * environment is a development layout. TDevelopmentAppEnv supplies such a layout rooted in the
 * test's own folder. The last test installs it inside a death-test child, because the "_TestFiles"
 * option is read once per process.
 */
#include "ConnectionTestSupport.h"

#include "Kestos/diagnostics/OptionsHelper.h"
#include "Kestos/environment/CurrentAppEnv.h"
#include "Kestos/environment/TBaseAppEnv.h"
#include "quorvan/database/DbSchema.h"
#include "quorvan/database/SchemaFiles.h"

#include <filesystem>

namespace {

using quorvan::filesystem::path;

// A development layout below a folder of the test's own.
class TDevelopmentAppEnv : public NAppEnv::TBaseAppEnv {
public:
  // Sets only the development root. Every folder or name query returns empty, except
  // AppTempFolderAlias, which forwards to the base class's AppTempFolder.
  explicit TDevelopmentAppEnv(const path& root) { SetDevelopmentRoot(root); }
  TString PreviousPreferencesInfo() const override { return {}; }
  path PreferencesFolder() const override { return {}; }
  path CacheFolder() const override { return {}; }
  path UserMusicFolder(bool) const override { return {}; }
  path DatabaseFolder() const override { return {}; }
  path UserBaseFolder() const override { return {}; }
  path UserDocumentsFolder() const override { return {}; }
  TString UserName() const override { return {}; }
  path SystemTempFolder() const override { return {}; }
  path SystemTempFolderAlias() const override { return {}; }
  path ProgramFolder() const override { return {}; }
  path ResourcesFolder() const override { return {}; }
  path RoamingCacheFolder() const override { return {}; }
  path FileDatabasePathForVersion() const override { return {}; }
  path DatabaseCacheFolder() const override { return {}; }
  path EmojiFontPath() const override { return {}; }
  path DocsFolder() const override { return {}; }
  path LegalFolder() const override { return {}; }
  path AppTempFolderAlias() const override { return AppTempFolder(); }
};

class SchemaFilesTest : public conntest::TempFolderTest {};

TEST_F(SchemaFilesTest, FileNameCarriesTheVersion) {
  EXPECT_EQ(NDbSchema::SSchemaFileName(12), TString("Schema-12.txt"));
  EXPECT_EQ(NDbSchema::SSchemaFileName(1218), TString("Schema-1218.txt"));
}

// Writes the schema of an in-memory database, parses the file back and compares it with
// ReadSchema. The schema has two tables. Once the owner is closed, writing throws TException.
TEST_F(SchemaFilesTest, WritesTheCurrentSchemaAsJson) {
  conntest::TTestOwner owner(true);
  owner.OpenInMemory();
  const path file(File("Schema-7.txt"));
  NDbSchema::SWriteSchemaFile(owner, file);
  TRefPtr<NDbSchema::TSchema> written =
      NDbSchema::SParseSchema(TString::FromUtf8(conntest::ReadBytes(file.string())));
  ASSERT_TRUE(written);
  TRefPtr<NDbSchema::TSchema> current = owner.GetDatabase()->ReadSchema();
  EXPECT_TRUE(*written == *current);
  ASSERT_EQ(written->mTables.size(), 2u); // version and items
  owner.Close();
  EXPECT_THROW(NDbSchema::SWriteSchemaFile(owner, file), TException);
}

TEST_F(SchemaFilesTest, FolderExistsOnlyInDevelopmentLayouts) {
  NAppEnv::TAppEnvRef previous = NAppEnv::SCurrentAppEnvRef();
  // A process already running under a development layout would legitimately have the folder, so
  // the check is skipped there.
  if (previous && previous->IsDevelopmentLayout())
    GTEST_SKIP() << "the test program runs with a development environment";
  EXPECT_TRUE(NDbSchema::SSchemaFolder().empty());
  // Asking for the folder outside a development layout must not create anything in the test
  // folder.
  EXPECT_TRUE(std::filesystem::is_empty(mFolder.GetPath().string()));
}

// "_TestFiles" is read once per process: the check runs in a fresh one.
TEST_F(SchemaFilesTest, DevelopmentLayoutCreatesTheFolderBelowTheTestFiles) {
  // The "threadsafe" style runs the death test in a newly started process, which loads the options
  // anew.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string testFiles = File("test-files");
  const std::string options = File("Options.txt");
  // The options file sets _TestFiles to a folder inside the test folder, and VESKDEBUGOPTIONS
  // points at this file only inside the child.
  conntest::WriteBytes(options, "'-_TestFiles=" + testFiles + "'\n");
  // The child exits 0 only if the schema folder is exactly testFiles + "/DatabaseSchema" and
  // exists as a directory. It clears the environment and its folder itself, because std::exit does
  // not unwind to the fixture's teardown.
  EXPECT_EXIT(
      {
        logtest::ScopedVariable variable("VESKDEBUGOPTIONS", options.c_str());
        LOptionsHelper::LoadOptions();
        auto* appEnv = new TDevelopmentAppEnv(mFolder.GetPath());
        NAppEnv::SSetCurrentAppEnv(NAppEnv::TAppEnvRef::Of(appEnv));
        const path folder = NDbSchema::SSchemaFolder();
        const bool made = folder.string() == testFiles + "/DatabaseSchema" &&
                          std::filesystem::is_directory(folder.string());
        NAppEnv::SSetCurrentAppEnv(NAppEnv::TAppEnvRef());
        mFolder.Cleanup();
        std::exit(made ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

} // namespace
