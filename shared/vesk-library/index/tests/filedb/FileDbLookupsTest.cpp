/*
 * Checks the file database's lookups against a small library that SetUp inserts through the
 * database's own insert statement. The lookups covered are records, paths and keyword paths to row
 * ids, the identity strategies, the single-row getters, siblings and children, records read back
 * from rows, and the ancestor walk over damaged parent chains or a closed database. Every id the
 * tests compare against is a member filled from the row id SQLite assigned during SetUp. Insert
 * reads that id from the connection right after its own Exec, so rows go in one at a time. A case
 * gets its own fixture, so the UPDATE and DELETE in the ancestor test leave the other cases
 * untouched.
 */
#include "FileDatabaseFixture.h"
#include "FileRecordDescription.h"

#include "Kestos/errors/TException.h"

#include "quorvan/vesk_library/FileDbStatements.h"
#include "quorvan/vesk_library/FileKinds.h"
#include "quorvan/vesk_library/TFileData.h"
#include "quorvan/vesk_library/TFileRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = quorvan::filesystem;
using filerecordtest::Describe;
using filerecordtest::Utf8;

// The default type of a TRow, so every row inserted without a type is a folder; records read back
// from folder rows report this code.
constexpr std::uint32_t kFolderCode = SFourCharCode("fldr");
constexpr std::uint32_t kWaveCode = SFourCharCode("wav-");

// One row for Insert; only parent and name must be given. The defaults make an empty-device folder
// with flags 3 and scanner version 0, which the single-row test expects for snare.wav.
struct TRow {
  std::uint32_t parent;
  const char* name;
  std::uint32_t type = kFolderCode;
  const char* deviceId = "";
  std::uint32_t flags = 3;
  std::int32_t scannerVersion = 0;
};

// A library built through the database's own insert statement:
//   "/" > lib (a place) > Drums > kick.wav, Kick.wav, snare.wav
//   "<keywords>" > Drums > Kick
//   "<packs>" > Core ('apck'), Core ('upck')
//   "<plugins>" > Vendor > Synth (device a), Synth (device b)
class FileDbLookupsTest : public filedbtest::FileDatabaseFixture {
protected:
  // The base SetUp and Open must come first, because Insert finds its statement on Db().
  void SetUp() override {
    FileDatabaseFixture::SetUp();
    Open();
    // A parent of 0 makes a top row; this "/" is the root that FindRoot matches for "/x" and that
    // records of "/..." paths resolve against.
    mRoot = Insert({0, "/"});
    mLib = Insert({mRoot, "lib"});
    // Registers "lib" as a place named "Library"; the siblings report that name and
    // FindPlaceId(mKick) expects mLib because of this row.
    TDbStatementGuard place(Db().FindStatement(KInsertLibraryFolderStmt));
    place->BindInt64(":fileid", mLib).BindInt(":kind", 0).BindText(":name", TString("Library"));
    place->Exec();
    mDrums = Insert({mLib, "Drums"});
    // The only row with flags 7 and scanner version 5, so the getters can be told apart from the
    // defaults.
    mKick = Insert({mDrums, "kick.wav", kWaveCode, "", 7, 5});
    // Differs from kick.wav only in case, so the lookups can show that name matching is
    // case-sensitive.
    mCapitalKick = Insert({mDrums, "Kick.wav", kWaveCode});
    mSnare = Insert({mDrums, "snare.wav", kWaveCode});

    // Keyword records resolve below this top row: " Drums | Kick " yields mDrumsKeyword as folder
    // and mKickKeyword as item.
    mKeywords = Insert({0, "<keywords>"});
    mDrumsKeyword = Insert({mKeywords, "Drums", SFourCharCode("keyw")});
    mKickKeyword = Insert({mDrumsKeyword, "Kick", SFourCharCode("keyw")});

    mPacks = Insert({0, "<packs>"});
    // The two Core packs differ only in type code, so a pack strategy must pick by type.
    mCoreA = Insert({mPacks, "Core", SFourCharCode("apck")});
    mCoreU = Insert({mPacks, "Core", SFourCharCode("upck")});

    // Kept local: no test compares against the plug-ins row itself.
    const std::uint32_t plugins = Insert({0, "<plugins>"});
    mVendor = Insert({plugins, "Vendor"});
    // The two Synth plug-ins differ only in device id, so a plug-in strategy must pick by device.
    mSynthA = Insert({mVendor, "Synth", SFourCharCode("plug"), "device:vst3:instr:a"});
    mSynthB = Insert({mVendor, "Synth", SFourCharCode("plug"), "device:vst:instr:b"});
  }

