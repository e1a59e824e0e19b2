// Writing file rows: inserts and updates with their folders, flags, scanner
// versions and metadata; moves, copies and deletions with ancestors, places
// and references; the refused moves and copies that would lose their source.

#include "FileDatabaseFixture.h"

#include "Kestos/errors/TException.h"
#include "Kestos/files/AFileTypes.h"
#include "quorvan/testing/LogTestSupport.h"
#include "quorvan/vesk_library/TFileRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

using quorvan::vesk_library::Metadata;

namespace {

using filedbtest::FileDatabaseFixture;

constexpr std::uint32_t kWave = SFourCharCode("wav-");
constexpr std::uint32_t kFolder = SFourCharCode("fldr");

// A file record below the disk root "/" with the given folders. The defaults, date 1000 and size
// 10, let tests spot the date and size of an update.
TFileRecord FileRecord(std::initializer_list<const char*> folders, const char* name,
                       std::int32_t date = 1000, std::uint64_t size = 10) {
  TFileRecord record;
  record.mRootName = TString("/");
  for (const char* folder : folders)
    record.mFolders.emplace_back(folder);
  record.mFileName = TString(name);
  record.mFileType = kWave;
  record.mModDate = date;
  record.mSize = size;
  return record;
}

// A folder record has no file name, so its last folder is the row itself; FolderRecord({}) names
// the root.
TFileRecord FolderRecord(std::initializer_list<const char*> folders, std::int32_t date = 500) {
  TFileRecord record;
  record.mRootName = TString("/");
  for (const char* folder : folders)
    record.mFolders.emplace_back(folder);
  record.mFileType = kFolder;
  record.mIsFolder = true;
  record.mModDate = date;
  return record;
}

Metadata MetadataWithVersion(std::uint32_t version) {
  Metadata metadata;
  metadata.mVersion = version;
  return metadata;
}

std::string Id(std::uint32_t id) {
  return std::to_string(id);
}

// The ids in ascending order, as AncestorsOf lists them.
std::vector<std::string> SortedIds(std::vector<std::uint32_t> ids) {
  std::sort(ids.begin(), ids.end());
  std::vector<std::string> texts;
  for (std::uint32_t id : ids)
    texts.push_back(Id(id));
  return texts;
}

class WriteRowsTest : public FileDatabaseFixture {
protected:
  // Each test opens a fresh database through the fixture, so ids and counts start from an empty
  // library.
  void SetUp() override {
    FileDatabaseFixture::SetUp();
    Open();
  }

  // An empty optional passes no metadata at all, which differs from passing metadata with version
  // 0.
  std::uint32_t Add(const TFileRecord& record, const std::optional<Metadata>& metadata = {}) {
    return Db().AddOrUpdateFileByName(record, metadata);
  }
  std::uint32_t IdOf(const TFileRecord& record) { return Db().FindFileIdOfRecord(record); }

