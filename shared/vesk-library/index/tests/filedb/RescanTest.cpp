// What the scanner reads to decide what to rescan (the rescan rows, broken
// patch references, xmp files, the outdated mark), the start-up rescan
// check, and the batch helpers: search-row clean-up, tree deletion, index
// refresh, tree moves and the keyword and ancestor clean-up; with the
// browser's guarded ways to the check and the move.

#include "FileDatabaseFixture.h"

#include "Kestos/diagnostics/OptionsHelper.h"
#include "Kestos/environment/TestEnv.h"
#include "Kestos/files/AFileTypes.h"
#include "Kestos/values/TProductVersion.h"
#include "environment/AppEnvTestSupport.h"
#include "quorvan/testing/LogTestSupport.h"
#include "quorvan/vesk_library/MetadataReaders.h"
#include "quorvan/vesk_library/TFileRecord.h"
#include "quorvan/vesk_library/browser/LFileSystem.h"
#include "quorvan/vesk_library/components/TImportExportDbComponent.h"
#include "quorvan/vesk_library/components/TSoundAnalysisDbComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = quorvan::filesystem;
using quorvan::vesk_library::Metadata;

constexpr std::uint32_t kDeviceName = SFourCharCode("DvNm");
constexpr std::uint32_t kPatchFile = SFourCharCode("ZlFI");
// Flag bits, tested with & and set with |: kUnused is set on every row in the move test, kOutdated
// on loop.xmp for the tree query, and kHasFeatures is expected once feature values are stored.
constexpr std::uint32_t kUnused = 8;
constexpr std::uint32_t kOutdated = 128;
constexpr std::uint32_t kHasFeatures = 1024;
constexpr std::int64_t kMissingId = 999999;

// Every field, so that a case compares the whole record at once.
std::string Describe(const TRescanFileData& data) {
  // The fields are joined with '|' so that a mismatch prints the whole record. An unset mFlags
  // prints "none", so a default TRescanFileData does not equal a record whose flags were read as
  // 0.
  return data.mName.ToUtf8String() + "|" + std::to_string(data.mFileId) + "|" +
         std::to_string(data.mPlaceId) + "|" + std::to_string(data.mModDate) + "|" +
         std::to_string(data.mSize) + "|" + std::to_string(data.mFileTypeNumber) + "|" +
         std::to_string(data.mScannerVersion) + "|" + (data.mSearchIndexCurrent ? "1" : "0") + "|" +
         std::to_string(data.mFolderInfoDate) + "|" +
         (data.mFlags ? std::to_string(*data.mFlags) : "none") + "|" +
         std::to_string(data.mColors) + "|" + std::to_string(data.mFeatureVersion);
}

// Moves a folder on disk as the user did before the library hears of it;
// moves it back afterwards.
class ScopedDiskMove {
public:
  // The throwing rename runs in the constructor, so a failed move stops the test before the
  // database is told of it. The destructor uses the error_code overload, so it never throws and a
  // failed move back is ignored.
  ScopedDiskMove(std::string from, std::string to) : mFrom(std::move(from)), mTo(std::move(to)) {
    std::filesystem::rename(mFrom, mTo);
  }
  ~ScopedDiskMove() {
    std::error_code error;
    std::filesystem::rename(mTo, mFrom, error);
  }
  // Copies are deleted so that only one object moves the folder back.
  ScopedDiskMove(const ScopedDiskMove&) = delete;
  ScopedDiskMove& operator=(const ScopedDiskMove&) = delete;

private:
  std::string mFrom;
  std::string mTo;
};

// Order and duplicates are lost here. BrokenPatchReferences therefore checks the list size
// separately.
std::set<std::int32_t> AsSet(const std::vector<std::int32_t>& ids) {
  return {ids.begin(), ids.end()};
}