  // Binds every parameter of the insert statement. The kind is derived from the type, so the two
  // columns stay consistent. The fixed date 1000 and size 10 reappear in the Describe strings of
  // RecordsReadFromRows.
  std::uint32_t Insert(const TRow& row) {
    TDbStatementGuard insert(Db().FindStatement(KInsertFileStmt));
    insert->BindInt64(":parentid", row.parent)
        .BindInt64(":filetype", row.type)
        .BindInt64(":filekind", quorvan::vesk_library::fileKindForFileType(row.type))
        .BindInt(":moddate", 1000)
        .BindInt64(":filesize", 10)
        .BindText(":name", TString::FromUtf8(row.name))
        .BindInt64(":flags", row.flags)
        .BindInt(":scannerversion", row.scannerVersion)
        .BindInt(":devicetype", 0)
        .BindInt(":device_arch", 0)
        .BindText(":deviceid", TString(row.deviceId))
        .BindInt(":subtype", 0);
    insert->Exec();
    // The last insert row id of the connection, narrowed to 32 bits; any insert between Exec and
    // this read would change it.
    return static_cast<std::uint32_t>(Db().GetConnection()->LastInsertRowId());
  }

  // The names of an absolute path as rows below "/"; the id of the last.
  std::uint32_t InsertPath(const std::string& absolute) {
    // Starts at "/" and makes each element of the relative part a folder child of the previous
    // one. "/a/b" becomes "a" below "/", then "b" below "a", and the id of "b" is returned.
    std::uint32_t id = mRoot;
    for (const fs::path& element : fs::path(absolute).relative_path())
      id = Insert({id, element.string().c_str()});
    return id;
  }

  // Runs the single-row query for one id and reads the first row into a record. Failures are
  // EXPECTs, so a missing row gives a failed check and a default record instead of aborting the
  // case.
  TFileRecord RecordOfRow(std::uint32_t fileId, std::uint32_t* readId = nullptr) {
    TDbStatementGuard row(Db().FindStatement(KGetFileQuery));
    row->BindInt64(":fileid", fileId);
    TFileRecord record;
    EXPECT_TRUE(row->Step()) << fileId;
    EXPECT_TRUE(Db().ReadFileRecordFromRow(*row.Get(), record, readId));
    return record;
  }

  // Row ids of the fixture tree; 0 until SetUp assigns them.
  std::uint32_t mRoot = 0, mLib = 0, mDrums = 0, mKick = 0, mCapitalKick = 0, mSnare = 0;
  std::uint32_t mKeywords = 0, mDrumsKeyword = 0, mKickKeyword = 0;
  std::uint32_t mPacks = 0, mCoreA = 0, mCoreU = 0, mVendor = 0, mSynthA = 0, mSynthB = 0;
};

// FindFileIdByRecord answers the containing folder's row, which for a folder or the root is the
// row itself, while FindFileIdOfRecord answers the item's own row. Either is 0 when absent.
// "KICK.wav" finds the Drums folder but no item, and a "C:" record finds nothing because no such
// root row exists.
TEST_F(FileDbLookupsTest, RecordsAddressRowsByRootAndNames) {
  const struct {
    const char* what;
    TFileRecord record;
    std::uint32_t folderRow;
    std::uint32_t item;
  } cases[] = {
      {"file", SFileRecordFromDisk(fs::path("/lib/Drums/kick.wav"), 1), mDrums, mKick},
      {"backslashes", SFileRecordFromDisk(fs::path("\\lib\\Drums\\kick.wav"), 1), mDrums, mKick},
      {"case differs", SFileRecordFromDisk(fs::path("/lib/Drums/KICK.wav"), 1), mDrums, 0},
      {"other case", SFileRecordFromDisk(fs::path("/lib/Drums/Kick.wav"), 1), mDrums, mCapitalKick},
      {"folder", SFileRecordFromPath(fs::path("/lib/Drums")), mDrums, mDrums},
      {"root", SFileRecordFromPath(fs::path("/")), mRoot, mRoot},
      {"file without row", SFileRecordFromDisk(fs::path("/lib/Drums/gone.wav"), 1), mDrums, 0},
      {"missing folder", SFileRecordFromDisk(fs::path("/lib/Gone/kick.wav"), 1), 0, 0},
      {"missing root", SFileRecordFromDisk(fs::path("C:\\lib\\Drums\\kick.wav"), 1), 0, 0},
      {"keyword", SFileRecordFromKeyword(TString(" Drums | Kick ")), mDrumsKeyword, mKickKeyword},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Db().FindFileIdByRecord(c.record), c.folderRow) << c.what;
    EXPECT_EQ(Db().FindFileIdOfRecord(c.record), c.item) << c.what;
  }

  // 777 is a sentinel: a match overwrites it, and a failed FindRoot must leave it untouched.
  std::uint32_t id = 777;
  EXPECT_TRUE(Db().FindRoot(SFileRecordFromPath(fs::path("/x")), id));
  EXPECT_EQ(id, mRoot);
  id = 777;
  EXPECT_FALSE(Db().FindRoot(SFileRecordFromPath(fs::path("C:\\x")), id));
  EXPECT_EQ(id, 777u);
  // Only direct children are searched, so snare.wav below lib (it sits below Drums) gives 0.
  EXPECT_EQ(Db().FindChildFile(mDrums, TString("snare.wav")), mSnare);
  EXPECT_EQ(Db().FindChildFile(mLib, TString("snare.wav")), 0u);
}