  // One column of one row as text.
  std::string Column(std::uint32_t id, const std::string& column) {
    const std::vector<std::string> rows =
        OwnRows("SELECT " + column + " FROM files WHERE file_id = " + Id(id));
    return rows.empty() ? "missing" : rows.front();
  }
  std::vector<std::string> AncestorsOf(std::uint32_t id) {
    return OwnRows("SELECT ancestor_id FROM ancestors WHERE file_id = " + Id(id) +
                   " ORDER BY ancestor_id");
  }
  // Everything a refused write must leave alone.
  std::vector<std::string> Snapshot() {
    std::vector<std::string> rows = OwnRows("SELECT * FROM files ORDER BY file_id");
    for (const char* table : {"ancestors", "metadata", "search_aggregation", "keywords"}) {
      std::vector<std::string> more = OwnRows(std::string("SELECT * FROM ") + table);
      rows.push_back(table);
      rows.insert(rows.end(), more.begin(), more.end());
    }
    return rows;
  }
};

TEST_F(WriteRowsTest, AddingAFileCreatesTheRootAndFoldersThatInheritFlags) {
  // The root flags 3 | 512 | 128 come to 643. The created folders and the file take every bit but
  // 128, 3 | 512 = 515. Only the last folder, drums, gets the file's date 1234; lib gets date 0.
  const std::uint32_t root = Db().FindOrCreateRoot(FileRecord({}, "x"));
  ASSERT_EQ(OwnExec("UPDATE files SET flags = 3 | 512 | 128 WHERE file_id = " + Id(root)),
            SQLITE_OK);
  const std::uint32_t file = Add(FileRecord({"lib", "drums"}, "kick.wav", 1234, 77));
  const std::uint32_t lib = IdOf(FolderRecord({"lib"}));
  const std::uint32_t drums = IdOf(FolderRecord({"lib", "drums"}));

  const std::string fldr = std::to_string(kFolder);
  EXPECT_EQ(Column(root, "file_type || '|' || flags || '|' || parent_id"), fldr + "|643|0");
  // Folders: 'fldr', size 0, date 0 but for the last one, which gets the
  // file's date; every flag of the parent but 128.
  EXPECT_EQ(Column(lib, "file_type || '|' || mod_date || '|' || file_size || '|' || flags"),
            fldr + "|0|0|515");
  EXPECT_EQ(Column(drums, "file_type || '|' || mod_date || '|' || file_size || '|' || flags"),
            fldr + "|1234|0|515");
  EXPECT_EQ(Column(file, "name || '|' || mod_date || '|' || file_size || '|' || flags"),
            "kick.wav|1234|77|515");
  EXPECT_EQ(AncestorsOf(file), (std::vector<std::string>{Id(root), Id(lib), Id(drums)}));
  EXPECT_EQ(AncestorsOf(root), std::vector<std::string>{});
}

TEST_F(WriteRowsTest, KeywordsAreRowsBelowTheKeywordRootWithKeywordFolders) {
  // Spaces around the separators are ignored, so both spellings return the same leaf. The leaf's
  // ancestors are the <keywords> root folder, then Genre and Electronic with the keyword file
  // type.
  const std::uint32_t leaf = Db().GetOrCreateKeyword(TString("Genre | Electronic | House"));
  ASSERT_GE(leaf, 1u);
  EXPECT_EQ(Db().GetOrCreateKeyword(TString("Genre|Electronic|House")), leaf);
  const std::string keyw = std::to_string(SFourCharCode("keyw"));
  EXPECT_EQ(OwnRows("SELECT name, file_type FROM files WHERE file_id IN (SELECT ancestor_id FROM "
                    "ancestors WHERE file_id = " +
                    Id(leaf) + ") ORDER BY file_id"),
            (std::vector<std::string>{"<keywords>|" + std::to_string(kFolder), "Genre|" + keyw,
                                      "Electronic|" + keyw}));

  const std::uint32_t file = Add(FileRecord({"lib"}, "a.wav"));
  // An empty keyword or a file id of 0 assigns nothing and returns 0.
  EXPECT_EQ(Db().AssignKeywordToFile(file, TString()), 0u);
  EXPECT_EQ(Db().AssignKeywordToFile(0, TString("Genre")), 0u);
  EXPECT_EQ(Db().AssignKeywordToFile(file, TString("Genre|Electronic|House")), leaf);
  EXPECT_EQ(OwnRows("SELECT keyw_id FROM keywords WHERE file_id = " + Id(file)),
            std::vector<std::string>{Id(leaf)});
}

TEST_F(WriteRowsTest, AddingTheSameFileAgainUpdatesItsRow) {
  const TFileRecord record = FileRecord({"lib"}, "a.wav", 100, 1);
  const std::uint32_t id = Add(record);
  const std::string firstAggregation = Column(id, "aggr_id");
  ASSERT_EQ(OwnExec("UPDATE files SET flags = flags | 128 WHERE file_id = " + Id(id)), SQLITE_OK);

  // Adding the same path again returns the same id, replaces date and size, clears bit 128 and
  // gives the row a new search row instead of a second files row.
  EXPECT_EQ(Add(FileRecord({"lib"}, "a.wav", 200, 2)), id);
  EXPECT_EQ(Column(id, "name || '|' || parent_id || '|' || mod_date || '|' || file_size"),
            "a.wav|" + Id(IdOf(FolderRecord({"lib"}))) + "|200|2");
  EXPECT_EQ(Column(id, "flags & 128"), "0");
  EXPECT_NE(Column(id, "aggr_id"), firstAggregation);
  EXPECT_EQ(Column(id, "md_version"), "11");
  EXPECT_EQ(OwnRows("SELECT COUNT(*) FROM files WHERE name = 'a.wav'"),
            std::vector<std::string>{"1"});
}

TEST_F(WriteRowsTest, AFolderRecordRewritesOnlyMetadataDevicesAndSearchRow) {
  // Adding a folder record creates a search row for each row it creates, folders included, so the
  // two counts match.
  const std::uint32_t folder = Add(FolderRecord({"lib", "pads"}, 500));
  // Made by the add: one search row for each row, the folder's too.
  EXPECT_EQ(OwnRows("SELECT COUNT(*) FROM search_aggregation"),
            OwnRows("SELECT COUNT(*) FROM files"));
  const std::string columns = "file_type, mod_date, file_size, flags, scanner_version, device_id";
  const std::vector<std::string> before =
      OwnRows("SELECT " + columns + " FROM files WHERE file_id = " + Id(folder));
  const std::string firstAggregation = Column(folder, "aggr_id");

  Metadata metadata = MetadataWithVersion(9);
  metadata.addValue<std::string>(SFourCharCode("DvId"), "device:vst3:aaaa");
  // The second add gives date 999 and metadata, yet the files columns stay as before, and only the
  // search row, the metadata and the device reference are rewritten.
  EXPECT_EQ(Add(FolderRecord({"lib", "pads"}, 999), metadata), folder);

  EXPECT_EQ(OwnRows("SELECT " + columns + " FROM files WHERE file_id = " + Id(folder)), before);
  EXPECT_NE(Column(folder, "aggr_id"), firstAggregation);
  EXPECT_EQ(OwnRows("SELECT COUNT(*) FROM metadata WHERE file_id = " + Id(folder)),
            std::vector<std::string>{"1"});
  EXPECT_EQ(OwnRows("SELECT d.dev_identifier FROM file_devices AS fd JOIN devices AS d"
                    " ON d.id = fd.devices_id WHERE fd.file_id = " +
                    Id(folder)),
            std::vector<std::string>{"device:vst3:aaaa"});
}

TEST_F(WriteRowsTest, ScannerVersionIsKeptOnUpdateWithoutAUsableVersion) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> insertVersion; // empty: no metadata
    std::optional<std::uint32_t> updateVersion;
    const char* afterInsert;
    const char* afterUpdate;
  };
  // A version of 0xFFFFFFFF is not used: on insert it gives 0, and on update the stored version is
  // kept. A real version, even 0, replaces it, so "seven then zero" ends at 0.
  const Case cases[] = {
      {"none then none", std::nullopt, std::nullopt, "0", "0"},
      {"seven then none", 7, std::nullopt, "7", "7"},
      {"seven then minus one", 7, 0xFFFFFFFFu, "7", "7"},
      {"minus one then nine", 0xFFFFFFFFu, 9, "0", "9"},
      {"seven then zero", 7, 0, "7", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto metadataOf = [](std::optional<std::uint32_t> version) -> std::optional<Metadata> {
      if (!version)
        return std::nullopt;
      return MetadataWithVersion(*version);
    };
    const TFileRecord record = FileRecord({"versions"}, c.name);
    const std::uint32_t id = Add(record, metadataOf(c.insertVersion));
    EXPECT_EQ(Column(id, "scanner_version"), c.afterInsert);
    Add(record, metadataOf(c.updateVersion));
    EXPECT_EQ(Column(id, "scanner_version"), c.afterUpdate);
  }
}