// A library below one root folder "lib" (a place of level 0), built once per
// suite through the database's writers, and a tree outside every place:
//   lib/Drums/kick.wav (scanner version 7), lib/Drums/loop.xmp,
//   lib/Drums/Quorvan Folder Info/Properties.cfg
//   lib/Bass/bass.wav, lib/Bass/Quorvan Folder Info/Other.cfg
//   lib/take.xmp
//   lib/Presets/inst.qdv ('Zol Instrument', no patch file)
//   lib/Presets/fx.qdv ('Zol Audio Effect', patch file kick.wav)
//   lib/Presets/midi.qdv ('Zol MIDI Effect', patch file of a missing row)
//   lib/Presets/other.qdv ('Other Device', no patch file)
//   outside/inst.qdv ('Zol Instrument', no patch file)
//   outside/ref.wav (patch file of a missing row), outside/x.xmp
class RescanTest : public filedbtest::LibraryFixture<RescanTest> {
protected:
  // Each file holds the 9 bytes "RIFF data", which is the mSize the rescan row is expected to
  // report. Ids start at 1, so a 0 from AddOrUpdateFileForPath fails the expectation. The database
  // is closed at the end, and cases that need a fresh start reopen a copy with
  // OpenCopyOf(sLibrary).
  static void SetUpTestSuite() {
    TRefPtr<TFileDatabase> database = PrepareLibrary("filedb-rescan", "/db/files.db");
    const auto add = [&](const std::string& relative, std::optional<Metadata> metadata) {
      const std::string file = Root() + relative;
      std::filesystem::create_directories(std::filesystem::path(file).parent_path());
      std::ofstream(file) << "RIFF data";
      const std::uint32_t id = database->AddOrUpdateFileForPath(fs::path(file), metadata);
      EXPECT_GE(id, 1u) << relative;
      return id;
    };
    // kPatchFile is added only when one is given, so inst.qdv, other.qdv and outside/inst.qdv
    // carry a device name with no patch file.
    const auto device = [](const char* name, std::optional<std::int64_t> patchFile) {
      Metadata metadata;
      metadata.addValue<std::string>(kDeviceName, name);
      if (patchFile)
        metadata.addValue<std::int64_t>(kPatchFile, *patchFile);
      return metadata;
    };
    Metadata scanned;
    scanned.mVersion = 7;
    // Only kick gets a metadata version (7), which later comes back as mScannerVersion.
    const std::uint32_t kick = add("/lib/Drums/kick.wav", scanned);
    add("/lib/Drums/loop.xmp", std::nullopt);
    add("/lib/Drums/Quorvan Folder Info/Properties.cfg", std::nullopt);
    add("/lib/Bass/bass.wav", std::nullopt);
    add("/lib/Bass/Quorvan Folder Info/Other.cfg", std::nullopt);
    add("/lib/take.xmp", std::nullopt);
    add("/lib/Presets/inst.qdv", device("Zol Instrument", std::nullopt));
    // fx.qdv names kick's real id, so its reference holds until the Drums tree is deleted.
    add("/lib/Presets/fx.qdv", device("Zol Audio Effect", kick));
    add("/lib/Presets/midi.qdv", device("Zol MIDI Effect", kMissingId));
    add("/lib/Presets/other.qdv", device("Other Device", std::nullopt));
    add("/outside/inst.qdv", device("Zol Instrument", std::nullopt));
    // ref.wav carries a patch file but no device name, and it lies outside every place. It still
    // counts as broken because the id it names is missing.
    Metadata reference;
    reference.addValue<std::int64_t>(kPatchFile, kMissingId + 1);
    add("/outside/ref.wav", reference);
    add("/outside/x.xmp", std::nullopt);
    // lib becomes the only library folder, at level 0. Everything under /outside is therefore
    // below no place.
    const std::uint32_t lib = database->FindFileIdForPath(fs::path(Root() + "/lib"));
    database->SetLibraryFolders({TLibraryFolder{lib, 0, TString("Lib")}});
    database->Close();
  }
  // Returns 0 for a path with no row, which tests compare against 0u.
  std::uint32_t Id(const std::string& relative) { return Db().FindFileIdForPath(Path(relative)); }
  // The rescan and patch-reference queries return signed ids, so the expected sets are built with
  // this cast.
  std::int32_t SignedId(const std::string& relative) {
    return static_cast<std::int32_t>(Id(relative));
  }
  std::set<std::int32_t> Ids(std::initializer_list<const char*> relatives) {
    std::set<std::int32_t> ids;
    for (const char* relative : relatives)
      ids.insert(SignedId(relative));
    return ids;
  }
  // Runs raw SQL on the fixture's own connection. The ASSERT only leaves this helper, so the
  // calling case carries on after a failure.
  void Sql(const std::string& sql) { ASSERT_EQ(OwnExec(sql), SQLITE_OK) << sql; }
  // Any row count other than one becomes the text "(n rows)". A missing row then compares as "(0
  // rows)" instead of failing inside the helper.
  std::string One(const std::string& sql) {
    const std::vector<std::string> rows = OwnRows(sql);
    return rows.size() == 1 ? rows.front() : "(" + std::to_string(rows.size()) + " rows)";
  }
  std::string Column(std::uint32_t id, const std::string& column) {
    return One("SELECT " + column + " FROM files WHERE file_id = " + std::to_string(id));
  }
  // The modification date as read from disk, which the expected mModDate and folder-info dates
  // must match.
  std::int32_t DiskDate(const std::string& relative) {
    return SFileRecordFromDisk(Path(relative), 0).mModDate;
  }
};

