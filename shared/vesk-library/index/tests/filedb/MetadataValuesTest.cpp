/*
 * Tests the file database's metadata reads and writes against one library built once per suite:
 * typed values, updates that change nothing, failed writes, rescans, cloud and user data, use
 * counts, and reads of rows by id, path and reference. SetUpTestSuite writes files to disk, adds
 * their rows through the database's own writers and keeps the row ids in static fields that every
 * test reads. The tests compare a Metadata read back with one built through MakeMetadata and
 * addValue. Where the API hides the effect, they check raw rows with SQL; for example,
 * total_changes() shows that nothing was written.
 */
#include "FileDatabaseFixture.h"

#include "Kestos/files/AFileTypes.h"

#include "quorvan/vesk_library/Metadata.h"
#include "quorvan/vesk_library/TFileData.h"
#include "quorvan/vesk_library/TFileRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = quorvan::filesystem;
using quorvan::vesk_library::Metadata;
using quorvan::vesk_library::MetadataUpdate;

// Four-character metadata keys packed by SFourCharCode. 'PaDS' holds a 64-bit integer, so storing
// kAboveInt32 under it checks that wide values survive a round trip.
constexpr std::uint32_t kPackDownloadSize = SFourCharCode("PaDS");
constexpr std::uint32_t kKeyword = SFourCharCode("Keyw");
constexpr std::uint32_t kUserKeyword = SFourCharCode("UKey");
constexpr std::uint32_t kGenre = SFourCharCode("genr");
constexpr std::uint32_t kDeviceId = SFourCharCode("DvId");
constexpr std::uint32_t kDevicePath = SFourCharCode("DvVP");
constexpr std::uint32_t kFactorySample = SFourCharCode("QvFS");
constexpr std::uint32_t kSongId = SFourCharCode("CcSI");
constexpr std::uint32_t kHashId = SFourCharCode("CcHI");
// The default version for MakeMetadata. Expected sets are built with it, so equality with a read
// from GetMetadataValues also checks the version that read carries.
constexpr std::uint32_t kNoVersion = 0xFFFFFFFF;
// 3,000,000,000 is above INT32_MAX (2,147,483,647), so a store that narrowed to 32 bits would read
// back a different number.
constexpr std::int64_t kAboveInt32 = 3000000000;

// Tests pass a scanner version when writing and keep the default when building a value to compare
// with a read.
Metadata MakeMetadata(std::uint32_t version = kNoVersion) {
  Metadata metadata;
  metadata.mVersion = version;
  return metadata;
}

// The database's own read of a file as a plain record, for comparison.
Metadata Values(std::optional<Metadata> metadata) {
  // Records a failure on an empty read but still returns an empty Metadata. The enclosing
  // EXPECT_EQ then fails with a diff, where value() would have thrown.
  EXPECT_TRUE(metadata.has_value());
  return metadata.value_or(Metadata());
}