// Absolute paths resolve with either separator; a relative path and an empty path both give 0.
TEST_F(FileDbLookupsTest, PathsAndKeywordPathsToIds) {
  EXPECT_EQ(Db().FindFileIdForPath(fs::path("/lib/Drums/snare.wav")), mSnare);
  EXPECT_EQ(Db().FindFileIdForPath(fs::path("\\lib\\Drums\\snare.wav")), mSnare);
  EXPECT_EQ(Db().FindFileIdForPath(fs::path("lib/Drums/snare.wav")), 0u);
  EXPECT_EQ(Db().FindFileIdForPath(fs::path("")), 0u);

  // A folder that exists on disk is looked up as a folder.
  const std::string sounds = mFolder.GetPath().string() + "/Sounds";
  std::filesystem::create_directories(sounds);
  // Mirrors every element of the absolute temp path as folder rows below "/", so the real
  // directory has a row chain.
  const std::uint32_t soundsRow = InsertPath(sounds);
  const std::uint32_t loop = Insert({soundsRow, "loop.wav", kWaveCode});
  EXPECT_EQ(Db().FindFileIdForPath(fs::path(sounds)), soundsRow);
  EXPECT_EQ(Db().FindFileIdForPath(fs::path(sounds + "/")), soundsRow);
  EXPECT_EQ(Db().FindFileIdForPath(fs::path(sounds + "/loop.wav")), loop);

  // Levels are separated by "|". A wrong first level gives 0 even though a "Kick" keyword exists
  // elsewhere.
  EXPECT_EQ(Db().FindFileIdForKeywordPath(TString("Drums|Kick")), mKickKeyword);
  EXPECT_EQ(Db().FindFileIdForKeywordPath(TString("Drums")), mDrumsKeyword);
  EXPECT_EQ(Db().FindFileIdForKeywordPath(TString("Bass|Kick")), 0u);
  EXPECT_EQ(Db().FindFileIdForKeywordPath(TString()), 0u);
}