// Both queries fill every field the same way; the cases change one stored
// column each on the scanned kick.
TEST_F(RescanTest, RescanRowOfAFileFollowsItsColumns) {
  const struct {
    const char* what;
    std::function<void(std::uint32_t)> change;
    bool searchCurrent;
    std::uint32_t colors;
    std::int32_t featureVersion;
    std::uint32_t extraFlags;
  } cases[] = {
      {"as scanned", [](std::uint32_t) {}, true, 0, 0, 0},
      {"older search text",
       [this](std::uint32_t id) {
         // md_version 10 and 12 both fall on either side of the 11 that RefreshIndexData writes,
         // and both make mSearchIndexCurrent false.
         Sql("UPDATE files SET md_version = 10 WHERE file_id = " + std::to_string(id));
       },
       false, 0, 0, 0},
      {"newer search text",
       [this](std::uint32_t id) {
         Sql("UPDATE files SET md_version = 12 WHERE file_id = " + std::to_string(id));
       },
       false, 0, 0, 0},
      {"colours written, none set",
       [this](std::uint32_t id) {
         // Writing colour value 1 leaves mColors at 0, and 0b1011 leaves 0b1010: bit 0 never shows
         // in mColors.
         Db().GetImportExport().SetAllColors(static_cast<std::int32_t>(id), 1, false);
       },
       true, 0, 0, 0},
      {"two colours",
       [this](std::uint32_t id) {
         Db().GetImportExport().SetAllColors(static_cast<std::int32_t>(id), 0b1011, false);
       },
       true, 0b1010, 0, 0},
      {"feature values",
       [this](std::uint32_t id) {
         // Storing feature values of version 15 sets mFeatureVersion to 15 and turns on the
         // kHasFeatures flag.
         Db().GetSoundAnalysis().SetFeatureValues(static_cast<std::int32_t>(id),
                                                  TFeatureValues{15, {0.5F}});
       },
       true, 0, 15, kHasFeatures},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case opens its own copy of the suite library, so one case's column change never reaches
    // the next.
    OpenCopyOf(sLibrary);
    const std::uint32_t kick = Id("/lib/Drums/kick.wav");
    c.change(kick);
    // The flags are read back rather than predicted, because only the kHasFeatures bit is under
    // test. The read value then goes into the expected record.
    const std::uint32_t flags = Db().GetFileFlags(kick);
    EXPECT_EQ(flags & kHasFeatures, c.extraFlags);
    TRescanFileData expected;
    expected.mName = TString("kick.wav");
    expected.mFileId = static_cast<std::int32_t>(kick);
    expected.mPlaceId = SignedId("/lib");
    expected.mModDate = DiskDate("/lib/Drums/kick.wav");
    expected.mSize = 9;
    expected.mFileTypeNumber = AFileTypes::FileTypeOfPath(Path("/lib/Drums/kick.wav"));
    expected.mScannerVersion = 7;
    expected.mSearchIndexCurrent = c.searchCurrent;
    expected.mFlags = flags;
    expected.mColors = c.colors;
    expected.mFeatureVersion = c.featureVersion;

    EXPECT_EQ(Describe(Db().GetFileDataForRescanning(kick)), Describe(expected));
    // The folder query also returns loop.xmp and the folder-info folder, so kick's row is picked
    // out by name.
    const std::vector<TRescanFileData> rows = Db().GetFilesInFolderForRescan(Id("/lib/Drums"));
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [](const TRescanFileData& d) { return d.mName == "kick.wav"; });
    ASSERT_NE(row, rows.end());
    EXPECT_EQ(Describe(*row), Describe(expected));
  }
}