TEST_F(WriteRowsTest, FlagsOfANewRow) {
  struct Case {
    const char* name;
    std::uint32_t flags;
    bool given;
    std::optional<std::int64_t> hidden; // 'FoHC'
    std::uint32_t expected;
  };
  // Given flags are kept except for bit 128; without given flags both visibility bits are added,
  // 16 becoming 19. A nonzero hidden key removes only the bit of value 1, 3 | 64 becoming 66,
  // while a hidden value of 0 masks nothing.
  const Case cases[] = {
      {"given as is", 2 | 16, true, std::nullopt, 18},
      {"not given gets both bits", 16, false, std::nullopt, 19},
      {"outdated bit cleared", 3 | 128, true, std::nullopt, 3},
      {"hidden item loses bit 1", 3 | 64, true, 1, 66},
      {"hidden key of zero is no mask", 3, true, 0, 3},
  };
  // One parent folder holds all the new rows, each inserted directly under its own case name.
  const std::uint32_t parent = Add(FolderRecord({"flags"}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Metadata> metadata;
    if (c.hidden) {
      metadata = MetadataWithVersion(1);
      metadata->addValue<std::int64_t>(SFourCharCode("FoHC"), *c.hidden);
    }
    const std::uint32_t id =
        Db().InsertFile(0, parent, TString(c.name), 0, 0, kWave, c.flags, c.given, metadata);
    EXPECT_EQ(Column(id, "flags"), std::to_string(c.expected));
  }
}

TEST_F(WriteRowsTest, UpdatedVisibilityFollowsTheGivenBits) {
  struct Case {
    const char* name;
    std::uint32_t given;
    const char* folder;
    const char* child;
  };
  // The folder starts with flags 3 | 16, its child with 3.
  const Case cases[] = {
      {"search only: this row alone", 2, "18", "3"},
      {"both bits: this row alone", 3 | 64, "19", "3"},
      {"no bits: the whole subtree", 64, "16", "0"},
  };
  // The folder starts at 19 (3 | 16). Given 2 yields 18 and given 3 | 64 yields 19, both leaving
  // bits 16 and the child alone, while giving no visibility bits yields 16 and also sets the child
  // to 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t folder = Add(FolderRecord({"vis", c.name}));
    const std::uint32_t child = Add(FileRecord({"vis", c.name}, "c.wav"));
    ASSERT_EQ(OwnExec("UPDATE files SET flags = 19 WHERE file_id = " + Id(folder)), SQLITE_OK);
    ASSERT_EQ(OwnExec("UPDATE files SET flags = 3 WHERE file_id = " + Id(child)), SQLITE_OK);
    Db().UpdateFileRow(folder, kFolder, 0, 0, c.given, true, -1, 0, 0, TString(), 0);
    EXPECT_EQ(Column(folder, "flags"), c.folder);
    EXPECT_EQ(Column(child, "flags"), c.child);
  }

  // Through an update the file takes its parent's bits; a parent without
  // any hides the file's subtree too.
  const std::uint32_t folder = IdOf(FolderRecord({"vis", "search only: this row alone"}));
  const TFileRecord record = FileRecord({"vis", "search only: this row alone"}, "c.wav");
  ASSERT_EQ(OwnExec("UPDATE files SET flags = 0 WHERE file_id = " + Id(folder)), SQLITE_OK);
  const std::uint32_t file = Add(record);
  EXPECT_EQ(Column(file, "flags & 3"), "0");
}