// Each strategy finds the row a record would replace within its own kind. Packs are matched by
// type code and plug-ins by device id, so 'lfld' and device c find nothing. The copy with the root
// "<gone>" gives 0 under every strategy tried.
TEST_F(FileDbLookupsTest, IdentityStrategiesFindTheRowARecordReplaces) {
  TFileDatabase::TFileNameResourceIdentityStrategy byName(Db());
  TFileDatabase::TKeywordResourceIdentityStrategy keyword(Db());
  TFileDatabase::TPackResourceIdentityStrategy apck(Db(), SFourCharCode("apck"));
  TFileDatabase::TPackResourceIdentityStrategy upck(Db(), SFourCharCode("upck"));
  TFileDatabase::TPackResourceIdentityStrategy otherPack(Db(), SFourCharCode("lfld"));
  TFileDatabase::TPluginResourceIdentityStrategy pluginA(Db(), TString("device:vst3:instr:a"));
  TFileDatabase::TPluginResourceIdentityStrategy pluginB(Db(), TString("device:vst:instr:b"));
  TFileDatabase::TPluginResourceIdentityStrategy otherPlugin(Db(), TString("device:vst:instr:c"));

  TPackData core;
  core.mName = TString("Core");
  const TFileRecord pack = SFileRecordFromPack(core);
  // A plug-in record for Synth below Vendor; with "Other" as the folder the "missing folder" case
  // gives 0.
  const TFileRecord synth = SFileRecordFromPlugin({"Synth", "Vendor", "", ""});
  TFileRecord keywordAsFolder = SFileRecordFromKeyword(TString("Drums|Kick"));
  keywordAsFolder.mIsFolder = true; // ignored: the keyword is a child
  TFileRecord noRoot = pack;
  noRoot.mRootName = TString("<gone>");

  const struct {
    const char* what;
    TFileDatabase::IResourceIdentityStrategy& strategy;
    TFileRecord record;
    std::uint32_t expected;
  } cases[] = {
      {"file by name", byName, SFileRecordFromDisk(fs::path("/lib/Drums/kick.wav"), 1), mKick},
      {"folder by name", byName, SFileRecordFromPath(fs::path("/lib/Drums")), mDrums},
      {"no root by name", byName, noRoot, 0},
      {"keyword", keyword, SFileRecordFromKeyword(TString("Drums|Kick")), mKickKeyword},
      {"keyword as folder", keyword, keywordAsFolder, mKickKeyword},
      {"missing keyword", keyword, SFileRecordFromKeyword(TString("Drums|Snare")), 0},
      {"no root for keyword", keyword, noRoot, 0},
      {"pack of one type", apck, pack, mCoreA},
      {"pack of the other", upck, pack, mCoreU},
      {"pack of no such type", otherPack, pack, 0},
      {"no root for pack", apck, noRoot, 0},
      {"plug-in a", pluginA, synth, mSynthA},
      {"plug-in b", pluginB, synth, mSynthB},
      {"unknown device", otherPlugin, synth, 0},
      {"missing folder", pluginA, SFileRecordFromPlugin({"Synth", "Other", "", ""}), 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.strategy.FindExistingFileId(c.record), c.expected) << c.what;
}

// Each getter has its own answer for a missing row: 0 for parent and flags, false for IsFolder,
// 0xFFFFFFFF for the scanner version, '----' for the type and nullopt for the place.
TEST_F(FileDbLookupsTest, SingleRowLookupsAnswerAbsentValuesForMissingRows) {
  constexpr std::uint32_t kMissing = 9999;
  // Starts true so the false after mKick shows that GetParentId writes the flag; it is true only
  // for the root, and false again for a missing row.
  bool isRoot = true;
  EXPECT_EQ(Db().GetParentId(mKick, isRoot), mDrums);
  EXPECT_FALSE(isRoot);
  EXPECT_EQ(Db().GetParentId(mRoot, isRoot), 0u);
  EXPECT_TRUE(isRoot);
  EXPECT_EQ(Db().GetParentId(kMissing, isRoot), 0u);
  EXPECT_FALSE(isRoot);

  EXPECT_EQ(Db().GetFileFlags(mKick), 7u);
  EXPECT_EQ(Db().GetFileFlags(mSnare), 3u);
  EXPECT_EQ(Db().GetFileFlags(kMissing), 0u);

  EXPECT_TRUE(Db().IsFolder(mDrums));
  EXPECT_FALSE(Db().IsFolder(mKick));
  EXPECT_FALSE(Db().IsFolder(kMissing));

  EXPECT_EQ(Db().GetScannerVersion(mKick), 5u);
  EXPECT_EQ(Db().GetScannerVersion(kMissing), 0xFFFFFFFFu);
  EXPECT_EQ(Db().GetFileType(mKick), kWaveCode);
  EXPECT_EQ(Db().GetFileType(kMissing), SFourCharCode("----"));

  EXPECT_EQ(Db().FindPlaceId(mKick), std::optional<std::uint32_t>(mLib));
  // The root has no place but exists, so it gives an engaged 0, unlike the nullopt of a missing
  // row.
  EXPECT_EQ(Db().FindPlaceId(mRoot), std::optional<std::uint32_t>(0));
  EXPECT_EQ(Db().FindPlaceId(kMissing), std::nullopt);
}

TEST_F(FileDbLookupsTest, SiblingsAndChildren) {
  // The row itself is among its siblings, and each entry carries its place's name, here "Library".
  const std::vector<TFileData> siblings = Db().GetSiblings(mSnare);
  std::vector<std::string> names;
  for (const TFileData& data : siblings) {
    names.push_back(Utf8(data.mName) + "|" + std::to_string(data.mFileId) + "|" +
                    Utf8(data.mPlaceName) + "|" + std::to_string(data.mColors));
  }
  // No order is promised.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{
                       "Kick.wav|" + std::to_string(mCapitalKick) + "|Library|0",
                       "kick.wav|" + std::to_string(mKick) + "|Library|0",
                       "snare.wav|" + std::to_string(mSnare) + "|Library|0",
                   }));
  EXPECT_TRUE(Db().GetSiblings(9999).empty());

  // GetChildIds appends rather than replacing, so the preset 42 stays first. It returns the child
  // count, counts without a vector, and leaves the vector as it was for a row with no children.
  std::vector<std::uint32_t> ids{42};
  EXPECT_EQ(Db().GetChildIds(mDrums, &ids), 3u);
  ASSERT_EQ(ids.size(), 4u);
  EXPECT_EQ(ids[0], 42u);
  std::sort(ids.begin() + 1, ids.end());
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{42, mKick, mCapitalKick, mSnare}));
  EXPECT_EQ(Db().GetChildIds(mDrums), 3u);
  EXPECT_EQ(Db().GetChildIds(mKick), 0u);
  EXPECT_EQ(Db().GetChildIds(mKick, &ids), 0u);
  EXPECT_EQ(ids.size(), 4u);
}