// A library on disk and in a database, built once per suite through the
// database's writers:
//   <tree>/lib/Drums/kick.wav   'PaDS' above 2^31, 'Keyw', 'UKey', 'DvId'
//   <tree>/lib/Drums/snare.wav  no metadata
//   <tree>/lib/Sets/song.wav    'QvFS' naming kick, snare and a missing id
//   <plugins>/Synths/Pad        a plug-in with 'DvVP'; Bare without
// and, on disk only, lib/new.wav, lib/ref.wav and cloud/song.wav.
class MetadataValuesTest : public filedbtest::LibraryFixture<MetadataValuesTest> {
protected:
  // The files are created on disk before their records are made. Rows are added in order so that
  // sKick and sSnare exist before song's 'QvFS' values name them.
  static void SetUpTestSuite() {
    TRefPtr<TFileDatabase> database = PrepareLibrary("metadata-values", "/db/files.db");
    const std::string root = Root();
    std::filesystem::create_directories(root + "/lib/Drums");
    std::filesystem::create_directories(root + "/lib/Sets");
    std::filesystem::create_directories(root + "/cloud");
    // Every file gets the same short content. new.wav, ref.wav and cloud/song.wav get no row here,
    // so tests can look up files that are on disk but not in the database.
    for (const char* file : {"/lib/Drums/kick.wav", "/lib/Drums/snare.wav", "/lib/Sets/song.wav",
                             "/lib/new.wav", "/lib/ref.wav", "/cloud/song.wav"})
      std::ofstream(root + file) << "RIFF data";
    // Version 3 becomes kick's scanner version, which StoredFileInfoCarriesScannerVersionAndType
    // reads back.
    Metadata kick = MakeMetadata(3);
    kick.addValue<std::int64_t>(kPackDownloadSize, kAboveInt32);
    kick.addValue<std::string>(kKeyword, "Drums|Kick");
    kick.addValue<std::string>(kUserKeyword, "Mine");
    kick.addValue<std::string>(kDeviceId, "device:x");
    sKick = database->AddOrUpdateFileByName(DiskRecord("/lib/Drums/kick.wav"), kick);
    // std::nullopt adds snare with no metadata. Tests expect an empty read for it and scanner
    // version 0.
    sSnare = database->AddOrUpdateFileByName(DiskRecord("/lib/Drums/snare.wav"), std::nullopt);
    Metadata song = MakeMetadata(1);
    // 99999 names no row, so reads of song's references must skip it; GetMetadataSampleData yields
    // only kick and snare.
    for (std::int64_t id : {std::int64_t(sKick), std::int64_t(sSnare), std::int64_t(99999)})
      song.addValue<std::int64_t>(kFactorySample, id);
    sSong = database->AddOrUpdateFileByName(DiskRecord("/lib/Sets/song.wav"), song);
    // The folder id is looked up after its files were added by name; GetSamplesWithAncestor is
    // checked against it.
    sDrums = database->FindFileIdForPath(Path("/lib/Drums"));

    // Plug-ins have no disk file. Each is added through a resource identity strategy built from
    // its device id: Pad with a 'DvVP' value and Bare without metadata, so GetFileData is tested
    // both with and without a device path.
    TPluginInfo pad{TString("Pad"), TString("Synths"), TString("device:vst3:pad"), TString()};
    Metadata padMetadata = MakeMetadata();
    padMetadata.addValue<std::string>(kDevicePath, "Synths::Pad");
    TFileDatabase::TPluginResourceIdentityStrategy padStrategy(*database, pad.mDeviceId);
    sPad = database->AddOrUpdateFile(SFileRecordFromPlugin(pad), padMetadata, padStrategy);
    TPluginInfo bare{TString("Bare"), TString("Synths"), TString("device:vst3:bare"), TString()};
    TFileDatabase::TPluginResourceIdentityStrategy bareStrategy(*database, bare.mDeviceId);
    sBare = database->AddOrUpdateFile(SFileRecordFromPlugin(bare), std::nullopt, bareStrategy);
    database->Close();
  }
  // Makes a disk record from a path relative to the tree, with the type taken from the path.
  static TFileRecord DiskRecord(const std::string& relative) {
    const fs::path path = Path(relative);
    return SFileRecordFromDisk(path, AFileTypes::FileTypeOfPath(path));
  }
  // total_changes() counts the rows changed on a connection. If the count is the same before and
  // after a call, that call wrote no row.
  std::string Total() { return OwnRows("SELECT total_changes()").at(0); }
  // One file's metadata rows as key|value_id strings, sorted so that two reads compare equal as
  // vectors.
  std::vector<std::string> MetadataRows(std::uint32_t id) {
    return Rows("SELECT key, value_id FROM metadata WHERE file_id = " + std::to_string(id) +
                " ORDER BY key, value_id");
  }