TEST_F(WriteRowsTest, WriteMetadataStoresValuesKeywordsAndSkipsUnknownKeys) {
  const std::uint32_t file = Add(FileRecord({"meta"}, "m.wav"));
  const std::uint32_t unknownKey = SFourCharCode("zzzz");
  Metadata metadata = MetadataWithVersion(1);
  // This integer does not fit in 32 bits; it is read back below from the value_id column of its
  // metadata row.
  metadata.addValue<std::int64_t>(SFourCharCode("PaDS"), 3000000000);
  metadata.addValue<std::string>(SFourCharCode("DvId"), "shared text");
  metadata.addValue<std::string>(SFourCharCode("titl"), "shared text");
  metadata.addValue<std::string>(unknownKey, "lost");
  metadata.addValue<std::string>(SFourCharCode("Keyw"), "Mood|Dark");
  metadata.addValue<std::string>(SFourCharCode("UKey"), "Mine");

  // The unknown key is logged once at info level and gets no metadata row, while the other keys
  // are still written.
  logtest::CapturedLines log;
  Db().WriteMetadata(file, metadata);
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"info: Database: Unknown metadata key: " +
                                                  std::to_string(unknownKey)});
  EXPECT_EQ(OwnRows("SELECT value_id FROM metadata WHERE file_id = " + Id(file) +
                    " AND key = " + std::to_string(SFourCharCode("PaDS"))),
            std::vector<std::string>{"3000000000"});
  // One value row for the text both keys hold.
  EXPECT_EQ(OwnRows("SELECT COUNT(DISTINCT value_id) FROM metadata WHERE file_id = " + Id(file) +
                    " AND key IN (" + std::to_string(SFourCharCode("DvId")) + ", " +
                    std::to_string(SFourCharCode("titl")) + ")"),
            std::vector<std::string>{"1"});
  EXPECT_EQ(OwnRows("SELECT COUNT(*) FROM metadata WHERE key = " + std::to_string(unknownKey)),
            std::vector<std::string>{"0"});
  // Both the Keyw value and the UKey value become keyword assignments of the file, looked up here
  // by keyword path.
  const std::uint32_t dark = Db().FindFileIdForKeywordPath(TString("Mood|Dark"));
  const std::uint32_t mine = Db().FindFileIdForKeywordPath(TString("Mine"));
  EXPECT_EQ(
      OwnRows("SELECT keyw_id FROM keywords WHERE file_id = " + Id(file) + " ORDER BY keyw_id"),
      (std::vector<std::string>{Id(dark), Id(mine)}));

  // Writing again replaces: a dropped keyword loses its assignment.
  metadata.eraseKey(SFourCharCode("UKey"));
  Db().WriteMetadata(file, metadata);
  EXPECT_EQ(OwnRows("SELECT keyw_id FROM keywords WHERE file_id = " + Id(file)),
            std::vector<std::string>{Id(dark)});
  EXPECT_EQ(OwnRows("SELECT COUNT(*) FROM metadata WHERE file_id = " + Id(file)),
            std::vector<std::string>{"4"});
}

