// The folder metadata reader end to end: its registration, folders and files
// read through the registry, the core resource folders and a browser that
// fails while it describes a folder.

#include "quorvan/vesk_library/MetadataReaders.h"

#include "Kestos/environment/AppPaths.h"
#include "Kestos/environment/CurrentAppEnv.h"
#include "Kestos/environment/IAppEnv.h"
#include "Kestos/errors/TException.h"
#include "Kestos/files/AFileTypes.h"
#include "Kestos/values/TAppInfo.h"
#include "quorvan/testing/LogTestSupport.h"
#include "quorvan/testing/TempFolder.h"
#include "quorvan/vesk_library/browser/IFolderProperties.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace fs = quorvan::filesystem;
using quorvan::vesk_library::DeleteAllForChange;
using quorvan::vesk_library::DeleteAllTransientChange;
using quorvan::vesk_library::Metadata;
using quorvan::vesk_library::MetadataChange;
using quorvan::vesk_library::MetadataUpdate;

namespace {

// The value this key holds after applying an update is what the core folder check inspects.
constexpr std::uint32_t kBuiltinContent = SFourCharCode("FoBt");

// The update expected from a folder reader whenever it cannot describe a path: it clears only
// transient values and carries version 8, the version the registered readers report.
MetadataUpdate TransientOnly() {
  MetadataUpdate update;
  update.deleteAllTransient();
  update.mVersion = 8;
  return update;
}

// The six folder types for one test; the other tests of this program see
// no reader.
class TScopedFolderReaders {
public:
  TScopedFolderReaders() { SRegisterFolderMetadataReader(); }
  // Types 71 to 76 are exactly the range the first test finds filled by
  // `SRegisterFolderMetadataReader`. Registering null for each empties the process-wide registry
  // again.
  ~TScopedFolderReaders() {
    for (std::int32_t fileType = 71; fileType <= 76; ++fileType)
      SRegisterMetadataReader(nullptr, fileType);
  }
};

// Folder properties whose reading throws.
class TFailingProperties final : public TForgetable, public IFolderProperties {
public:
  TProjectFolderInfo GetFolderInfo(const fs::path&) override { return {}; }
  // Reading folder info always throws. The reader is expected to catch this and log it rather than
  // let it escape `Read`.
  bool ReadFolderInfo(const fs::path&, TProjectFolderInfo&) override {
    throw TException(TLocalizedText("no folder info"));
  }
  void RefreshFolderMetadata(const fs::path&) override {}
  MetadataUpdate MakeFolderMetadataUpdate(const fs::path&, const TProjectFolderInfo&) override {
    return {};
  }
};

TEST(FolderMetadataReaderTest, RegisteredForTheSixFolderTypes) {
  const TScopedFolderReaders readers;
  for (std::int32_t fileType = 71; fileType <= 76; ++fileType)
    EXPECT_EQ(SMetadataReaderVersion(fileType), 8u) << fileType;
  EXPECT_EQ(SMetadataReaderVersion(1), 0u);
  // One reader object is shared by all six types. Type 1 has none, so its version is 0.
  EXPECT_EQ(SMetadataReaderForFileType(71), SMetadataReaderForFileType(74));
}

TEST(FolderMetadataReaderTest, ReadsThroughTheRegistry) {
  quorvan::testing::TempFolder folder("folder-reader");
  folder.MakeFolder("song/Quorvan Project Info");
  folder.Write("kick.wav", "RIFF");
  const TScopedFolderReaders readers;

  // A file does not get a folder type and so yields an empty update.
  EXPECT_EQ(SReadMetadataForPath(fs::path(folder.At("kick.wav"))), MetadataUpdate());
  // Not a folder: only the transient keys go.
  EXPECT_EQ(SMetadataReaderForFileType(71)->Read(fs::path(folder.At("gone"))), TransientOnly());

  // `Song` has a project marker and is typed 'pfld'. Its folder info has none of these eight keys,
  // so each gets a delete-all change. The vector comparison also fixes their order.
  const MetadataUpdate song = SReadMetadataForPath(fs::path(folder.At("song")));
  EXPECT_EQ(song.mVersion, 8u);
  EXPECT_EQ(song.mFileType, SFourCharCode("pfld"));
  std::vector<MetadataChange> cleared;
  for (std::uint32_t key :
       {SFourCharCode("FoBt"), SFourCharCode("FoHC"), SFourCharCode("FoPr"), SFourCharCode("FoTp"),
        SFourCharCode("PaId"), SFourCharCode("PaNm"), SFourCharCode("PaVn"), SFourCharCode("PaVr")})
    cleared.push_back(DeleteAllForChange{key});
  EXPECT_EQ(song.mChanges, cleared);
}

TEST(FolderMetadataReaderTest, ABrowserExceptionLeavesTheTransientClearing) {
  quorvan::testing::TempFolder folder("folder-reader");
  const fs::path song(folder.MakeFolder("song"));
  // Built directly rather than through the registry, with a factory that hands the reader the
  // failing browser.
  const TRefPtr<TMetadataReader> reader = SMakeFolderMetadataReader(
      [] { return TInterfaceRefPtr<IFolderProperties>(new TFailingProperties); });
  logtest::CapturedLines captured;
  EXPECT_EQ(reader->Read(song), TransientOnly());
  std::vector<std::string> errors = captured.Lines();
  // Other log lines, such as debug output, are dropped so exactly one error line naming the folder
  // and the exception text is expected.
  std::erase_if(errors, [](const std::string& line) { return !line.starts_with("error: "); });
  EXPECT_EQ(errors,
            std::vector<std::string>{"error: Exception while extracting metadata for folder " +
                                     song.string() + ": no folder info"});
}

TEST(FolderMetadataReaderDeathTest, CoreResourceFoldersAreBuiltinContent) {
  // Only the development layout has core resource folders without an
  // installation.
  if (SFindDevelopmentRoot(SExecutablePath()).empty())
    GTEST_SKIP() << "no development tree above the test program";
  // With the "threadsafe" style the child re-executes the test binary, so it starts without the
  // core folders already read by this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // The core folders are read once per process: a child sets up its
        // environment first.
        quorvan::testing::TempFolder home("folder-reader-home");
        logtest::ScopedVariable homeVariable("HOME", home.MakeFolder("home"));
        logtest::ScopedVariable config("XDG_CONFIG_HOME", home.At("config"));
        logtest::ScopedVariable data("XDG_DATA_HOME", home.At("data"));
        NAppEnv::SSetupEnvironment(SMakeHostAppInfo());
        const std::vector<fs::path> cores = NAppEnv::SCurrentAppEnv()->CoreResourceFolders();
        if (cores.empty())
          std::exit(2);
        const MetadataUpdate update = SMakeFolderMetadataReader()->Read(cores.front());
        Metadata stored;
        stored.addValue<std::int64_t>(kBuiltinContent, 0);
        const Metadata applied = applyMetadataUpdate(stored, update);
        const bool ok =
            update.mVersion == 8u &&
            applied.values<std::int64_t>(kBuiltinContent) == std::set<std::int64_t>{1} &&
            SMakeFolderMetadataReader()->Read(fs::path(home.At("other"))) == TransientOnly();
        std::exit(ok ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

} // namespace