// The folder-info date is that of 'Properties.cfg' in the item's own
// 'Quorvan Folder Info'; rows and the missing row of the two queries.
TEST_F(RescanTest, FolderInfoDateAndMissingRows) {
  const std::int32_t properties = DiskDate("/lib/Drums/Quorvan Folder Info/Properties.cfg");
  // A zero date here would make the Drums case indistinguishable from the folders that have no
  // date.
  ASSERT_NE(properties, 0);
  const struct {
    const char* item;
    std::int32_t date;
  } cases[] = {
      {"/lib/Drums", properties},
      // Its folder-info folder holds no 'Properties.cfg'.
      {"/lib/Bass", 0},
      {"/lib/Presets", 0},
      {"/lib/Drums/kick.wav", 0},
      {"/lib/Drums/Quorvan Folder Info", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    const TRescanFileData data = Db().GetFileDataForRescanning(Id(c.item));
    EXPECT_EQ(data.mFolderInfoDate, c.date);
  }

  // Only the four direct children of lib appear. Deeper items such as kick.wav are not listed by
  // the folder query.
  std::map<std::string, std::int32_t> below;
  for (const TRescanFileData& data : Db().GetFilesInFolderForRescan(Id("/lib")))
    below[data.mName.ToUtf8String()] = data.mFolderInfoDate;
  EXPECT_EQ(below, (std::map<std::string, std::int32_t>{
                       {"Bass", 0}, {"Drums", properties}, {"Presets", 0}, {"take.xmp", 0}}));

  // A missing id and id 0 both yield a default record. A file id or a missing id given as the
  // folder yields an empty list.
  EXPECT_EQ(Describe(Db().GetFileDataForRescanning(kMissingId)), Describe(TRescanFileData()));
  EXPECT_EQ(Describe(Db().GetFileDataForRescanning(0)), Describe(TRescanFileData()));
  EXPECT_TRUE(Db().GetFilesInFolderForRescan(kMissingId).empty());
  EXPECT_TRUE(Db().GetFilesInFolderForRescan(Id("/lib/Drums/kick.wav")).empty());
}

// A patch file naming a missing row counts wherever it lies; a preset of one
// of the three devices without a patch file only below a library root.
TEST_F(RescanTest, BrokenPatchReferences) {
  // inst.qdv counts as an instrument preset below the root with no patch file, and midi.qdv and
  // ref.wav name missing rows. fx.qdv names kick, other.qdv is another device, and
  // outside/inst.qdv lies below no root.
  EXPECT_EQ(AsSet(Db().GetFilesWithBrokenPatchRef()),
            Ids({"/lib/Presets/inst.qdv", "/lib/Presets/midi.qdv", "/outside/ref.wav"}));
  EXPECT_EQ(Db().GetFilesWithBrokenPatchRef().size(), 3u) << "each id once";

  // The row that fx.qdv names goes.
  const std::uint32_t fx = Id("/lib/Presets/fx.qdv");
  // Deleting the Drums tree removes kick, so fx.qdv's reference now dangles.
  Db().DeleteFileTrees({Id("/lib/Drums")});
  EXPECT_EQ(
      AsSet(Db().GetFilesWithBrokenPatchRef()),
      (std::set<std::int32_t>{static_cast<std::int32_t>(fx), SignedId("/lib/Presets/inst.qdv"),
                              SignedId("/lib/Presets/midi.qdv"), SignedId("/outside/ref.wav")}));

  // Without places nothing lies below a root any more.
  Db().SetLibraryFolders({});
  EXPECT_EQ(
      AsSet(Db().GetFilesWithBrokenPatchRef()),
      (std::set<std::int32_t>{static_cast<std::int32_t>(fx), SignedId("/lib/Presets/midi.qdv"),
                              SignedId("/outside/ref.wav")}));
}

TEST_F(RescanTest, XmpFilesAndOutdatedMarksOfATree) {
  // Only loop.xmp is marked outdated.
  Sql("UPDATE files SET flags = flags | " + std::to_string(kOutdated) +
      " WHERE file_id = " + std::to_string(Id("/lib/Drums/loop.xmp")));
  const struct {
    const char* root;
    std::set<std::int32_t> xmp;
    bool outdated;
  } cases[] = {
      {"/lib", Ids({"/lib/take.xmp", "/lib/Drums/loop.xmp"}), true},
      {"/lib/Drums", Ids({"/lib/Drums/loop.xmp"}), true},
      {"/lib/Drums/loop.xmp", Ids({"/lib/Drums/loop.xmp"}), true},
      {"/lib/Drums/kick.wav", {}, false},
      {"/lib/Bass", {}, false},
      {"/outside", Ids({"/outside/x.xmp"}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    EXPECT_EQ(AsSet(Db().GetDescendantXmpFiles(Id(c.root))), c.xmp);
    EXPECT_EQ(Db().HasOutdatedFiles(Id(c.root)), c.outdated);
  }
  EXPECT_TRUE(Db().GetDescendantXmpFiles(kMissingId).empty());
  EXPECT_FALSE(Db().HasOutdatedFiles(kMissingId));
}

// A reader of the groove type whose version the test sets; it counts how
// often the version is asked for.
class TCountingReader : public TMetadataReader {
public:
  // Version counts every call. Read returns an empty update, so the reader never changes any
  // metadata.
  explicit TCountingReader(std::uint32_t version) : mVersion(version) {}
  std::uint32_t Version() override {
    ++mCalls;
    return mVersion;
  }
  quorvan::vesk_library::MetadataUpdate Read(const fs::path&) override { return {}; }

  std::uint32_t mVersion;
  int mCalls = 0;
};

// Registers a counting reader for the groove type and puts the previous
// reader back.
class ScopedGrooveReader {
public:
  // mType is declared first because mPrevious is looked up with it, and members initialise in
  // declaration order. The previous reader is held so the destructor can register it back. mReader
  // keeps the counting reader alive while it is registered.
  explicit ScopedGrooveReader(std::uint32_t version)
      : mType(static_cast<std::int32_t>(AFileTypes::FileTypeFromTypeId(SFourCharCode("qgr-")))),
        mPrevious(SMetadataReaderForFileType(mType)), mReader(new TCountingReader(version)) {
    SRegisterMetadataReader(mReader.Get(), mType);
  }
  ~ScopedGrooveReader() { SRegisterMetadataReader(mPrevious.Get(), mType); }
  ScopedGrooveReader(const ScopedGrooveReader&) = delete;
  ScopedGrooveReader& operator=(const ScopedGrooveReader&) = delete;

  int Calls() const { return mReader->mCalls; }

private:
  std::int32_t mType;
  TRefPtr<TMetadataReader> mPrevious;
  TRefPtr<TCountingReader> mReader;
};

// An environment that only knows whether its preferences existed; none
// installed while \p state is empty.
class ScopedPreferences {
public:
  // The mEmpty member initialiser runs before this body and empties the current environment. When
  // a state is given, mScope then installs the fake one on top. Destruction runs in reverse:
  // mScope goes first, then mEmpty restores whatever was current before.
  explicit ScopedPreferences(std::optional<std::int32_t> state) {
    if (!state)
      return;
    auto* appEnv = new envtest::TFakeAppEnv();
    appEnv->SetPreferencesState(*state, TProductVersion());
    mScope = std::make_unique<envtest::ScopedCurrentAppEnv>(NAppEnv::TAppEnvRef::Of(appEnv));
  }

private:
  // Without an environment the holder is emptied for the scope.
  envtest::ScopedCurrentAppEnv mEmpty{NAppEnv::TAppEnvRef()};
  std::unique_ptr<envtest::ScopedCurrentAppEnv> mScope;
};

// A fresh database with one groove file of scanner version 1 below the root
// "lib".
class RescanOnStartTest : public filedbtest::FileDatabaseFixture {
protected:
  // beat.qgr is stored with version 1. A groove reader of version 2 therefore makes it outdated,
  // and one of version 1 leaves it current.
  void SetUp() override {
    FileDatabaseFixture::SetUp();
    PrepareLibrary();
  }
  void PrepareLibrary() {
    Open();
    const std::string file = mFolder.GetPath().string() + "/lib/beat.qgr";
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream(file) << "groove";
    Metadata metadata;
    metadata.mVersion = 1;
    ASSERT_GE(Db().AddOrUpdateFileForPath(fs::path(file), metadata), 1u);
    const std::uint32_t lib = Db().FindFileIdForPath(fs::path(mFolder.GetPath().string() + "/lib"));
    Db().SetLibraryFolders({TLibraryFolder{lib, 0, TString("Lib")}});
  }
};

// The versions are asked for once per database at most, and only with new
// preferences (or without an environment) unless the debug option asks.
TEST_F(RescanOnStartTest, AsksTheScannerVersionsOnceWhenItShould) {
  // "no environment" and "new preferences" ask the reader once. Existing preferences without the
  // debug option never ask and answer false. A rescan already flagged answers true without asking.
  constexpr std::int32_t kCreated = NAppEnv::TBaseAppEnv::kPreferencesCreated;
  constexpr std::int32_t kExisted = NAppEnv::TBaseAppEnv::kPreferencesExisted;
  const struct {
    const char* what;
    std::optional<std::int32_t> preferences;
    std::uint32_t readerVersion;
    bool flaggedBefore;
    bool answer;
    int calls;
  } cases[] = {
      {"no environment, outdated", std::nullopt, 2, false, true, 1},
      {"new preferences, outdated", kCreated, 2, false, true, 1},
      {"new preferences, current", kCreated, 1, false, false, 1},
      {"existing preferences, no option", kExisted, 2, false, false, 0},
      {"rescan already flagged", kCreated, 1, true, true, 0},
  };
  // The existing-preferences case relies on the debug option being absent; were it loaded, that
  // case would ask the reader.
  ASSERT_EQ(LOptionsHelper::FindLoadedOption("_CheckForRescanOnStart"), nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new database per case, since the answer is kept per database and would otherwise carry
    // over from the previous case.
    RestoreCopy();
    PrepareLibrary();
    ScopedPreferences preferences(c.preferences);
    if (c.flaggedBefore)
      Db().SetRescanNeeded();
    {
      // The inner scope unregisters the first reader before the second one is installed.
      ScopedGrooveReader reader(c.readerVersion);
      EXPECT_EQ(Db().CheckForRescanOnStart(), c.answer);
      EXPECT_EQ(reader.Calls(), c.calls);
    }
    // The answer stays, whatever the versions say now.
    ScopedGrooveReader changed(c.answer ? 1 : 2);
    EXPECT_EQ(Db().CheckForRescanOnStart(), c.answer);
    EXPECT_EQ(changed.Calls(), 0);
  }
}

// Debug options are loaded once per process: the option case runs in a
// fresh one.
TEST_F(RescanOnStartTest, ExistingPreferencesCheckWithTheDebugOption) {
  // The threadsafe death-test style re-runs the test binary in the child. LoadOptions there
  // therefore reads the options file in a process that has loaded none.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string options = mFolder.GetPath().string() + "/Options.txt";
  std::ofstream(options) << "-_CheckForRescanOnStart\n";
  // std::exit skips the destructors of the block and the fixture's TearDown. The child therefore
  // closes the database and removes the folder itself. It exits 0 only when both checks answer
  // true and the version was asked once.
  EXPECT_EXIT(
      {
        logtest::ScopedVariable variable("VESKDEBUGOPTIONS", options.c_str());
        LOptionsHelper::LoadOptions();
        ScopedPreferences preferences(NAppEnv::TBaseAppEnv::kPreferencesExisted);
        ScopedGrooveReader reader(2);
        const bool first = Db().CheckForRescanOnStart();
        const bool second = Db().CheckForRescanOnStart();
        const int calls = reader.Calls();
        CloseDatabase();
        mFolder.Cleanup();
        std::exit(first && second && calls == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(RescanTest, SearchRowsOfDeletedFilesGoAfterACopy) {
  const std::uint32_t kick = Id("/lib/Drums/kick.wav");
  ASSERT_GE(Db().CopyFileToPath(kick, Path("/lib/Bass/kick copy.wav"), false), 1u);
  // take.xmp's search row id is read before the deletion makes it the orphan.
  const std::string orphan = Column(Id("/lib/take.xmp"), "aggr_id");
  Db().DeleteFileTrees({Id("/lib/take.xmp")});
  const std::string referenced = "SELECT COUNT(*) FROM search_aggregation"
                                 " WHERE ROWID IN (SELECT aggr_id FROM files)";
  // The IS NOT NULL filter is needed because NOT IN against a list holding a NULL matches no row.
  // The next assertion makes sure such NULLs exist.
  const std::string unreferenced = "SELECT COUNT(*) FROM search_aggregation"
                                   " WHERE ROWID NOT IN (SELECT aggr_id FROM files"
                                   " WHERE aggr_id IS NOT NULL)";
  ASSERT_NE(One("SELECT COUNT(*) FROM files WHERE aggr_id IS NULL"), "0");
  ASSERT_EQ(One(unreferenced), "1");
  const std::string kept = One(referenced);

  // The clean-up removes the one unreferenced row and keeps every referenced one, including those
  // of the copy.
  Db().CleanupSearchAggregation();
  EXPECT_EQ(One(unreferenced), "0");
  EXPECT_EQ(One(referenced), kept);
  EXPECT_EQ(One("SELECT COUNT(*) FROM search_aggregation WHERE ROWID = " + orphan), "0");
  EXPECT_EQ(One("SELECT COUNT(*) FROM search_aggregation WHERE sys MATCH 'kick'"), "1");
}

TEST_F(RescanTest, DeleteFileTreesTakesEveryIdAndRefreshSkipsNonPositiveIds) {
  const std::uint32_t drums = Id("/lib/Drums");
  const std::uint32_t kick = Id("/lib/Drums/kick.wav");
  const std::uint32_t bass = Id("/lib/Bass/bass.wav");
  const std::uint32_t take = Id("/lib/take.xmp");
  // Every row starts below the refreshed version, so any row that gets 11 was refreshed.
  Sql("UPDATE files SET md_version = 10");
  // A negated id and 0 are skipped and kMissingId is ignored. Only take.xmp is refreshed.
  Db().RefreshIndexData({-static_cast<std::int32_t>(bass), 0, static_cast<std::int32_t>(take),
                         static_cast<std::int32_t>(kMissingId)});
  EXPECT_EQ(Column(take, "md_version"), "11");
  EXPECT_EQ(Column(bass, "md_version"), "10");
  EXPECT_EQ(Column(kick, "md_version"), "10");

  // 0 and kMissingId are passed among real ids. Both trees still go, and with them kick and the
  // ancestor rows that name Drums.
  Db().DeleteFileTrees({drums, 0, static_cast<std::uint32_t>(kMissingId), bass});
  for (const std::uint32_t id : {drums, kick, bass})
    EXPECT_EQ(Column(id, "name"), "(0 rows)") << id;
  EXPECT_EQ(Column(take, "name"), "take.xmp");
  EXPECT_EQ(One("SELECT COUNT(*) FROM ancestors WHERE ancestor_id = " + std::to_string(drums)),
            "0");
}

TEST_F(RescanTest, MoveRowOfPathClearsTheUnusedMarkAndMovesTheTree) {
  const std::uint32_t drums = Id("/lib/Drums");
  const std::uint32_t kick = Id("/lib/Drums/kick.wav");
  const std::uint32_t bass = Id("/lib/Bass/bass.wav");
  // Every row starts marked unused, so the test can see which rows the move clears.
  Sql("UPDATE files SET flags = flags | " + std::to_string(kUnused));

  // A source path with no row creates nothing and leaves the marks unchanged.
  Db().MoveRowOfPath(Path("/lib/Gone"), Path("/lib/Elsewhere"));
  EXPECT_EQ(Id("/lib/Elsewhere"), 0u);
  EXPECT_NE(Db().GetFileFlags(drums) & kUnused, 0u);

  // The folder is moved on disk first, as the user would have done. The database is then told, and
  // the ScopedDiskMove puts the folder back at the end.
  const ScopedDiskMove moved(Root() + "/lib/Drums", Root() + "/lib/Beats");
  Db().MoveRowOfPath(Path("/lib/Drums"), Path("/lib/Beats"));
  // The rows keep their ids under the new path. The unused mark is cleared only on the moved tree,
  // so bass.wav keeps it.
  EXPECT_EQ(Id("/lib/Beats"), drums);
  EXPECT_EQ(Id("/lib/Beats/kick.wav"), kick);
  EXPECT_EQ(Id("/lib/Drums"), 0u);
  EXPECT_EQ(Db().GetFileFlags(drums) & kUnused, 0u);
  EXPECT_EQ(Db().GetFileFlags(kick) & kUnused, 0u);
  EXPECT_NE(Db().GetFileFlags(bass) & kUnused, 0u);
}

// The answer is the keyword clean-up's; the ancestor clean-up runs after it.
TEST_F(RescanTest, CleanupKeywordsAndAncestorsAnswersTheKeywordCleanup) {
  // The keywords file lives in the fixture folder. It is removed before each case because the
  // second case writes it.
  const std::string userKeywords = mFolder.GetPath().string() + "/UserKeywords.txt";
  const std::string dangling =
      "SELECT COUNT(*) FROM ancestors WHERE file_id = " + std::to_string(kMissingId);
  const struct {
    const char* what;
    const char* fileText; // nullptr: no file
    bool answer;
  } cases[] = {
      {"no user keywords file", nullptr, false},
      {"a user keyword without a row", "Mood|Dark\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OpenCopyOf(sLibrary);
    std::filesystem::remove(userKeywords);
    if (c.fileText)
      std::ofstream(userKeywords) << c.fileText;
    // An ancestor row for a missing file, which both cases expect the clean-up to delete whatever
    // the keyword answer is.
    Sql("INSERT INTO ancestors (file_id, ancestor_id) VALUES (" + std::to_string(kMissingId) +
        ", " + std::to_string(Id("/lib")) + ")");
    EXPECT_EQ(Db().CleanupKeywordsAndAncestors(fs::path(userKeywords)), c.answer);
    EXPECT_EQ(One(dangling), "0");
    // The true answer goes with a new keyword-path row for the keyword named in the file.
    EXPECT_EQ(Db().FindFileIdForKeywordPath(TString("Mood|Dark")) != 0, c.answer);
  }
}

// TFileSystem slot 21 and ILibrary slot 3: nothing without a database.
TEST_F(RescanTest, BrowserSlotsReachTheDatabase) {
  // The fixture's database is closed so that the browser starts without one. Neither call may do
  // anything then: the move is dropped and the check answers false.
  CloseDatabase();
  TRefPtr<LFileSystem> browser(new LFileSystem());
  TInterfaceRefPtr<NFileSystemLibrary::ILibrary> library = browser->GetLibrary();
  library->MoveTreeToPath(Path("/lib/Drums"), Path("/lib/Beats"));
  EXPECT_FALSE(browser->CheckForRescanOnStart());

  // Once the browser opens the same file itself, the library move reaches that database and keeps
  // Drums' id under the new path.
  browser->OpenDatabase(fs::path(File()), TFileDatabase::kOptionWritable, 100, 20);
  ASSERT_TRUE(browser->IsDatabaseUsable());
  TFileDatabase& database = *browser->GetDatabase();
  const std::uint32_t drums = database.FindFileIdForPath(Path("/lib/Drums"));
  const ScopedDiskMove moved(Root() + "/lib/Drums", Root() + "/lib/Beats");
  library->MoveTreeToPath(Path("/lib/Drums"), Path("/lib/Beats"));
  EXPECT_EQ(database.FindFileIdForPath(Path("/lib/Beats")), drums);

  // A rescan flagged on the database is what the browser's check now reports.
  database.SetRescanNeeded();
  EXPECT_TRUE(browser->CheckForRescanOnStart());
}

} // namespace