TEST_F(WriteRowsTest, MovingAFileCreatesTheFolderKeepsTheIdAndFlagsTheOldParent) {
  const std::uint32_t colored = Add(FileRecord({"old"}, "c.wav"));
  const std::uint32_t plain = Add(FileRecord({"old"}, "p.wav"));
  const std::uint32_t oldFolder = IdOf(FolderRecord({"old"}));
  // Only the file with colours gets bit 32 when moved; plain keeps it clear.
  ASSERT_EQ(OwnExec("UPDATE files SET colors = 5 WHERE file_id = " + Id(colored)), SQLITE_OK);

  // A move keeps the row id, may rename the file and creates missing target folders. The old
  // parent of a moved file gets bit 64.
  EXPECT_EQ(Db().MoveFileToRecord(colored, FileRecord({"new", "deep"}, "renamed.wav")), colored);
  EXPECT_EQ(Db().MoveFileToRecord(plain, FileRecord({"new", "deep"}, "p.wav")), plain);
  const std::uint32_t newFolder = IdOf(FolderRecord({"new", "deep"}));
  ASSERT_GE(newFolder, 1u);
  EXPECT_EQ(Column(colored, "name || '|' || parent_id"), "renamed.wav|" + Id(newFolder));
  EXPECT_EQ(Column(oldFolder, "flags & 64"), "64");
  EXPECT_EQ(Column(colored, "flags & 32"), "32");
  EXPECT_EQ(Column(plain, "flags & 32"), "0");
  EXPECT_EQ(AncestorsOf(colored),
            (std::vector<std::string>{Id(IdOf(FolderRecord({}))), Id(IdOf(FolderRecord({"new"}))),
                                      Id(newFolder)}));
}

TEST_F(WriteRowsTest, MovingAFolderRelinksItsSubtreeAndPlaces) {
  const std::uint32_t leaf = Add(FileRecord({"a", "src", "sub"}, "x.wav"));
  const std::uint32_t src = IdOf(FolderRecord({"a", "src"}));
  const std::uint32_t sub = IdOf(FolderRecord({"a", "src", "sub"}));
  const std::uint32_t oldTop = IdOf(FolderRecord({"a"}));
  const std::uint32_t newTop = Add(FolderRecord({"b"}));
  // Library folders are rows of places; rows below one carry its id.
  ASSERT_EQ(OwnExec("INSERT INTO places (file_id, folder_kind, name) VALUES (" + Id(oldTop) +
                    ", 0, 'a'), (" + Id(newTop) + ", 0, 'b')"),
            SQLITE_OK);
  ASSERT_EQ(OwnExec("UPDATE files SET place_id = " + Id(oldTop) +
                    " WHERE file_id IN (SELECT file_id FROM ancestors WHERE ancestor_id = " +
                    Id(oldTop) + ")"),
            SQLITE_OK);

  EXPECT_EQ(Db().MoveFileToRecord(src, FolderRecord({"b", "moved"})), src);
  const std::uint32_t root = IdOf(FolderRecord({}));
  EXPECT_EQ(Column(src, "name || '|' || parent_id"), "moved|" + Id(newTop));
  // The leaf's ancestors are rebuilt below the new top folder, and no pair names the old top
  // folder, whose only child was src.
  EXPECT_EQ(AncestorsOf(leaf), SortedIds({root, src, newTop, sub}));
  EXPECT_EQ(OwnRows("SELECT COUNT(*) FROM ancestors WHERE ancestor_id = " + Id(oldTop)),
            std::vector<std::string>{"0"});
  for (std::uint32_t id : {src, sub, leaf})
    EXPECT_EQ(Column(id, "place_id"), Id(newTop)) << id;
  // A moved folder does not flag its old parent.
  EXPECT_EQ(Column(oldTop, "flags & 64"), "0");
}

TEST_F(WriteRowsTest, MoveOrCopyOntoAnOccupiedLocationReplacesWhatIsThere) {
  const std::uint32_t source = Add(FileRecord({"s"}, "a.wav"));
  const std::uint32_t occupant = Add(FolderRecord({"d", "a.wav"}));
  const std::uint32_t below = Add(FileRecord({"d", "a.wav"}, "inner.wav"));
  const TFileRecord target = FileRecord({"d"}, "a.wav");
  // The folder occupying d/a.wav is removed together with the row below it, and the moved source
  // takes over its location.
  EXPECT_EQ(Db().MoveFileToRecord(source, target), source);
  EXPECT_EQ(Column(occupant, "1"), "missing");
  EXPECT_EQ(Column(below, "1"), "missing");
  EXPECT_EQ(IdOf(target), source);

  const std::uint32_t other = Add(FileRecord({"s"}, "b.wav"));
  // The copy then replaces the row moved there earlier, while the copied original under s stays as
  // it was.
  const std::uint32_t copy = Db().CopyFileToRecord(other, target, false);
  EXPECT_GE(copy, 1u);
  EXPECT_EQ(Column(source, "1"), "missing");
  EXPECT_EQ(IdOf(target), copy);
  EXPECT_EQ(Column(other, "name"), "b.wav");
}