// In Describe, a file's parents form the folder list and its name goes to file=. A folder's own
// name is its last folder with file= empty, and the root has neither.
TEST_F(FileDbLookupsTest, RecordsReadFromRows) {
  std::uint32_t readId = 0;
  EXPECT_EQ(Describe(RecordOfRow(mKick, &readId)),
            "0 root=/ folders=[lib][Drums] file=kick.wav type=" + std::to_string(kWaveCode) +
                " item date=1000 size=10");
  EXPECT_EQ(readId, mKick);
  EXPECT_EQ(Describe(RecordOfRow(mDrums)),
            "0 root=/ folders=[lib][Drums] file= type=" + std::to_string(kFolderCode) +
                " folder date=1000 size=10");
  EXPECT_EQ(Describe(RecordOfRow(mRoot)),
            "0 root=/ folders= file= type=" + std::to_string(kFolderCode) +
                " folder date=1000 size=10");
  // The record leads back to its row.
  EXPECT_EQ(Db().FindFileIdOfRecord(RecordOfRow(mKick)), mKick);
  EXPECT_EQ(Db().FindFileIdOfRecord(RecordOfRow(mDrums)), mDrums);
}

TEST_F(FileDbLookupsTest, AncestorWalkStopsAtMissingRowsAndCircles) {
  TFileRecord record;
  // Returns the root row the walk reached and fills the root name and folders; the start row's own
  // name ends the folder list.
  EXPECT_EQ(Db().PrependAncestorNames(mDrums, record), mRoot);
  EXPECT_EQ(Describe(record), Describe([] {
              TFileRecord expected;
              expected.mRootName = TString("/");
              expected.mFolders = {TString("lib"), TString("Drums")};
              return expected;
            }()));
  TFileRecord none;
  EXPECT_EQ(Db().PrependAncestorNames(0, none), 0u);

  // A damaged file whose parents run in a circle.
  ASSERT_EQ(Exec("UPDATE files SET parent_id = " + std::to_string(mDrums) +
                 " WHERE file_id = " + std::to_string(mLib)),
            SQLITE_OK);
  TFileRecord circle;
  EXPECT_EQ(Db().PrependAncestorNames(mKick, circle), 0u);

  // A row missing on the way up: the names below it are kept.
  ASSERT_EQ(Exec("DELETE FROM files WHERE file_id = " + std::to_string(mLib)), SQLITE_OK);
  TFileRecord broken;
  EXPECT_EQ(Db().PrependAncestorNames(mKick, broken), 0u);
  EXPECT_EQ(Describe(broken), Describe([] {
              TFileRecord expected;
              expected.mFolders = {TString("Drums"), TString("kick.wav")};
              return expected;
            }()));
}

// After Close the lookups throw TException instead of returning absent values.
TEST_F(FileDbLookupsTest, LookupsOnAClosedDatabaseThrow) {
  Db().Close();
  bool isRoot = false;
  EXPECT_THROW(Db().FindChildFile(mRoot, TString("lib")), TException);
  EXPECT_THROW(Db().GetParentId(mKick, isRoot), TException);
  EXPECT_THROW(Db().GetSiblings(mKick), TException);
}

} // namespace
