/*
 * Tests for TFileDatabase that run against a per-test copy of a library database supplied by
 * FileDatabaseFixture, checking option bits, statement registration, transactions, recovery from
 * damaged or unusable files, and the escaping of its file path in errors and log lines. Most tests
 * open through the fixture's Open, reset with RestoreCopy or CloseDatabase, and compare query
 * results as '|'-joined rows. OwnRows and OwnExec run SQL on the tested object's connection, while
 * Rows and Exec are used while that object is closed. The free helpers read, write and damage the
 * raw file so a test can reach states an open connection would refuse to produce.
 */
#include "filedb/FileDatabaseFixture.h"

#include "quorvan/database/DatabaseErrorCategory.h"
#include "quorvan/database/DatabaseTransactions.h"
#include "quorvan/testing/LogTestSupport.h"
#include "quorvan/vesk_library/FileDbStatements.h"
#include "quorvan/vesk_library/components/TOptimizerStatsComponent.h"

#include <gmock/gmock.h>

#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <optional>
#include <typeinfo>

using quorvan::vesk_library::Keyword;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using Strings = std::vector<std::string>;

namespace {

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string, because
// the stream's buffer then yields end-of-file at once.
std::string ReadBytes(const std::string& file) {
  std::ifstream stream(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), {});
}