  // Row ids are set once in SetUpTestSuite and stay 0 until then.
  inline static std::uint32_t sKick = 0, sSnare = 0, sSong = 0, sDrums = 0, sPad = 0, sBare = 0;
};

// Each value comes back with the type registered for its key: 'PaDS' as an int64, the rest as
// strings.
TEST_F(MetadataValuesTest, ReadsStoredValuesWithTheirRegistryTypes) {
  Metadata expected = MakeMetadata();
  expected.addValue<std::int64_t>(kPackDownloadSize, kAboveInt32);
  expected.addValue<std::string>(kKeyword, "Drums|Kick");
  expected.addValue<std::string>(kUserKeyword, "Mine");
  expected.addValue<std::string>(kDeviceId, "device:x");
  EXPECT_EQ(Values(Db().GetMetadataValues(sKick, false)), expected);

  // 'UKey' is the only key of the file that survives a rescan.
  Metadata nonTransient = MakeMetadata();
  nonTransient.addValue<std::string>(kUserKeyword, "Mine");
  EXPECT_EQ(Values(Db().GetMetadataValues(sKick, true)), nonTransient);

  // Both a file with no metadata rows and id 0, which names no row, read as nullopt rather than as
  // an empty set.
  EXPECT_FALSE(Db().GetMetadataValues(sSnare, false));
  EXPECT_FALSE(Db().GetMetadataValues(0, false));
}

// Raw rows under a key outside the registry are added to both snare and kick. Snare still reads as
// having nothing, and kick's read leaves that key out.
TEST_F(MetadataValuesTest, KeysUnknownToTheRegistryAddNothing) {
  // Rows of keys a later version wrote; no writer here makes them.
  ASSERT_EQ(Exec("INSERT INTO metadata (file_id, key, value_id) VALUES (" + std::to_string(sSnare) +
                 ", 1633837924, 5), (" + std::to_string(sKick) + ", 1633837924, 5)"),
            SQLITE_OK);
  EXPECT_FALSE(Db().GetMetadataValues(sSnare, false));
  EXPECT_EQ(Values(Db().GetMetadataValues(sKick, false)).mValues.count(1633837924), 0u);

  // And an update over them neither aborts nor loses the known values.
  MetadataUpdate update;
  update.add<std::string>(kGenre, "Techno");
  Db().SetMetadataValues(sKick, update);
  EXPECT_EQ(Values(Db().GetMetadataValues(sKick, false)).values<std::string>(kGenre),
            std::set<std::string>{"Techno"});
}

// SetMetadataValues returns the change it applied, so adding one keyword returns just that
// addition. The earlier 'Keyw' value stays, and the set grows to two.
TEST_F(MetadataValuesTest, SetMetadataValuesKeepsWideIntegersAndSyncsKeywords) {
  MetadataUpdate update;
  update.add<std::string>(kKeyword, "Drums|Snare");
  const MetadataUpdate change = Db().SetMetadataValues(sKick, update);

  MetadataUpdate expected;
  expected.add<std::string>(kKeyword, "Drums|Snare");
  EXPECT_EQ(change, expected);
  const Metadata stored = Values(Db().GetMetadataValues(sKick, false));
  EXPECT_EQ(stored.values<std::int64_t>(kPackDownloadSize), std::set<std::int64_t>{kAboveInt32});
  // The raw SQL shows that value_id holds the integer itself, 3000000000, rather than an id of a
  // text row.
  EXPECT_EQ(Rows("SELECT value_id FROM metadata WHERE file_id = " + std::to_string(sKick) +
                 " AND key = " + std::to_string(kPackDownloadSize)),
            std::vector<std::string>{"3000000000"});
  EXPECT_EQ(stored.values<std::string>(kKeyword),
            (std::set<std::string>{"Drums|Kick", "Drums|Snare"}));
  // keywords links the file to keyword rows in files, named by the last part of each value: Kick
  // and Snare from 'Keyw', Mine from 'UKey'.
  EXPECT_EQ(Rows("SELECT k.name FROM keywords AS w INNER JOIN files AS k ON k.file_id = w.keyw_id"
                 " WHERE w.file_id = " +
                 std::to_string(sKick) + " ORDER BY k.name"),
            (std::vector<std::string>{"Kick", "Mine", "Snare"}));
  // A new search row names the file.
  EXPECT_EQ(OwnRows("SELECT s.sys LIKE 'kick.wav%', f.md_version FROM files AS f"
                    " INNER JOIN search_aggregation AS s ON s.rowid = f.aggr_id"
                    " WHERE f.file_id = " +
                    std::to_string(sKick)),
            std::vector<std::string>{"1|11"});
}