TEST_F(WriteRowsTest, MovesAndCopiesThatWouldLoseTheSourceAreRefused) {
  const std::uint32_t file = Add(FileRecord({"lib", "dir", "sub"}, "x.wav"));
  const std::uint32_t dir = IdOf(FolderRecord({"lib", "dir"}));
  const std::uint32_t root = IdOf(FolderRecord({}));
  TFileRecord pluginRecord = FileRecord({"lib"}, "p");
  pluginRecord.mRootKind = kPluginsRootKind;
  struct Case {
    const char* name;
    std::uint32_t source;
    TFileRecord target;
  };
  // Each case must return 0 and leave the snapshot unchanged. For the missing source only the copy
  // is tried, because AFailedMoveWritesNothing shows that a move of a missing row throws instead
  // of returning 0.
  const Case cases[] = {
      {"file onto itself", file, FileRecord({"lib", "dir", "sub"}, "x.wav")},
      {"folder onto itself", dir, FolderRecord({"lib", "dir"})},
      {"folder into its own subtree", dir, FolderRecord({"lib", "dir", "sub", "new", "dir"})},
      {"folder onto a row below it", dir, FolderRecord({"lib", "dir", "sub"})},
      {"file onto its own folder", file, FileRecord({"lib", "dir"}, "sub")},
      {"folder to a record without folders", dir, FileRecord({}, "x")},
      {"root onto itself", root, FolderRecord({})},
      {"not a disk record", file, pluginRecord},
      {"missing source", 999999, FileRecord({"elsewhere"}, "y.wav")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> before = Snapshot();
    if (c.source != 999999) {
      EXPECT_EQ(Db().MoveFileToRecord(c.source, c.target), 0u);
    }
    EXPECT_EQ(Db().CopyFileToRecord(c.source, c.target, true), 0u);
    EXPECT_EQ(Snapshot(), before);
  }

  // Refused inside a caller's transaction, the caller's own writes stay.
  {
    // A refusal inside the caller's transaction must not roll back the caller's own add, and the
    // outer commit must still succeed.
    quorvan::database::Transaction outer;
    Db().BeginTransaction(outer, true);
    Add(FileRecord({"kept"}, "k.wav"));
    EXPECT_EQ(Db().MoveFileToRecord(dir, FolderRecord({"lib", "dir", "sub", "x"})), 0u);
    EXPECT_EQ(Db().CopyFileToRecord(file, FileRecord({"lib", "dir", "sub"}, "x.wav"), false), 0u);
    std::error_code error;
    outer.commit(error);
    EXPECT_FALSE(error) << error.message();
  }
  EXPECT_GE(IdOf(FileRecord({"kept"}, "k.wav")), 1u);
}

TEST_F(WriteRowsTest, AFailedMoveWritesNothing) {
  // The move creates target folders before it finds that the row is missing; the equal snapshot
  // and the absent "made" folder show those folders were rolled back.
  const std::vector<std::string> before = Snapshot();
  // A missing row has no place: the move throws after making folders.
  EXPECT_THROW(Db().MoveFileToRecord(4242, FileRecord({"made", "here"}, "z.wav")), TException);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(IdOf(FolderRecord({"made"})), 0u);
}

TEST_F(WriteRowsTest, CopiesGetFreshRowsWithoutUserState) {
  const std::uint32_t file = Add(FileRecord({"src", "sub"}, "f.wav"));
  const std::uint32_t src = IdOf(FolderRecord({"src"}));
  Metadata metadata = MetadataWithVersion(3);
  metadata.addValue<std::string>(SFourCharCode("Keyw"), "Tag");
  metadata.addValue<std::string>(SFourCharCode("titl"), "Title");
  Add(FileRecord({"src", "sub"}, "f.wav"), metadata);
  ASSERT_EQ(OwnExec("UPDATE files SET colors = 9, use_count = 4, flags = flags | 32 WHERE "
                    "file_id = " +
                    Id(file)),
            SQLITE_OK);
  ASSERT_EQ(
      OwnExec("INSERT INTO fe_values (file_id, data, hash) VALUES (" + Id(file) + ", x'01', 7)"),
      SQLITE_OK);

  // A shallow copy of a folder copies only the folder row itself, without its children.
  const std::uint32_t shallow = Db().CopyFileToRecord(src, FolderRecord({"flat"}), false);
  ASSERT_GE(shallow, 1u);
  EXPECT_EQ(Db().GetChildIds(shallow), 0u);

  const std::uint32_t deep = Db().CopyFileToRecord(src, FolderRecord({"dst", "copy"}), true);
  ASSERT_GE(deep, 1u);
  const std::uint32_t fileCopy = IdOf(FileRecord({"dst", "copy", "sub"}, "f.wav"));
  ASSERT_GE(fileCopy, 1u);
  EXPECT_NE(fileCopy, file);
  EXPECT_EQ(Column(deep, "name"), "copy");
  // The copied file gets a fresh row: no search row, colours 1, use count 0 and flags 1027 (1024 |
  // 3), whatever colours, use count and flags the source had. Its scanner version, non-keyword
  // metadata and feature values come along, and it has no keyword assignment.
  EXPECT_EQ(Column(fileCopy,
                   "IFNULL(aggr_id, 'NULL') || '|' || colors || '|' || use_count || '|' || flags"),
            "NULL|1|0|1027")
      << "flags are the default with the features bit";
  EXPECT_EQ(Column(fileCopy, "scanner_version"), "3");
  EXPECT_EQ(OwnRows("SELECT COUNT(*) FROM keywords WHERE file_id = " + Id(fileCopy)),
            std::vector<std::string>{"0"});
  EXPECT_EQ(OwnRows("SELECT COUNT(*) FROM metadata WHERE file_id = " + Id(fileCopy)),
            std::vector<std::string>{"2"});
  EXPECT_EQ(OwnRows("SELECT COUNT(*) FROM fe_values WHERE file_id = " + Id(fileCopy)),
            std::vector<std::string>{"1"});
  EXPECT_EQ(OwnRows("SELECT value FROM fe_values_record WHERE key = 'update_count'"),
            std::vector<std::string>{"0"});
  // Four ancestors: root, dst, copy and sub.
  EXPECT_EQ(AncestorsOf(fileCopy).size(), 4u);

  // A root copied to the top gets no ancestor pair with 0.
  const std::uint32_t rootCopy = Db().CopyFileTree(IdOf(FolderRecord({})), 0, false);
  EXPECT_EQ(AncestorsOf(rootCopy), std::vector<std::string>{});
  // No source: nothing is inserted and no earlier row is taken for a copy.
  EXPECT_EQ(Db().CopyFileTree(999999, src, true), 0u);
}

TEST_F(WriteRowsTest, RemovingRowsTakesTheirTreeAndReferencesAlong) {
  const std::uint32_t sample = Add(FileRecord({"r"}, "sample.wav"));
  const std::uint32_t user = Add(FileRecord({"r"}, "user.wav"));
  const std::uint32_t folder = Add(FolderRecord({"r", "dir"}));
  const std::uint32_t inner = Add(FileRecord({"r", "dir"}, "inner.wav"));
  const std::uint32_t parent = IdOf(FolderRecord({"r"}));
  Metadata metadata = MetadataWithVersion(1);
  // The user file's metadata refers to sample by its id, so removing sample must drop that
  // metadata row while the title stays.
  metadata.addValue<std::int64_t>(SFourCharCode("QvFS"), sample);
  metadata.addValue<std::string>(SFourCharCode("titl"), "kept");
  Db().WriteMetadata(user, metadata);

  Db().RemoveFile(sample);
  EXPECT_EQ(Column(sample, "1"), "missing");
  EXPECT_EQ(Column(parent, "flags & 64"), "64");
  EXPECT_EQ(OwnRows("SELECT key FROM metadata WHERE file_id = " + Id(user)),
            std::vector<std::string>{std::to_string(SFourCharCode("titl"))});

  // Bit 64 is cleared first, so the check after removing the folder shows that a removed folder
  // does not set it on its parent.
  ASSERT_EQ(OwnExec("UPDATE files SET flags = flags & ~64 WHERE file_id = " + Id(parent)),
            SQLITE_OK);
  // The search row id is read before the removal, while the inner row still exists.
  const std::vector<std::string> innerSearch = {Column(inner, "aggr_id")};
  Db().RemoveFile(folder);
  EXPECT_EQ(Column(parent, "flags & 64"), "0");
  EXPECT_EQ(Column(inner, "1"), "missing");
  EXPECT_EQ(OwnRows("SELECT COUNT(*) FROM ancestors WHERE file_id = " + Id(inner) +
                    " OR ancestor_id = " + Id(folder)),
            std::vector<std::string>{"0"});
  EXPECT_EQ(OwnRows("SELECT COUNT(*) FROM search_aggregation WHERE ROWID = " + innerSearch[0]),
            std::vector<std::string>{"0"});
}

TEST_F(WriteRowsTest, TheLighterDeletionLeavesSearchRows) {
  const std::uint32_t inner = Add(FileRecord({"t", "dir"}, "inner.wav"));
  const std::uint32_t dir = IdOf(FolderRecord({"t", "dir"}));
  const std::string aggregation = Column(inner, "aggr_id");
  // This deletion removes the folder and its descendants but leaves their search rows, unlike
  // RemoveFile.
  Db().DeleteDescendantTree(dir);
  EXPECT_EQ(Column(inner, "1"), "missing");
  EXPECT_EQ(Column(dir, "1"), "missing");
  EXPECT_EQ(OwnRows("SELECT COUNT(*) FROM search_aggregation WHERE ROWID = " + aggregation),
            std::vector<std::string>{"1"});
}

TEST_F(WriteRowsTest, PlacesVisibilityAndVirtualFolders) {
  // The inner handler checks the message, which quotes the database file, and rethrows so that
  // EXPECT_THROW still sees the exception.
  EXPECT_THROW(
      {
        try {
          Db().GetPlaceIdOf(777777);
        } catch (const TException& e) {
          EXPECT_EQ(e.GetMessageUtf8(), "'" + File() + "': Unknown File Id");
          throw;
        }
      },
      TException);

  // A folder-info folder stays hidden after its parent is hidden and shown again, while the plain
  // file comes back with bits 3.
  const std::uint32_t info = Add(FolderRecord({"v", "Quorvan Folder Info"}));
  const std::uint32_t file = Add(FileRecord({"v"}, "f.wav"));
  const std::uint32_t folder = IdOf(FolderRecord({"v"}));
  Db().SetVisibilityFlags(static_cast<std::int32_t>(folder), 0);
  Db().SetVisibilityFlags(static_cast<std::int32_t>(folder), 3);
  EXPECT_EQ(Column(file, "flags & 3"), "3");
  EXPECT_EQ(Column(info, "flags & 3"), "0");
  Db().SetVisibilityFlags(0, 2);
  EXPECT_EQ(OwnRows("SELECT COUNT(*) FROM files WHERE flags & 3 <> 2"),
            std::vector<std::string>{"0"});

  // After the call no row keeps place_id 0.
  Db().ReassignPlace(0, folder);
  EXPECT_EQ(OwnRows("SELECT COUNT(*) FROM files WHERE place_id = 0"),
            std::vector<std::string>{"0"});

  // One virtual folder row with group 4 and one pattern row for each pattern, kept in the given
  // order.
  Db().InsertVirtualFolder({TString("Loops"), 4, {TString("*loop*"), TString("*lp*")}});
  EXPECT_EQ(OwnRows("SELECT v.group_id, v.name, p.name FROM vfolders AS v JOIN vfolder_patterns"
                    " AS p ON p.vfolder_id = v.vfolder_id ORDER BY p.rowid"),
            (std::vector<std::string>{"4|Loops|*loop*", "4|Loops|*lp*"}));
}

TEST_F(WriteRowsTest, FlagStatementsOfTheImportExportComponent) {
  const std::uint32_t file = Add(FileRecord({"ie"}, "f.wav"));
  TImportExportDbComponent& component = Db().GetImportExport();
  // The export bit is set only for a file with colours; once colours are set, both calls together
  // give 96, bits 32 and 64.
  component.SetPendingExportFlagForColoredFile(static_cast<std::int32_t>(file));
  EXPECT_EQ(Column(file, "flags & 96"), "0") << "no colours, no export";
  ASSERT_EQ(OwnExec("UPDATE files SET colors = 3 WHERE file_id = " + Id(file)), SQLITE_OK);
  component.SetPendingExportFlagForColoredFile(static_cast<std::int32_t>(file));
  component.SetPendingReimportFlagForFolder(static_cast<std::int32_t>(file));
  EXPECT_EQ(Column(file, "flags & 96"), "96");
  const std::vector<std::string> before = Snapshot();
  // Ids 0 and -1 match no row, so neither call changes anything.
  component.SetPendingReimportFlagForFolder(0);
  component.SetPendingExportFlagForColoredFile(-1);
  EXPECT_EQ(Snapshot(), before);
}

} // namespace