// Creates the file or empties it first, so the result holds exactly these bytes and no tail of
// older, longer contents.
void WriteBytes(const std::string& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

bool Exists(const std::string& file) {
  return std::filesystem::exists(file);
}

// Writes \p bytes over the file from \p offset on. The file's change counter
// changes as well, so that an open connection drops the pages it holds.
void Overwrite(const std::string& file, std::size_t offset, const std::string& bytes) {
  // The file must be at least offset bytes long, or replace throws out_of_range.
  std::string contents = ReadBytes(file);
  // The count is clamped to what lies past offset, so bytes running beyond the end lengthen the
  // file. For example, on an 8192-byte file, offset 4096 and 4096 bytes replace exactly the second
  // half.
  contents.replace(offset, std::min(bytes.size(), contents.size() - offset), bytes);
  // In the SQLite header, bytes 24 to 27 are the big-endian file change counter; bumping its
  // lowest byte changes the counter, including when 0xFF wraps to 0x00.
  contents[27] = static_cast<char>(contents[27] + 1);
  WriteBytes(file, contents);
}

// Adds to the fixture an open that runs the database's own upgrade-failure handling, so tests can
// reach the path taken when a stored version cannot be used.
class TFileDatabaseTest : public filedbtest::FileDatabaseFixture {
protected:
  // A new database on this test's copy, opened with \p options and an upgrade
  // callback that reports a failed migration.
  TFileDatabase& OpenWithFailingUpgrade(std::uint32_t options) {
    // The previous object is closed first, so the fixture's mDatabase never holds two open
    // connections to the same copy.
    CloseDatabase();
    mDatabase = TRefPtr<TFileDatabase>(new TFileDatabase(options));
    mDatabase->SetBusyTimeout(100);
    // The callback gets the new object as its context and forwards the stored and schema versions
    // to HandleUpgradeFailure; its return value is what the open receives as the upgrade's
    // outcome.
    const TUpgradeCallback failing{
        [](void* context, std::uint32_t stored, std::uint32_t schema) {
          return static_cast<TFileDatabase*>(context)->HandleUpgradeFailure(stored, schema);
        },
        mDatabase.Get()};
    mDatabase->OpenAndFlag(quorvan::filesystem::path(File()), failing);
    return *mDatabase;
  }
};

// Needs no file: it only inspects a constructed, unopened object, so the default state checked at
// the end is that of a fresh object.
TEST(TFileDatabaseObject, ComponentsAsMembersAndInCallOrder) {
  TFileDatabase db(TFileDatabase::kOptionWritable);
  // The control calls the components in this order.
  const std::vector<const std::type_info*> callOrder = {&typeid(TFileDbMetadata),
                                                        &typeid(TFileDbCleanup),
                                                        &typeid(TSoundsLabelDbComponent),
                                                        &typeid(TDevicesLabelDbComponent),
                                                        &typeid(TByFileTypeLabelDbComponent),
                                                        &typeid(TCrateDbComponent),
                                                        &typeid(TTemplatesLabelDbComponent),
                                                        &typeid(TMatchFilesDbComponent),
                                                        &typeid(TZ4VLabelDbComponent),
                                                        &typeid(TZ4VCommonDbComponent),
                                                        &typeid(TDrumsLabelDbComponent),
                                                        &typeid(TPluginsLabelDbComponent),
                                                        &typeid(TPluginsScanDbComponent),
                                                        &typeid(TFetchUserFolderDbComponent),
                                                        &typeid(TOptimizerStatsComponent),
                                                        &typeid(TColorsLabelDbComponent),
                                                        &typeid(TImportExportDbComponent),
                                                        &typeid(TPackLabelDbComponent),
                                                        &typeid(TSoundAnalysisDbComponent)};
  // typeid on the dereferenced interface gives the dynamic type, so each slot must hold exactly
  // the listed class, not merely some IDatabaseComponent.
  const std::vector<IDatabaseComponent*>& components = db.GetComponents();
  ASSERT_EQ(components.size(), callOrder.size());
  for (std::size_t i = 0; i < components.size(); ++i) {
    const IDatabaseComponent& component = *components[i];
    EXPECT_EQ(typeid(component), *callOrder[i]) << i;
  }

  // Member order, with every owner set.
  const std::vector<std::pair<const void*, TFileDatabase*>> members = {
      {&db.GetFileDbMetadata(), &db.GetFileDbMetadata().GetOwner()},
      {&db.GetFileDbCleanup(), &db.GetFileDbCleanup().GetOwner()},
      {&db.GetSoundsLabel(), &db.GetSoundsLabel().GetOwner()},
      {&db.GetDevicesLabel(), &db.GetDevicesLabel().GetOwner()},
      {&db.GetByFileTypeLabel(), &db.GetByFileTypeLabel().GetOwner()},
      {&db.GetCrate(), &db.GetCrate().GetOwner()},
      {&db.GetMatchFiles(), &db.GetMatchFiles().GetOwner()},
      {&db.GetZ4VLabel(), &db.GetZ4VLabel().GetOwner()},
      {&db.GetZ4VCommon(), &db.GetZ4VCommon().GetOwner()},
      {&db.GetDrumsLabel(), &db.GetDrumsLabel().GetOwner()},
      {&db.GetPluginsLabel(), &db.GetPluginsLabel().GetOwner()},
      {&db.GetFetchUserFolder(), db.GetFetchUserFolder().GetOwner()},
      {&db.GetOptimizerStats(), &db.GetOptimizerStats().GetOwner()},
      {&db.GetColorsLabel(), &db.GetColorsLabel().GetOwner()},
      {&db.GetPluginsScan(), &db.GetPluginsScan().GetOwner()},
      {&db.GetTemplatesLabel(), &db.GetTemplatesLabel().GetOwner()},
      {&db.GetImportExport(), &db.GetImportExport().GetOwner()},
      {&db.GetPackLabel(), &db.GetPackLabel().GetOwner()},
      {&db.GetSoundAnalysis(), &db.GetSoundAnalysis().GetOwner()}};
  // Rising addresses mean the members follow this list's declaration order, which differs from the
  // call order above (the plugin-scan and templates components sit elsewhere), so GetComponents
  // does not simply mirror member order.
  for (std::size_t i = 0; i < members.size(); ++i) {
    EXPECT_EQ(members[i].second, &db) << i;
    if (i > 0) {
      EXPECT_LT(members[i - 1].first, members[i].first) << i;
    }
  }
  EXPECT_FALSE(db.GetOptimizerStats().GetStatsAvailable());
  EXPECT_FALSE(db.GetRescanNeeded());
  EXPECT_FALSE(db.GetRescanChecked());
  EXPECT_FALSE(db.IsOpen());
  EXPECT_EQ(db.GetDatabase(), nullptr);

  // Only the user-folder component watches its owner.
  db.Forget();
  // GetFetchUserFolder().GetOwner() returns a pointer that Forget clears, while the other
  // components hand back a reference that stays bound to db.
  EXPECT_EQ(db.GetFetchUserFolder().GetOwner(), nullptr);
  EXPECT_EQ(&db.GetCrate().GetOwner(), &db);
}

// The cases show the bits: 1 makes the object writable, 2 asks for WAL but gets it only together
// with 1 (option 2 alone stays in delete mode), 4 turns on the stats trigger option, and 8 changes
// none of these.
TEST_F(TFileDatabaseTest, OptionBits) {
  struct Case {
    std::uint32_t options;
    bool writable;
    bool wal;
    bool statsTrigger;
    const char* journalMode;
    const char* autoCheckpoint; // for WAL only
  };
  // A writable open without WAL switches the journal to persist mode, and a writable WAL open also
  // sets the autocheckpoint to 1000 pages.
  const Case cases[] = {
      // A read-only open keeps the file's own mode: the copy is a rollback file.
      {0, false, false, false, "delete", nullptr}, {1, true, false, false, "persist", nullptr},
      {2, false, true, false, "delete", nullptr},  {3, true, true, false, "wal", "1000"},
      {4, false, false, true, "delete", nullptr},  {5, true, false, true, "persist", nullptr},
      {7, true, true, true, "wal", "1000"},        {8, false, false, false, "delete", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    // Each case restores the copy, so a case that switched the file to WAL cannot leave that mode
    // behind for the next read-only case.
    RestoreCopy();
    TFileDatabase& db = Open(c.options);
    EXPECT_EQ(db.IsWritable(), c.writable);
    EXPECT_EQ(db.GetUseWal(), c.wal);
    EXPECT_EQ(db.GetStatsTriggerOption(), c.statsTrigger);
    EXPECT_EQ(OwnRows("PRAGMA journal_mode"), Strings{c.journalMode});
    if (c.autoCheckpoint) {
      EXPECT_EQ(OwnRows("PRAGMA wal_autocheckpoint"), Strings{c.autoCheckpoint});
    }
    EXPECT_NE(db.FindStatement(KGetFileQuery), nullptr);
  }

  // An in-memory open ignores the journal options and builds the schema from scratch, writing the
  // version row with the schema version and platform that the file tests also expect.
  for (const std::uint32_t options : {1u, 3u, 7u}) {
    SCOPED_TRACE(options);
    CloseDatabase();
    mDatabase = TRefPtr<TFileDatabase>(new TFileDatabase(options));
    mDatabase->OpenInMemory();
    EXPECT_EQ(OwnRows("PRAGMA journal_mode"), Strings{"memory"});
    EXPECT_EQ(OwnRows("SELECT version, platform FROM version"), Strings{"1218|1"});
    EXPECT_NE(Db().FindStatement(KGetFileQuery), nullptr);
  }
}

// FindStatement keys statements by the constant's address, which is why a copy of the same SQL
// text finds nothing.
TEST_F(TFileDatabaseTest, EveryStatementIsFoundByItsConstantWhileOpen) {
  TFileDatabase& db = Open();
  // The components register theirs beside these.
  EXPECT_GE(db.GetStatementRegistry().GetCount(), kFileDatabaseStatements.size());
  // Each statement in kFileDatabaseStatements must be registered under its constant, and the
  // components add more, hence the GE above.
  for (const TNamedStatement& statement : kFileDatabaseStatements)
    EXPECT_NE(db.FindStatement(statement.mSql), nullptr) << statement.mName;
  // Found by the constant, not by its text.
  const std::string copy = KGetFileQuery;
  EXPECT_EQ(db.FindStatement(copy.c_str()), nullptr);
  EXPECT_TRUE(db.GetKeywordLookup());
  ASSERT_NE(db.GetDatabase(), nullptr);
  EXPECT_NE(quorvan::database::findCachedStatement(db.GetDatabase()->statementCache(),
                                                   quorvan::vesk_library::kKeywordPathByIdSql),
            nullptr);

  // Close empties the registry, drops the keyword lookup and the database handle; a later begin
  // throws and must leave the passed transaction inactive.
  db.Close();
  EXPECT_EQ(db.GetStatementRegistry().GetCount(), 0u);
  for (const TNamedStatement& statement : kFileDatabaseStatements)
    EXPECT_EQ(db.FindStatement(statement.mSql), nullptr) << statement.mName;
  EXPECT_FALSE(db.GetKeywordLookup());
  EXPECT_EQ(db.GetDatabase(), nullptr);
  quorvan::database::Transaction transaction;
  EXPECT_THROW(db.BeginExclusiveTransaction(transaction), TException);
  EXPECT_FALSE(transaction.isActive());
}

// Statements are prepared when first used: this is where a statement that
// does not prepare (a typo, a renamed column) shows, for every one of them.
TEST_F(TFileDatabaseTest, EveryRegisteredStatementPrepares) {
  // Registration alone prepares nothing, as the zero count shows; PrepareAll then prepares every
  // statement at once.
  TFileDatabase& db = Open();
  TDbStatementRegistry& registry = db.GetStatementRegistry();
  EXPECT_EQ(registry.GetPreparedCount(), 0u);
  // The optimizer statistics are generated first, so PrepareAll runs on a connection where those
  // statistics already exist.
  db.GetOptimizerStats().RegenerateStatsIfAbsent();
  EXPECT_NO_THROW(registry.PrepareAll());
  EXPECT_EQ(registry.GetPreparedCount(), registry.GetCount());
}

TEST_F(TFileDatabaseTest, FunctionsAndTokenizerServeTheConnection) {
  Open();
  // The SQL functions str2fourcc, fourcc2str and map_filetype_to_filekind are registered on the
  // tested connection itself, not only on new ones.
  EXPECT_EQ(OwnRows("SELECT map_filetype_to_filekind(str2fourcc('fldr')),"
                    "       map_filetype_to_filekind(str2fourcc('dfld')),"
                    "       fourcc2str(1886156135)"),
            Strings{"512|256|plug"});
  ASSERT_EQ(OwnExec("INSERT INTO search_aggregation (sys, tags) VALUES ('KickDrum Loop', 'x')"),
            SQLITE_OK);
  // The match on 'drum' finding 'KickDrum Loop' shows that the connection's tokenizer yields
  // 'drum' as a token of 'KickDrum'; 'dr*' is the prefix form of the same search.
  EXPECT_EQ(OwnRows("SELECT rowid FROM search_aggregation WHERE sys MATCH 'drum'"), Strings{"1"});
  EXPECT_EQ(OwnRows("SELECT rowid FROM search_aggregation WHERE sys MATCH 'dr*'"), Strings{"1"});
}

// A closed object forgets what it knew of the old connection and opens
// again.
TEST_F(TFileDatabaseTest, TheSameObjectClosesAndOpensAgain) {
  // Generating the statistics sets the flag, so the check after Close proves that Close resets it.
  TFileDatabase& db = Open();
  db.GetOptimizerStats().RegenerateStatsIfAbsent();
  ASSERT_TRUE(db.GetOptimizerStats().GetStatsAvailable());
  db.Close();
  EXPECT_FALSE(db.GetOptimizerStats().GetStatsAvailable());
  // Reopening with an empty upgrade callback must register the statements again;
  // AreStatisticsStale would throw if its statements were missing.
  db.OpenAndFlag(quorvan::filesystem::path(File()), TUpgradeCallback());
  EXPECT_NO_THROW(db.GetOptimizerStats().AreStatisticsStale(0.2f));
  EXPECT_NE(db.FindStatement(KGetFileQuery), nullptr);
}

// An inner BeginTransaction inside an exclusive one nests rather than failing, and both commits
// together keep both rows.
TEST_F(TFileDatabaseTest, TransactionsNestAndRollBackWhenDropped) {
  TFileDatabase& db = Open();
  {
    quorvan::database::Transaction outer;
    db.BeginExclusiveTransaction(outer);
    ASSERT_EQ(OwnExec("INSERT INTO files (name) VALUES ('kept')"), SQLITE_OK);
    quorvan::database::Transaction inner;
    db.BeginTransaction(inner, false);
    ASSERT_EQ(OwnExec("INSERT INTO files (name) VALUES ('inner')"), SQLITE_OK);
    SCommitTransaction(inner);
    SCommitTransaction(outer);
  }
  {
    // This transaction goes out of scope without a commit, and its destruction rolls back the
    // 'dropped' row.
    quorvan::database::Transaction dropped;
    db.BeginExclusiveTransaction(dropped);
    ASSERT_EQ(OwnExec("INSERT INTO files (name) VALUES ('dropped')"), SQLITE_OK);
  }
  // Only the rows of the committed outer and inner transactions remain, in insertion order.
  EXPECT_EQ(Rows("SELECT name FROM files ORDER BY file_id"), (Strings{"kept", "inner"}));
}

// Each case damages the copy through a separate connection before the open, and adds a 'stale' row
// that must be gone afterwards.
TEST_F(TFileDatabaseTest, UnusableVersionsComeBackEmptyAtTheSchemaVersion) {
  struct Case {
    const char* name;
    const char* damage;
    bool rescan;
  };
  const Case cases[] = {
      {"other platform", "UPDATE version SET platform = 2", false},
      {"failed upgrade", "UPDATE version SET version = 1217", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestoreCopy();
    ASSERT_EQ(Exec(std::string(c.damage) + "; INSERT INTO files (name) VALUES ('stale')"),
              SQLITE_OK);
    // A writable open that meets a foreign platform or an older version gives the file up and
    // recreates it; only the failed-upgrade case asks for a rescan.
    TFileDatabase& db = OpenWithFailingUpgrade(TFileDatabase::kOptionWritable);
    EXPECT_EQ(db.GetRescanNeeded(), c.rescan);
    EXPECT_NE(db.FindStatement(KGetFileQuery), nullptr);
    CloseDatabase();
    // The rebuilt file carries the current schema version and platform, holds no rows, and keeps
    // the 4096-byte page size.
    EXPECT_EQ(Rows("SELECT version, platform FROM version"), Strings{"1218|1"});
    EXPECT_EQ(Rows("SELECT count(*) FROM files"), Strings{"0"});
    EXPECT_EQ(Rows("PRAGMA page_size"), Strings{"4096"});
  }
}

// A file of 4096 'x' bytes has no valid database header.
TEST_F(TFileDatabaseTest, AFileThatIsNoDatabase) {
  const std::string garbage(4096, 'x');
  WriteBytes(File(), garbage);
  try {
    // A read-only open must throw and leave the file as it was; it writes a '-corrupted.txt'
    // marker beside it instead of touching it.
    Open(0);
    FAIL() << "no exception";
  } catch (const IDatabase::TDatabaseException& exception) {
    EXPECT_EQ(exception.GetCode(), 23u);
  }
  EXPECT_TRUE(Exists(File() + "-corrupted.txt"));
  EXPECT_EQ(ReadBytes(File()), garbage);

  // A writable open replaces the garbage with a new, empty database at the schema version.
  TFileDatabase& db = Open(TFileDatabase::kOptionWritable);
  EXPECT_NE(db.FindStatement(KGetFileQuery), nullptr);
  CloseDatabase();
  // The marker left by the failed read-only open is gone by the time the writable one has opened
  // and closed.
  EXPECT_FALSE(Exists(File() + "-corrupted.txt"));
  EXPECT_EQ(Rows("SELECT version, platform FROM version"), Strings{"1218|1"});
}

// The newer handle meets the damage in a step after the open: the database
// is marked once, and only the first failure reaches the corruption handler.
TEST_F(TFileDatabaseTest, CorruptionMetByAStepAfterTheOpen) {
  // Each case damages the file only after the open succeeded; Overwrite bumps the change counter
  // so the connection drops its cached pages and reads the damage.
  struct Case {
    const char* name;
    std::size_t offset;
    bool wholeRest; // else only the header's first 16 bytes
    std::uint32_t code;
  };
  const Case cases[] = {
      {"not a database", 0, false, 23},
      {"damaged pages", 4096, true, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestoreCopy();
    TFileDatabase& db = Open();
    const std::size_t size = ReadBytes(File()).size();
    // In the first case only the header's first 16 bytes are overwritten, which yields code 23; in
    // the second every page from offset 4096 on is overwritten, which yields code 11.
    Overwrite(File(), c.offset, std::string(c.wholeRest ? size - c.offset : 16, '\xA5'));

    std::error_code ec;
    try {
      // The keyword lookup is the first statement that reads the damaged pages, so it is where the
      // corruption surfaces and the marker gets written.
      db.GetKeywordLookup()(1, ec);
      FAIL() << "no exception";
    } catch (const IDatabase::TDatabaseException& exception) {
      EXPECT_EQ(exception.GetCode(), c.code);
      EXPECT_TRUE(exception.IsCorruption());
      EXPECT_EQ(exception.GetMessageUtf8(),
                "Database error: '" + File() + "': The database file is damaged.");
    }
    EXPECT_TRUE(Exists(File() + "-corrupted.txt"));
    // The connection keeps the corruption flag, which is what later calls check.
    EXPECT_TRUE(db.GetConnection()->IsCorrupted());

    std::filesystem::remove(File() + "-corrupted.txt");
    // Once the connection is marked, the lookup reports corruption through ec instead of throwing.
    EXPECT_NO_THROW(db.GetKeywordLookup()(1, ec));
    EXPECT_EQ(ec, quorvan::database::makeErrorCode(SQLITE_CORRUPT));
    // The begin fails with the corruption error, but the handler is not
    // called again: it would say so in the log.
    logtest::CapturedLines lines;
    // The marker was removed above; its absence afterwards together with the absent log line shows
    // that the handler ran only once.
    try {
      quorvan::database::Transaction transaction;
      db.BeginExclusiveTransaction(transaction);
      ADD_FAILURE() << "a transaction began";
    } catch (const IDatabase::TDatabaseException& exception) {
      EXPECT_EQ(exception.GetCode(), 11u);
    }
    EXPECT_THAT(lines.Lines(), Not(Contains(HasSubstr("database corrupted"))));
    EXPECT_FALSE(Exists(File() + "-corrupted.txt"));
  }
}

// Errors of the library database name its file, also once it is closed.
TEST_F(TFileDatabaseTest, ErrorsNameTheLibraryFile) {
  // The cases run in order on one object: the fourth closes the database, which is why the last
  // two see a closed database.
  TFileDatabase& db = Open();
  const std::string file = "'" + File() + "'";
  const struct {
    std::function<void()> fail;
    std::string text;
  } cases[] = {
      {[&] { db.GetPlaceIdOf(777777); }, file + ": Unknown File Id"},
      {[&] {
         // A folder id that is not in the library fails with the same unknown-id text as the
         // direct lookup.
         db.SetLibraryFolders({{777777, 0, TString("Ghost")}});
       },
       file + ": Unknown File Id"},
      {[&] {
         SThrowOnErrorCode(std::make_error_code(std::errc::no_such_file_or_directory),
                           quorvan::filesystem::path(File() + "-missing"));
       },
       "'" + File() + "-missing': No such file or directory"},
      {[&] {
         // On a closed object the lookup fails at statement lookup, because Close emptied the
         // registry.
         db.Close();
         db.GetPlaceIdOf(1);
       },
       "Database error: " + file + ": statement not registered"},
      {[&] { db.RemoveKeyword(5); }, "Database error: " + file + ": Database is not open"},
      {[&] { db.GetFileDbCleanup().MarkInheritedBuiltinContent(); },
       "Database error: " + file + ": Database is not open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      c.fail();
      ADD_FAILURE() << "no exception";
    } catch (const TException& exception) {
      EXPECT_EQ(exception.GetMessageUtf8(), c.text);
    }
  }
}

// A library in a folder whose name holds a line feed, a carriage return, an
// escape and a right-to-left override: every error of its open and of its
// use, and every log line meanwhile, names it escaped, never raw.
TEST_F(TFileDatabaseTest, ErrorsAndLogLinesEscapeTheLibrarysFolder) {
  // The folder name ends in a line feed, a carriage return, an escape and the three UTF-8 bytes of
  // a right-to-left override.
  const std::string folder = mFolder.GetPath().string() + "/lib\n\r\x1b\xE2\x80\xAE";
  const std::string file = folder + "/files.db";
  // The expected form writes each of these bytes as a lowercase \x escape.
  const std::string shown = "/lib\\x0a\\x0d\\x1b\\xe2\\x80\\xae/";
  TRefPtr<TFileDatabase> db;
  // The busy timeout keeps the open behind another connection's lock from waiting long before it
  // fails.
  const auto open = [&](std::uint32_t options) {
    db = TRefPtr<TFileDatabase>(new TFileDatabase(options));
    db->SetBusyTimeout(100);
    db->OpenAndFlag(quorvan::filesystem::path(file), TUpgradeCallback());
  };
  // Damages every page after the first of an opened library and then reads, so the corruption
  // handler runs for a file inside the odd folder.
  const auto damageAndRead = [&] {
    open(TFileDatabase::kOptionWritable);
    // The change counter bump inside Overwrite makes the open connection reread the file.
    Overwrite(file, 4096, std::string(ReadBytes(file).size() - 4096, '\xA5'));
    std::error_code ec;
    db->GetKeywordLookup()(1, ec);
  };
  // A prepare step that replaces the copied library with 4096 bytes that form no database.
  const auto noDatabase = [&] { WriteBytes(file, std::string(4096, 'x')); };
  const struct {
    const char* what;
    std::function<void()> prepare; // the library's files, before the open
    std::function<void()> act;
    bool raises;
  } cases[] = {
      {"a read-only open of a missing file", [&] { std::filesystem::remove(file); },
       [&] { open(0); }, true},
      {"a read-only open of a file that is no database", noDatabase, [&] { open(0); }, true},
      {"a writable open that gives a file up", noDatabase,
       [&] { open(TFileDatabase::kOptionWritable); }, false},
      {"a read-only open of a newer version",
       [&] { filedbtest::RawConnection(file).Exec("UPDATE version SET version = 9999"); },
       [&] { open(0); }, true},
      {"an open behind another connection's lock", [] {},
       [&] {
         // The holder's exclusive transaction locks the file until the lambda returns and destroys
         // the holder.
         filedbtest::RawConnection holder(file);
         ASSERT_EQ(holder.Exec("BEGIN EXCLUSIVE"), SQLITE_OK);
         open(0);
       },
       true},
      {"a file the library does not hold", [] {},
       [&] {
         open(TFileDatabase::kOptionWritable);
         db->GetPlaceIdOf(777777);
       },
       true},
      {"damage met after the open", [] {}, damageAndRead, true},
      {"damage met where no marker can be written",
       [&] { std::filesystem::create_symlink(folder + "/gone/marker", file + "-corrupted.txt"); },
       damageAndRead, true},
      {"a backup that cannot replace its destination",
       [&] { std::filesystem::create_directories(folder + "/backup.db/x"); },
       [&] {
         open(TFileDatabase::kOptionWritable);
         db->GetConnection()->Backup(quorvan::filesystem::path(folder + "/backup.db"), -1);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous object is released before its folder is deleted, so it cannot close onto a file
    // that is already gone.
    db = TRefPtr<TFileDatabase>();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(TemplateFile(), file);
    c.prepare();
    logtest::CapturedLines log;
    std::string message;
    try {
      c.act();
    } catch (const TException& exception) {
      message = exception.GetMessageUtf8();
    }
    // A raising case must produce a non-empty message and a quiet one none; a message, when
    // present, must name the folder in escaped form.
    EXPECT_EQ(!message.empty(), c.raises);
    if (!message.empty()) {
      EXPECT_NE(message.find(shown), std::string::npos) << message;
    }
    // findRawControl finds nothing in an empty message, so this check also holds for the cases
    // that do not raise.
    EXPECT_EQ(logtest::findRawControl(message), std::string::npos) << message;
    bool named = false;
    for (const std::string& line : log.Lines()) {
      EXPECT_EQ(logtest::findRawControl(line), std::string::npos) << line;
      named = named || line.find(shown) != std::string::npos;
    }
    // Even the case that gives a file up without raising must log a line that names the folder.
    EXPECT_TRUE(named);
  }
}

// Keyword ids and paths come from the files and ancestors tables; the rows below build a small
// keyword tree under the '<keywords>' root and two files that use it.
TEST_F(TFileDatabaseTest, KeywordQueriesOnTheRealSchema) {
  TFileDatabase& db = Open();
  // "<keywords>" (1) holds Drums (2) with Kick (3), and Bass (5); the place
  // /lib (100) holds a visible a.wav (101, Kick) and a hidden h.wav (102,
  // Bass).
  ASSERT_EQ(OwnExec("INSERT INTO files (file_id, parent_id, name, file_type, place_id, flags)"
                    " VALUES (1, 0, '<keywords>', str2fourcc('fldr'), 0, 3),"
                    "  (2, 1, 'Drums', str2fourcc('keyw'), 0, 3),"
                    "  (3, 2, 'Kick', str2fourcc('keyw'), 0, 3),"
                    "  (5, 1, 'Bass', str2fourcc('keyw'), 0, 3),"
                    "  (100, 0, '/lib', str2fourcc('fldr'), 0, 3),"
                    "  (101, 100, 'a.wav', 0, 100, 3), (102, 100, 'h.wav', 0, 100, 4);"
                    "INSERT INTO places (file_id, folder_kind, name) VALUES (100, 0, '/lib');"
                    "INSERT INTO keywords VALUES (101, 3), (102, 5);"
                    "INSERT INTO ancestors VALUES (2, 1), (3, 2), (3, 1), (5, 1),"
                    "  (101, 100), (102, 100);"),
            SQLITE_OK);
  struct Case {
    std::int32_t id;
    Keyword expected;
  };
  // A keyword's path joins its names below the root with '|', so the root itself gives an empty
  // path; a file id (101) and id 0 give an empty Keyword, and none of these sets ec.
  const Case cases[] = {
      {1, {1, "", false}},
      {3, {3, "Drums|Kick", false}},
      {5, {5, "Bass", false}},
      {101, {}},
      {0, {}},
  };
  std::error_code ec;
  for (const Case& c : cases) {
    EXPECT_EQ(db.GetKeywordLookup()(c.id, ec), c.expected) << c.id;
    EXPECT_FALSE(ec) << c.id;
  }
  // Only the lookup by id is prepared on opening; the others prepare their
  // statements on the handle when first run.
  quorvan::database::Database& handle = *db.GetDatabase();
  // Spaces around each path segment are trimmed, and names compare case-sensitively, so 'drums'
  // finds nothing and gives 0.
  EXPECT_EQ(quorvan::vesk_library::keywordIdForPath(handle, " Drums | Kick ", ec), 3);
  EXPECT_EQ(quorvan::vesk_library::keywordIdForPath(handle, "drums", ec), 0);
  // Bass (5) is left out because its only file is the hidden h.wav, while Drums (2) appears as the
  // ancestor of Kick, which the visible a.wav uses.
  std::vector<Keyword> inUse = quorvan::vesk_library::keywordsInUse(handle, ec);
  EXPECT_FALSE(ec);
  // Sorting by id keeps the comparison independent of the order in which keywordsInUse returns its
  // rows.
  std::sort(inUse.begin(), inUse.end(), [](auto& a, auto& b) { return a.id < b.id; });
  EXPECT_EQ(inUse, (std::vector<Keyword>{{2, "Drums", false}, {3, "Drums|Kick", false}}));
}

// A child adds rows inside a transaction, more than the page cache holds, and
// is killed before its commit.
TEST_F(TFileDatabaseTest, AKillDuringAWriteLosesOnlyTheUncommittedRows) {
  // The bytes before the fork are kept, to prove afterwards that the child's uncommitted pages
  // reached the file.
  const std::string before = ReadBytes(File());
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  // The child must end by SIGKILL; any exception leads to _exit(3), which skips the destructors
  // and exit handlers of the copied process, and the parent's WIFSIGNALED assertion then fails.
  if (child == 0) {
    try {
      TFileDatabase db(TFileDatabase::kOptionWritable);
      db.SetBusyTimeout(100);
      db.Open(quorvan::filesystem::path(File()), TUpgradeCallback());
      // With a 10-page cache, 2000 rows of about 210 bytes each cannot all stay in memory, so
      // dirty pages spill into the file before the commit.
      db.GetConnection()->Exec("PRAGMA cache_size = 10");
      quorvan::database::Transaction transaction;
      db.BeginExclusiveTransaction(transaction);
      for (int i = 0; i < 2000; ++i) {
        const std::string name =
            "Kick Drum " + std::to_string(i) + std::string(200, static_cast<char>('a' + i % 26));
        db.FindStatement(KInsertFileStmt)->BindInt(":parentid", 0).BindUtf8(":name", name).Exec();
        db.FindStatement(KSqlInsertSearchAggregationStmt)
            ->BindUtf8(":sys", name)
            .BindUtf8(":tags", "Loop Snare")
            .Exec();
      }
      ::raise(SIGKILL);
    } catch (...) {
    }
    ::_exit(3);
  }
  // The parent waits for this child only and requires that a signal ended it, not a normal exit.
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  // The child's pages reached the file: the journal must undo them.
  ASSERT_NE(ReadBytes(File()), before);

  // Opening again finds the journal left by the killed writer and rolls the file back before the
  // checks.
  Open();
  EXPECT_EQ(OwnRows("PRAGMA integrity_check"), Strings{"ok"});
  // The FTS 'integrity-check' command returns SQLITE_OK only if the full-text index agrees with
  // its content, so the rollback must have restored both tables together.
  EXPECT_EQ(OwnExec("INSERT INTO search_aggregation (search_aggregation) VALUES "
                    "('integrity-check')"),
            SQLITE_OK);
  EXPECT_EQ(OwnRows("SELECT (SELECT count(*) FROM files), (SELECT count(*) FROM "
                    "search_aggregation)"),
            Strings{"0|0"});
  EXPECT_EQ(OwnRows("SELECT version, platform FROM version"), Strings{"1218|1"});
}

// Damaged copies of a file with rows, each opened read-only: the open
// succeeds or throws, and a search on what opened fails cleanly.
TEST_F(TFileDatabaseTest, DamagedFilesOpenReadOnlyOrThrow) {
  // 300 rows in both tables give enough pages that the full-text shadow tables occupy pages of
  // their own, away from page 1.
  Open();
  ASSERT_EQ(OwnExec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
                    " INSERT INTO search_aggregation (sys, tags)"
                    " SELECT 'KickDrum' || i || ' Loop' || (i % 7), 'Tag' || i FROM n;"
                    "INSERT INTO files (name, aggr_id) SELECT sys, rowid FROM search_aggregation;"),
            SQLITE_OK);
  // Ordered by name, the roots are those of the content, segdir and segments tables, in that
  // order, which the cases below rely on.
  const std::vector<std::string> ftsRoots =
      OwnRows("SELECT rootpage FROM sqlite_master WHERE name IN ('search_aggregation_segments',"
              " 'search_aggregation_segdir', 'search_aggregation_content') ORDER BY name");
  ASSERT_EQ(ftsRoots.size(), 3u);
  CloseDatabase();
  const std::string source = ReadBytes(File());
  // rootpage is 1-based and each page is 4096 bytes, so root page 3 starts at offset 8192.
  const auto page = [](const std::string& root) { return (std::stoul(root) - 1) * 4096; };

  struct Case {
    const char* name;
    std::size_t offset;
    std::string bytes; // empty: truncate at offset
  };
  const Case cases[] = {
      {"magic", 0, std::string(16, '\0')},
      {"page size", 16, std::string("\x03\x00", 2)},
      {"header fields", 18, std::string(82, '\xFF')},
      {"schema cookie", 40, std::string("\x7F\xFF\xFF\xFF", 4)},
      {"page 1 b-tree header", 100, std::string(12, '\xA5')},
      {"page 1 cells", 112, std::string(3984, '\xA5')},
      {"schema text", source.find("CREATE TABLE files"), "CREATE TABLX files"},
      {"fts content page", page(ftsRoots[0]), std::string(4096, '\xA5')},
      {"fts segment index", page(ftsRoots[1]) + 8, std::string(64, '\x7F')},
      {"fts segments page", page(ftsRoots[2]), std::string(4096, '\0')},
      {"last page", source.size() - 4096, std::string(4096, '\xA5')},
      {"truncated to 0", 0, ""},
      {"truncated in the header", 60, ""},
      {"truncated to page 1", 4096, ""},
      {"truncated in half", source.size() / 2, ""},
  };
  int opened = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // source.find returns npos when the text is missing, and this assertion stops such a case
    // before replace or resize could throw.
    ASSERT_LE(c.offset, source.size());
    std::string damaged = source;
    // An empty bytes string means truncation, so the 'truncated to 0' case writes an empty file.
    if (c.bytes.empty())
      damaged.resize(c.offset);
    else
      damaged.replace(c.offset, c.bytes.size(), c.bytes);
    const std::string file = mFolder.GetPath().string() + "/damaged.db";
    // The marker left by the previous case is removed, so each case starts without one.
    std::filesystem::remove(file + "-corrupted.txt");
    WriteBytes(file, damaged);

    TRefPtr<TFileDatabase> db(new TFileDatabase(0));
    db->SetBusyTimeout(100);
    // A failed open only skips the case; what matters is that it throws instead of crashing.
    try {
      db->OpenAndFlag(quorvan::filesystem::path(file), TUpgradeCallback());
    } catch (const TException&) {
      continue;
    }
    ++opened;
    // The raw queries go to the sqlite3 handle and their results are ignored: they only have to
    // run through without crashing.
    sqlite3* handle = db->GetConnection()->GetConnection();
    filedbtest::QueryRows(handle, "SELECT rowid FROM search_aggregation WHERE sys MATCH 'kick*'");
    filedbtest::QueryRows(handle, "SELECT count(*) FROM files");
    // The keyword lookup may succeed on an undamaged part, but if it throws, the error must be
    // classed as corruption.
    try {
      std::error_code ec;
      db->GetKeywordLookup()(1, ec);
    } catch (const IDatabase::TDatabaseException& exception) {
      EXPECT_TRUE(exception.IsCorruption());
    }
  }
  // The damage beyond page 1 stays unseen until a statement reads it.
  EXPECT_GT(opened, 0);
}

} // namespace