// Each case must return an empty update and leave total_changes() as it was: a value already
// stored, deleting a key the file lacks, deleting everything from a file with no values, and an
// empty update.
TEST_F(MetadataValuesTest, AnUpdateThatChangesNothingWritesNothing) {
  struct Case {
    const char* name;
    std::uint32_t fileId;
    MetadataUpdate update;
  };
  MetadataUpdate present;
  present.add<std::string>(kKeyword, "Drums|Kick");
  MetadataUpdate absent;
  absent.deleteAllFor(kGenre);
  MetadataUpdate nothing;
  nothing.deleteAll();
  const Case cases[] = {{"value already there", sKick, present},
                        {"key not there", sKick, absent},
                        {"delete all on an empty file", sSnare, nothing},
                        {"empty update", sKick, MetadataUpdate()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = Total();
    EXPECT_EQ(Db().SetMetadataValues(c.fileId, c.update), MetadataUpdate());
    EXPECT_EQ(Total(), before);
  }
}

// A temporary trigger makes each writer fail on its last step. Snare's metadata rows and its files
// row must then match what they were, so the steps before the failure are undone too.
TEST_F(MetadataValuesTest, AFailedMetadataWriteLeavesTheRowAsItWas) {
  Metadata scanned = MakeMetadata(4);
  scanned.addValue<std::string>(kDeviceId, "device:y");
  scanned.addValue<std::string>(kGenre, "Dub");
  // Diffing against an empty set of the same version turns the scan into an update that adds both
  // values.
  MetadataUpdate update = diffMetadata(scanned, MakeMetadata(4));
  // Path, mod date, size and file type, the same values that UpdateFileAppliesARescanToTheRow sets
  // by name.
  TFilePathInfo pathInfo{Path("/lib/Drums/snare.wav"), 1234, 77, 1};
  struct Case {
    const char* name;
    std::function<void()> write;
  };
  const Case cases[] = {
      {"SetMetadataValues", [&] { Db().SetMetadataValues(sSnare, update); }},
      {"UpdateFile", [&] { Db().UpdateFile(sSnare, pathInfo, scanned); }},
  };
  const std::string row = "SELECT mod_date, scanner_version, aggr_id FROM files WHERE file_id = " +
                          std::to_string(sSnare);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The library is restored before each case, so the second case does not start from the rows
    // that the first case's successful retry wrote.
    RestoreLibrary();
    const std::vector<std::string> metadataBefore = MetadataRows(sSnare);
    const std::vector<std::string> rowBefore = Rows(row);
    // The last step, the device references, fails.
    ASSERT_EQ(OwnExec("CREATE TEMP TRIGGER fail_devices BEFORE INSERT ON file_devices"
                      " BEGIN SELECT RAISE(ABORT, 'injected'); END"),
              SQLITE_OK);
    EXPECT_ANY_THROW(c.write());
    // The trigger is dropped before the retry below, which must insert into file_devices.
    ASSERT_EQ(OwnExec("DROP TRIGGER fail_devices"), SQLITE_OK);
    EXPECT_EQ(MetadataRows(sSnare), metadataBefore);
    EXPECT_EQ(Rows(row), rowBefore);

    // The connection is usable again and the same write then goes through.
    c.write();
    EXPECT_EQ(Values(Db().GetMetadataValues(sSnare, false)).values<std::string>(kGenre),
              std::set<std::string>{"Dub"});
    // The retry leaves exactly one file_devices row for snare.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM file_devices WHERE file_id = " + std::to_string(sSnare)),
              std::vector<std::string>{"1"});
  }
}

TEST_F(MetadataValuesTest, StoredFileInfoCarriesScannerVersionAndType) {
  const TFileDatabase::TStoredFileInfo kick =
      Db().GetFileWithScannerVersion(Path("/lib/Drums/kick.wav"));
  EXPECT_EQ(kick.mFileId, sKick);
  EXPECT_EQ(kick.mPathInfo.mPath, Path("/lib/Drums/kick.wav"));
  EXPECT_EQ(kick.mPathInfo.mFileType, 1u);
  ASSERT_TRUE(kick.mMetadata);
  EXPECT_EQ(kick.mMetadata->mVersion, 3u);
  EXPECT_EQ(kick.mMetadata->mFileType, SFourCharCode("wav-"));
  EXPECT_EQ(kick.mMetadata->values<std::int64_t>(kPackDownloadSize),
            std::set<std::int64_t>{kAboveInt32});

  // No metadata and scanner version 0: an empty set of that version.
  const TFileDatabase::TStoredFileInfo snare =
      Db().GetFileWithScannerVersion(Path("/lib/Drums/snare.wav"));
  ASSERT_TRUE(snare.mMetadata);
  EXPECT_TRUE(snare.mMetadata->mValues.empty());
  EXPECT_EQ(snare.mMetadata->mVersion, 0u);

  // A negative scanner version and no metadata: none.
  ASSERT_EQ(Exec("UPDATE files SET scanner_version = -1 WHERE file_id = " + std::to_string(sSnare)),
            SQLITE_OK);
  EXPECT_FALSE(Db().GetFileWithScannerVersion(Path("/lib/Drums/snare.wav")).mMetadata);

  // A path with no file on disk and a file on disk without a row both give an empty info: id 0, an
  // empty path and no metadata.
  for (const char* missing : {"/lib/Drums/none.wav", "/lib/new.wav"}) {
    SCOPED_TRACE(missing);
    const TFileDatabase::TStoredFileInfo none = Db().GetFileWithScannerVersion(Path(missing));
    EXPECT_EQ(none.mFileId, 0u);
    EXPECT_TRUE(none.mPathInfo.mPath.empty());
    EXPECT_FALSE(none.mMetadata);
  }
}

// A rescan with scanner version 9 updates the row's date, size and version, stores the new values,
// and rebuilds the search row so that it starts with the name and then the type's text.
TEST_F(MetadataValuesTest, UpdateFileAppliesARescanToTheRow) {
  TFilePathInfo scanned;
  scanned.mPath = Path("/lib/Drums/snare.wav");
  scanned.mModDate = 1234;
  scanned.mSize = 77;
  scanned.mFileType = 1;
  Metadata metadata = MakeMetadata(9);
  metadata.mFileType = SFourCharCode("wav-");
  metadata.addValue<std::string>(kGenre, "Dub");
  metadata.addValue<std::int64_t>(SFourCharCode("FoHC"), 1);
  Db().UpdateFile(sSnare, scanned, metadata);

  // 'FoHC' masks bit 0 of the flags (3 before).
  EXPECT_EQ(Rows("SELECT mod_date, file_size, scanner_version, flags FROM files"
                 " WHERE file_id = " +
                 std::to_string(sSnare)),
            std::vector<std::string>{"1234|77|9|2"});
  EXPECT_EQ(Values(Db().GetMetadataValues(sSnare, false)).values<std::string>(kGenre),
            std::set<std::string>{"Dub"});
  EXPECT_EQ(OwnRows("SELECT s.sys LIKE 'snare.wav Wave%' FROM files AS f"
                    " INNER JOIN search_aggregation AS s ON s.rowid = f.aggr_id"
                    " WHERE f.file_id = " +
                    std::to_string(sSnare)),
            std::vector<std::string>{"1"});

  // Without metadata the scanner version and the stored values stay.
  scanned.mModDate = 1300;
  Db().UpdateFile(sSnare, scanned, std::nullopt);
  EXPECT_EQ(
      Rows("SELECT mod_date, scanner_version FROM files WHERE file_id = " + std::to_string(sSnare)),
      std::vector<std::string>{"1300|9"});
  EXPECT_TRUE(Db().GetMetadataValues(sSnare, false));
}

// For a path with no row, this call creates the row and its parent folder. It stores the song id,
// the hash id and one 'QvFS' reference for each given path, with a row made for the referenced
// file. It also sets the edit source and edit date, and sets flag 256 when the sync argument is
// true.
TEST_F(MetadataValuesTest, CloudDataCreatesTheRowAndReplacesItsMetadata) {
  const fs::path song = Path("/cloud/song.wav");
  Db().UpdateCloudManagerData(song, TString("cloud"), 4321, TString("song-1"), TString("hash-1"),
                              true, {{Path("/lib/ref.wav"), kFactorySample}});
  const std::uint32_t id = Db().FindFileIdForPath(song);
  const std::uint32_t reference = Db().FindFileIdForPath(Path("/lib/ref.wav"));
  ASSERT_GE(id, 1u);
  ASSERT_GE(reference, 1u);
  EXPECT_GE(Db().FindFileIdForPath(Path("/cloud")), 1u);
  Metadata expected = MakeMetadata();
  expected.addValue<std::string>(kSongId, "song-1");
  expected.addValue<std::string>(kHashId, "hash-1");
  expected.addValue<std::int64_t>(kFactorySample, reference);
  EXPECT_EQ(Values(Db().GetMetadataValues(id, false)), expected);
  EXPECT_EQ(Rows("SELECT edit_source, edit_date, flags & 256 FROM files WHERE file_id = " +
                 std::to_string(id)),
            std::vector<std::string>{"cloud|4321|256"});

  // On an existing row every earlier value goes, keywords included, and the
  // sync flag follows the argument.
  Db().UpdateCloudManagerData(Path("/lib/Drums/kick.wav"), TString("cloud"), 5, TString("s"),
                              TString("h"), false, {});
  Metadata kick = MakeMetadata();
  kick.addValue<std::string>(kSongId, "s");
  kick.addValue<std::string>(kHashId, "h");
  EXPECT_EQ(Values(Db().GetMetadataValues(sKick, false)), kick);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM keywords WHERE file_id = " + std::to_string(sKick)),
            std::vector<std::string>{"0"});
  // Flag 256 is set by hand so that the next call, with the argument false, shows the flag is
  // cleared and not just left unset.
  ASSERT_EQ(Exec("UPDATE files SET flags = flags | 256 WHERE file_id = " + std::to_string(sKick)),
            SQLITE_OK);
  Db().UpdateCloudManagerData(Path("/lib/Drums/kick.wav"), TString("cloud"), 6, TString("s"),
                              TString("h"), false, {});
  EXPECT_EQ(Rows("SELECT flags & 256 FROM files WHERE file_id = " + std::to_string(sKick)),
            std::vector<std::string>{"0"});
}

TEST_F(MetadataValuesTest, UserDataRecreatesTheNonTransientValues) {
  // No writer of colours exists yet; 5 is colour 2 with the written mark.
  ASSERT_EQ(
      Exec("UPDATE files SET colors = 5, use_count = 7 WHERE file_id = " + std::to_string(sKick)),
      SQLITE_OK);
  const TUserData data = Db().GetUserData(Path("/lib/Drums/kick.wav"));
  EXPECT_EQ(data.mPath, Path("/lib/Drums/kick.wav"));
  EXPECT_EQ(data.mUseCount, 7u);
  // The stored mark bit does not reach mColors: the stored 5 reads back as 4.
  EXPECT_EQ(data.mColors, 4u);
  // GetUserData gives an update, not a full set: version and file type stay zero, and applying it
  // to an empty set yields only the non-transient 'UKey' value.
  EXPECT_FALSE(data.mMetadata.mVersion);
  EXPECT_FALSE(data.mMetadata.mFileType);
  Metadata nonTransient = MakeMetadata();
  nonTransient.addValue<std::string>(kUserKeyword, "Mine");
  EXPECT_EQ(applyMetadataUpdate(MakeMetadata(), data.mMetadata), nonTransient);

  // A path with no row and a relative path both give an empty TUserData.
  for (const char* missing : {"/lib/new.wav", "relative.wav"}) {
    SCOPED_TRACE(missing);
    const TUserData none = Db().GetUserData(fs::path(std::string(missing)));
    EXPECT_TRUE(none.mPath.empty());
    EXPECT_EQ(none.mUseCount, 0u);
    EXPECT_EQ(none.mMetadata, MetadataUpdate());
  }
}

// IncreaseUseCount adds one while the count is below the ceiling 0x3FFFFFFF and returns the new
// count. At or above the ceiling it returns the count unchanged, so 0x3FFFFFFE gives 0x3FFFFFFF
// and 2000000000 stays 2000000000. For a row that does not exist it answers the ceiling.
TEST_F(MetadataValuesTest, UseCountsStopAtTheCeiling) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> stored; // none: the row is missing
    std::uint32_t answer;
  };
  const Case cases[] = {{"first use", 0u, 1u},
                        {"below the ceiling", 0x3FFFFFFEu, 0x3FFFFFFFu},
                        {"at the ceiling", 0x3FFFFFFFu, 0x3FFFFFFFu},
                        {"above the ceiling", 2000000000u, 2000000000u},
                        {"missing row", std::nullopt, 0x3FFFFFFFu}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 424242 names no row; it is used only in the missing-row case.
    std::uint32_t id = 424242;
    if (c.stored) {
      id = sSnare;
      Db().SetUseCount(id, *c.stored);
    }
    EXPECT_EQ(Db().IncreaseUseCount(id), c.answer);
    if (c.stored) {
      EXPECT_EQ(Rows("SELECT use_count FROM files WHERE file_id = " + std::to_string(id)),
                std::vector<std::string>{std::to_string(c.answer)});
    }
  }
  // The "above the ceiling" case left snare at 2000000000, the largest count. With no rows at all,
  // GetMaxUseCount gives 0.
  EXPECT_EQ(Db().GetMaxUseCount(), 2000000000u);
  ASSERT_EQ(Exec("DELETE FROM files"), SQLITE_OK);
  EXPECT_EQ(Db().GetMaxUseCount(), 0u);
}

// The first increment creates the key with value 0 and the second raises it to 1, so the stored
// value is one less than the number of calls.
TEST_F(MetadataValuesTest, FeatureUpdateCounterStartsAtZero) {
  const std::string read = "SELECT value FROM fe_values_record WHERE key = 'update_count'";
  ASSERT_EQ(Rows(read), std::vector<std::string>{});
  Db().IncrementFeValuesUpdateCount();
  EXPECT_EQ(Rows(read), std::vector<std::string>{"0"});
  Db().IncrementFeValuesUpdateCount();
  EXPECT_EQ(Rows(read), std::vector<std::string>{"1"});
}

TEST_F(MetadataValuesTest, FileDataReadsTheDevicePathOfPluginsOnly) {
  // A wave file with a 'DvVP' value still has no device path.
  MetadataUpdate update;
  update.add<std::string>(kDevicePath, "Somewhere");
  Db().SetMetadataValues(sSnare, update);
  struct Case {
    std::uint32_t id;
    const char* name;
    const char* devicePath;
  };
  // A plug-in yields its name and its 'DvVP' value. A plug-in without that value and a wave file
  // yield an empty device path, and id 0 yields an empty name with id 0.
  for (const Case& c : {Case{sPad, "Pad", "Synths::Pad"}, Case{sBare, "Bare", ""},
                        Case{sSnare, "snare.wav", ""}, Case{0, "", ""}}) {
    SCOPED_TRACE(c.name);
    const TFileData data = Db().GetFileData(c.id);
    EXPECT_EQ(data.mName.ToUtf8String(), c.name);
    EXPECT_EQ(data.mFileId, static_cast<std::int32_t>(c.id));
    EXPECT_EQ(data.mDevicePath.ToUtf8String(), c.devicePath);
  }
}

TEST_F(MetadataValuesTest, ReadsRowsByIdPathAndReference) {
  // Reads by id and by path agree for a file and a folder. Missing names, a missing folder, a
  // relative path, id 0 and a negative id all give an empty path.
  EXPECT_EQ(Db().GetFile(static_cast<std::int32_t>(sKick), true).mPath,
            Path("/lib/Drums/kick.wav"));
  EXPECT_EQ(Db().GetFileInfoForPath(Path("/lib/Drums/kick.wav")).mPath,
            Path("/lib/Drums/kick.wav"));
  EXPECT_EQ(Db().GetFileInfoForPath(Path("/lib/Drums")).mPath, Path("/lib/Drums"));
  for (const fs::path& missing : {Path("/lib/Drums/none.wav"), Path("/lib/Nowhere/kick.wav"),
                                  fs::path(std::string("relative.wav"))}) {
    SCOPED_TRACE(missing.string());
    EXPECT_TRUE(Db().GetFileInfoForPath(missing).mPath.empty());
  }
  EXPECT_TRUE(Db().GetFile(0, true).mPath.empty());
  EXPECT_TRUE(Db().GetFile(-3, false).mPath.empty());
  // The disk check drops a row whose file is gone.
  std::filesystem::path gone = Path("/lib/Drums/kick.wav").string();
  std::filesystem::rename(gone, gone.string() + ".away");
  // With the second argument true, GetFile checks the disk, so kick reads as empty while its file
  // is renamed away; without the check the row still comes back.
  EXPECT_TRUE(Db().GetFile(static_cast<std::int32_t>(sKick), true).mPath.empty());
  EXPECT_EQ(Db().GetFile(static_cast<std::int32_t>(sKick), false).mPath,
            Path("/lib/Drums/kick.wav"));
  // Renames the file back so the tree is whole again for later tests.
  std::filesystem::rename(gone.string() + ".away", gone);

  // References to missing rows give nothing.
  std::vector<std::string> samples;
  // Song's 'QvFS' values include 99999, which has no row, so only kick and snare come back. The
  // names are sorted so that their order does not matter.
  for (const TFileData& data : Db().GetMetadataSampleData(sSong, kFactorySample))
    samples.push_back(data.mName.ToUtf8String());
  std::sort(samples.begin(), samples.end());
  EXPECT_EQ(samples, (std::vector<std::string>{"kick.wav", "snare.wav"}));
  EXPECT_TRUE(Db().GetMetadataSampleData(sSong, kGenre).empty());

  std::vector<std::string> below;
  for (const TFileData& data : Db().GetSamplesWithAncestor(sDrums))
    below.push_back(data.mName.ToUtf8String());
  std::sort(below.begin(), below.end());
  EXPECT_EQ(below, (std::vector<std::string>{"kick.wav", "snare.wav"}));
  // Kick is a file, not a folder, so no row has it as an ancestor and the result is empty.
  EXPECT_TRUE(Db().GetSamplesWithAncestor(sKick).empty());
}

} // namespace
