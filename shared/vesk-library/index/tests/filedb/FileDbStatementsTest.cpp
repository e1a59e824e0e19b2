/*
 * Tests the file database's named SQL statements against a real schema. A fresh files.db is built
 * once per suite with the library's SQL functions and search tokenizer registered, and each test
 * then works on its own in-memory copy of that file, plus the connection's temporary views and
 * tables. The helpers run, change and value prepare a statement, bind named parameters and return
 * rows as space-joined text. addRow, addPlace and the metadata helpers write rows through the same
 * statements the library uses. The first test checks the statement registry against a table built
 * from the constants, and the others check behaviour such as place assignment, ancestor closure,
 * visibility flags and clean-ups, with VisibilityStatementsTest adding a fixed tree for the flag
 * statements.
 */
#include "quorvan/vesk_library/FileDbStatements.h"

#include "quorvan/testing/SqliteRows.h"
#include "quorvan/testing/TempFolder.h"
#include "quorvan/vesk_library/FileDbSchema.h"
#include "quorvan/vesk_library/filedb/LibrarySqlFunctions.h"
#include "quorvan/vesk_library/filedb/SearchTokenizer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace {

// File-kind values for folders and presets, passed as :filekind when a test adds rows.
constexpr std::int64_t kFolderKind = 0x100;
constexpr std::int64_t kPresetKind = 0x020;
// File type of the patching-product device rows in the visibility tree.
constexpr std::int64_t kPatchingProductType = 1903849517; // 'qzp-'

// Lets Connection close a database through unique_ptr; sqlite3_close_v2 defers the close until any
// statements still open are finalized.
struct ConnectionCloser {
  void operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

// Exposes SMapFileTypeToFileKind as a one-argument SQL function; the argument is read as int64, so
// SQLite converts NULL to 0 and text by its usual rules.
void mapFileTypeToFileKind(sqlite3_context* context, int, sqlite3_value** argv) {
  sqlite3_result_int64(context, SMapFileTypeToFileKind(sqlite3_value_int64(argv[0])));
}

// What the file database registers on a connection before its schema runs.
void registerLibrary(sqlite3* db) {
  // SQLite only allows a function in index expressions and CHECK constraints when it is flagged
  // deterministic, and it must be registered before the schema script runs.
  ASSERT_EQ(sqlite3_create_function(db, "map_filetype_to_filekind", 1,
                                    SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                    &mapFileTypeToFileKind, nullptr, nullptr),
            SQLITE_OK);
  // SQLite refuses the two-argument fts3_tokenizer call below unless this option is on.
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 1, nullptr);
  const sqlite3_tokenizer_module* module = SQuorvanTokenizerModule();
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT fts3_tokenizer('QuorvanTokenizer', ?1)", -1, &statement,
                               nullptr),
            SQLITE_OK);
  // fts3_tokenizer takes the module's address as a blob of pointer size, so the blob is the bytes
  // of the pointer variable itself. SQLITE_STATIC is enough because module outlives the step.
  sqlite3_bind_blob(statement, 1, &module, sizeof module, SQLITE_STATIC);
  EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW);
  sqlite3_finalize(statement);
  SRegisterFileDatabaseSqlFunctions(db);
}

void exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  // A failure is reported with SQLite's message and the SQL text but does not end the test;
  // sqlite3_free accepts the null message left by a successful call.
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK)
      << (message ? message : "") << " in " << sql;
  sqlite3_free(message);
}

// One named parameter and its value; run binds the int64 alternative as an integer and the string
// as text.
struct Bind {
  const char* name;
  std::variant<std::int64_t, std::string> value;
};

// Every row of a statement, its columns joined by " " (NULL as "NULL"), or
// "error: " and the message.
using Rows = std::vector<std::string>;

// For statements without an order.
Rows sorted(Rows rows) {
  // Sorting the text rows makes the comparison independent of the order in which SQLite returns
  // them.
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The file database's statements over a copy of a fresh files.db, with the
// functions, the tokenizer and the temporary objects of a real connection.
class FileDbStatementsTest : public ::testing::Test {
protected:
  // Runs once for the whole suite. It builds files.db on disk with the same registrations, page
  // size and schema script as a real file, and the tests only ever read this file, to copy it.
  static void SetUpTestSuite() {
    sFolder = new quorvan::testing::TempFolder("filedb-statements");
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(sFolder->At("files.db").c_str(), &raw), SQLITE_OK);
    Connection db(raw);
    registerLibrary(raw);
    // page_size only takes effect before the first table is created, so it precedes the schema
    // script.
    exec(raw, "PRAGMA page_size = 4096");
    // The schema script runs inside one transaction, so its many CREATE statements share a single
    // commit.
    exec(raw, "BEGIN");
    exec(raw, kFileDbSchemaSql);
    exec(raw, "COMMIT");
  }
  static void TearDownTestSuite() {
    delete sFolder;
    sFolder = nullptr;
  }

  // Gives each test a private in-memory copy of the suite's file, so writes in one test never
  // reach another.
  void SetUp() override {
    sqlite3* source = nullptr;
    // A read-only open is enough because the backup below only reads the source.
    ASSERT_EQ(
        sqlite3_open_v2(sFolder->At("files.db").c_str(), &source, SQLITE_OPEN_READONLY, nullptr),
        SQLITE_OK);
    Connection sourceDb(source);
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    mDb.reset(raw);
    // Waits up to 100 ms when the copy's connection meets a lock, instead of failing at once.
    sqlite3_busy_timeout(raw, 100);
    // Copies every page of the file's main database into the memory database in one step (-1),
    // including its schema and statistics.
    sqlite3_backup* backup = sqlite3_backup_init(raw, "main", source, "main");
    ASSERT_NE(backup, nullptr);
    EXPECT_EQ(sqlite3_backup_step(backup, -1), SQLITE_DONE);
    EXPECT_EQ(sqlite3_backup_finish(backup), SQLITE_OK);
    // Functions, the tokenizer registration and temporary objects belong to a connection and are
    // not part of the copied pages, so they are set up again on the copy.
    registerLibrary(raw);
    exec(raw, kFileDbRootsViewSql);
    exec(raw, kFileDbUnavailablePlacesSql);
    exec(raw, kFileDbUserKeywordsSql);
  }

  sqlite3* db() const { return mDb.get(); }

  // Prepares one statement, binds each Bind by name and returns every row. A prepare error, or an
  // error while stepping, comes back as a single 'error: ...' row, so tests can assert on it.
  Rows run(const char* sql, const std::vector<Bind>& binds = {}) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db(), sql, -1, &statement, nullptr) != SQLITE_OK)
      return {"error: " + std::string(sqlite3_errmsg(db()))};
    for (const Bind& bind : binds) {
      // A name the statement lacks gives index 0. That case is reported as a test failure and the
      // bind skipped, so a misspelt parameter in a test is never silently ignored.
      const int index = sqlite3_bind_parameter_index(statement, bind.name);
      if (index == 0) {
        ADD_FAILURE() << "no parameter " << bind.name << " in " << sql;
        continue;
      }
      // Integers bind as int64 and text is copied by SQLite (SQLITE_TRANSIENT). Parameters a test
      // leaves out stay NULL.
      if (const auto* number = std::get_if<std::int64_t>(&bind.value))
        sqlite3_bind_int64(statement, index, *number);
      else
        sqlite3_bind_text(statement, index, std::get<std::string>(bind.value).c_str(), -1,
                          SQLITE_TRANSIENT);
    }
    Rows rows = quorvan::testing::stepRowsAsText(statement, " ");
    sqlite3_finalize(statement);
    return rows;
  }

  // Runs a statement that answers no rows; fails the test on an error.
  void change(const char* sql, const std::vector<Bind>& binds = {}) {
    EXPECT_EQ(run(sql, binds), Rows{}) << sql;
  }

  std::string value(const char* sql, const std::vector<Bind>& binds = {}) {
    Rows rows = run(sql, binds);
    // Anything but exactly one row becomes '(N rows)', so a comparison against a single value
    // shows the count when a statement returns none or several.
    return rows.size() == 1 ? rows[0] : "(" + std::to_string(rows.size()) + " rows)";
  }

  // A row inserted and linked below its parent as the writing code does.
  std::int64_t addRow(std::int64_t parent, const std::string& name, std::int64_t kind = 0,
                      std::int64_t flags = 3, std::int64_t type = 0,
                      const std::string& deviceId = "") {
    // Binds every parameter of the insert, with a fixed date of 1000 and size of 10; those two
    // numbers reappear in the expected rows of the copy and rescan tests.
    change(KInsertFileStmt, {{":parentid", parent},
                             {":filetype", type},
                             {":filekind", kind},
                             {":moddate", 1000},
                             {":filesize", 10},
                             {":name", name},
                             {":flags", flags},
                             {":scannerversion", 0},
                             {":devicetype", 0},
                             {":device_arch", 0},
                             {":deviceid", deviceId},
                             {":subtype", 0}});
    // Read right after the insert, before the ancestor insert can change the last rowid.
    const std::int64_t id = sqlite3_last_insert_rowid(db());
    // Roots use parent 0 and get no ancestor link. Only the parent is given for other rows, yet
    // AncestorsStayTheClosureOfTheTree shows the stored pairs still form the full closure.
    if (parent > 0)
      change(KInsertAncestorRelationStmt, {{":fileid", id}, {":parentid", parent}});
    return id;
  }

  std::int64_t addPlace(std::int64_t id, std::int64_t kind) {
    // Every place gets the name 'p', which is why rows of KLoadLibraryRootsStmt end in ' p'.
    change(KInsertLibraryFolderStmt, {{":fileid", id}, {":kind", kind}, {":name", "p"}});
    return id;
  }

  std::int64_t keyId(const char* keyName) {
    // The key id comes from the metadatakeyid SQL function, so tests name keys as text instead of
    // hard-coding ids.
    return std::stoll(value("SELECT metadatakeyid(?1)", {{"?1", std::string(keyName)}}));
  }

  void addIntMetadata(std::int64_t file, const char* keyName, std::int64_t number) {
    // For integer metadata, the number itself is passed as :valueid and no metadata_values row is
    // written.
    change(KInsertMetadataRefValueStmt,
           {{":fileid", file}, {":key", keyId(keyName)}, {":valueid", number}});
  }

  void addTextMetadata(std::int64_t file, const char* keyName, const std::string& text) {
    // Text values are shared: an existing metadata_values row with the same text is reused,
    // otherwise one is inserted and its rowid becomes the value id.
    Rows found = run(KFindMetadataValueQuery, {{":value", text}});
    if (found.empty()) {
      change(KInsertMetadataValueStmt, {{":value", text}});
      found = {std::to_string(sqlite3_last_insert_rowid(db()))};
    }
    addIntMetadata(file, keyName, std::stoll(found[0]));
  }

  // Shared by every test in the suite, from SetUpTestSuite until TearDownTestSuite deletes it.
  static quorvan::testing::TempFolder* sFolder;
  // The current test's in-memory copy, closed by ConnectionCloser when it is reset or the fixture
  // is destroyed.
  Connection mDb;
};

quorvan::testing::TempFolder* FileDbStatementsTest::sFolder = nullptr;

// One expected registry entry: the constant's text, its name as written in code, and its named
// parameters in order.
struct StatementRow {
  const char* sql;
  const char* name;
  std::vector<std::string> parameters;
};

// #K turns the constant's identifier into its name string, so the name in each row always matches
// the symbol it was built from.
#define ROW(K, ...)                                                                                \
  StatementRow {                                                                                   \
    K, #K, {                                                                                       \
      __VA_ARGS__                                                                                  \
    }                                                                                              \
  }

// The statements in registration order with their parameters in order of
// first appearance.
const StatementRow kStatementTable[] = {
    ROW(KAllChildrenQuery, ":fileid"),
    ROW(KAllDescendantFilesQuery, ":ancestorid"),
    ROW(KAllDescendantIdsQuery, ":ancestorid"),
    ROW(KAncestorIdsOfFileQuery, ":fileid"),
    ROW(KAssignKeywordToFileStmt, ":fileid", ":keywid"),
    ROW(KCopyDeviceIdsFromMetadataIntoDevicesForFileIdStmt, ":fileid"),
    ROW(KCopyFeValuesStmt, ":newfileid", ":fileid"),
    ROW(KCopyFileDeviceReferencesFromMetadataIntoFileDevicesForFileIdStmt, ":fileid"),
    ROW(KCopyFileIntoQuery, ":newparentid", ":fileid"),
    ROW(KCopyMetadataRefIntoQuery, ":newfileid", ":fileid"),
    ROW(KCountChildrenQuery, ":fileid"),
    ROW(KCountSubfolderChildrenQuery, ":parentid"),
    ROW(KDeleteAllFileDevicesForFileStmt, ":fileid"),
    ROW(KDeleteAllFromLibraryFoldersStmt),
    ROW(KDeleteAllFromUnavailPlaceStmt),
    ROW(KDeleteAncestorBottomRelationStmt, ":fileid"),
    ROW(KDeleteAncestorRelationsForLeafStmt, ":fileid"),
    ROW(KDeleteAncestorRelationsForNodeStmt, ":fileid"),
    ROW(KDeleteDanglingKeywords),
    ROW(KDeleteDescendantTreeStmt, ":fileid"),
    ROW(KDeleteFeValuesTreeStmt, ":fileid"),
    ROW(KDeleteFileStmt, ":fileid"),
    ROW(KDeleteKeywordMappingStmt, ":fileid", ":keywid"),
    ROW(KDeleteMetadataRefStmt, ":fileid"),
    ROW(KDeleteMetadataRefTreeStmt, ":fileid"),
    ROW(KDeleteMetadataReferencesForFileId, ":fileid"),
    ROW(KDeleteSearchAggregationTreeStmt, ":ancestorid"),
    ROW(KDeleteUnreferencedAncestorEntriesStmt),
    ROW(KDeleteUnreferencedKeywordsStmt),
    ROW(KDeleteUnreferencedMetadataValuesStmt),
    ROW(KDropAllUserKeywordsStmt),
    ROW(KFileFlagsStmt, ":fileid"),
    ROW(KFileIdsForKeywordQuery, ":keywid"),
    ROW(KFindChildFileQuery, ":parentid", ":name"),
    ROW(KFindFilesByFileNameInFolderQuery, ":ancestorid", ":name"),
    ROW(KFindFilesByFileNameQuery, ":name"),
    ROW(KFindKeywordInFolderQuery, ":parentid", ":name"),
    ROW(KFindMetadataValueQuery, ":value"),
    ROW(KFindPackInFolderQuery, ":parent_id", ":name", ":filetype"),
    ROW(KFindPluginInFolderQuery, ":parentid", ":name", ":deviceid"),
    ROW(KFindRootQuery, ":name"),
    ROW(KGetDeviceVirtualPathQuery, ":fileid"),
    ROW(KGetFileQuery, ":fileid"),
    ROW(KGetMetadataSampleDataForFileId, ":fileid", ":samplekeyid"),
    ROW(KGetMetadataValuesForFileQuery, ":fileid"),
    ROW(KGetNonTransientMetadataValuesForFileQuery, ":fileid"),
    ROW(KGetParentIdQuery, ":fileid"),
    ROW(KGetPlaceAncestorsStmt, ":fileid"),
    ROW(KGetPlaceIdQuery, ":fileid"),
    ROW(KGetPluginsPlaceIdQuery),
    ROW(KGetSamplesWithAncestor, ":ancestor_id"),
    ROW(KHasOutdatedFilesQuery, ":fileid"),
    ROW(KIncreaseUseCountQuery, ":fileid", ":limit"),
    ROW(KIncrementFeValuesUpdateCount),
    ROW(KInsertAncestorPairStmt, ":fileid", ":ancestorid"),
    ROW(KInsertAncestorRelationStmt, ":fileid", ":parentid"),
    ROW(KInsertFileStmt, ":parentid", ":filetype", ":filekind", ":moddate", ":filesize", ":name",
        ":flags", ":scannerversion", ":devicetype", ":device_arch", ":deviceid", ":subtype"),
    ROW(KInsertLibraryFolderStmt, ":fileid", ":kind", ":name"),
    ROW(KInsertMetadataRefValueStmt, ":fileid", ":key", ":valueid"),
    ROW(KInsertMetadataValueStmt, ":value"),
    ROW(KInsertUnavailPlaceStmt, ":fileid"),
    ROW(KInsertUserKeywordsStmt, ":fileid"),
    ROW(KIsFileAFolderQuery, ":fileid"),
    ROW(KKeywordIdsForFileQuery, ":fileid"),
    ROW(KLoadLibraryRootsStmt),
    ROW(KMarkFilesForVirtualFolderReconsiderationInTreeStmt, ":filemask", ":rootid"),
    ROW(KMarkFilesForVirtualFolderReconsiderationStmt, ":filemask"),
    ROW(KMarkUnusedFilesAsOutdatedStmt, ":fileid"),
    ROW(KMaxUseCountQuery),
    ROW(KResetAllDeviceFolderVisibilityFlagsStmt, ":vizflags"),
    ROW(KResetUnusedFilesMarkForTreeStmt, ":fileid"),
    ROW(KResetVirtualFolderReconsiderationFlagStmt, ":fileid"),
    ROW(KResetVisibilityForPresetsOfDevicesByProductIdStmt, ":vizflags"),
    ROW(KSetDeviceFolderVisibilityFlagsForFilesStmt, ":vizflags", ":newvizflags", ":deviceid"),
    ROW(KSetModDateStmt, ":moddate", ":fileid"),
    ROW(KSetUseCountQuery, ":newusecount", ":fileid"),
    ROW(KSetVisibilityFlagsForQuorvanFolderInfoRecursively, ":vizflags", ":newvizflags"),
    ROW(KSetVisibilityFlagsForAllFilesStmt, ":vizflags", ":newvizflags"),
    ROW(KSetVisibilityFlagsForFileStmt, ":vizflags", ":newvizflags", ":fileid"),
    ROW(KSetVisibilityFlagsForFilesStmt, ":vizflags", ":newvizflags", ":folderid"),
    ROW(KSetVisibilityFlagsForFilesUnconditionallyStmt, ":vizflags", ":newvizflags", ":folderid"),
    ROW(KSetVisibilityForDeviceFoldersByProductIdStmt, ":productid", ":newvizflags"),
    ROW(KSetVisibilityForPresetsOfDevicesByProductIdStmt, ":vizflags", ":productid"),
    ROW(KSetVisibilityForUnbrowsableFoldersStmt),
    ROW(KSiblingsQuery, ":fileid"),
    ROW(KSqlCleanupUnusedSearchAggregationStmt),
    ROW(KSqlDeleteAllVFolderPatternsStmt),
    ROW(KSqlDeleteAllVFoldersStmt),
    ROW(KSqlDeleteUnreferencedSearchAggregationValuesStmt),
    ROW(KSqlDescendantXmpFilesQuery, ":rootid"),
    ROW(KSqlFileBelowLibraryRoots, ":fileid"),
    ROW(KSqlFileBelowReadOnlyLibraryRootsQuery, ":fileid"),
    ROW(KSqlFileDataForRescanningQuery, ":fileid"),
    ROW(KSqlFileTypeScannerVersionsQuery),
    ROW(KSqlFilesInFolderForRescanQuery, ":parentid"),
    ROW(KSqlFilesWithBrokenPatchRefQuery, ":qdvfiletypeid"),
    ROW(KSqlGetFileDataQuery, ":fileid"),
    ROW(KSqlGetFileNameByIdQuery, ":fileid"),
    ROW(KSqlGetFileTypeForFileQuery, ":fileid"),
    ROW(KSqlGetScannerVersionForFileQuery, ":fileid"),
    ROW(KSqlGetUserDataQuery, ":fileid"),
    ROW(KSqlInsertSearchAggregationStmt, ":sys", ":tags"),
    ROW(KSqlInsertVFolderPatternStmt, ":vfolderid", ":name"),
    ROW(KSqlInsertVFolderStmt, ":groupid", ":name"),
    ROW(KSqlLoadLibraryFoldersFileIdStmt),
    ROW(KSqlSetAggrIdOnFileStmt, ":aggrid", ":mdversion", ":fileid"),
    ROW(KUpdateCloudManagerDataStmt, ":editsource", ":editdate", ":syncflag", ":fileid"),
    ROW(KUpdateCrateDataStmt, ":editsource", ":editdate", ":fileid"),
    ROW(KUpdateFileNameStmt, ":newname", ":fileid"),
    ROW(KUpdateFileParentIdStmt, ":newparentid", ":fileid"),
    ROW(KUpdateDeviceIdInFilesStmt, ":newdeviceid", ":olddeviceid"),
    ROW(KUpdateDeviceIdInDevicesStmt, ":newdeviceid", ":olddeviceid"),
    ROW(KUpdateDeviceIdValueIdInMetadataStmt, ":newvalueid", ":oldvalueid"),
    ROW(KUpdateFileStmt, ":filetype", ":subtype", ":filekind", ":moddate", ":filesize",
        ":scannerversion", ":devicetype", ":device_arch", ":deviceid", ":fileid"),
    ROW(KUpdateFileWithoutScannerVersionStmt, ":filetype", ":subtype", ":filekind", ":moddate",
        ":filesize", ":devicetype", ":device_arch", ":deviceid", ":fileid"),
    ROW(KUpdateFilesWithPlaceIdAndAncestorToPlaceIdStmt, ":toplaceid", ":placeid", ":ancestorid"),
    ROW(KUpdateFilesWithPlaceIdToPlaceIdStmt, ":toplaceid", ":placeid"),
    ROW(KUpdateHasFeaturesFlagForFileStmt, ":fileid"),
    ROW(KUpdateLibraryFoldersLevelStmt),
    ROW(KUpdateSubtypeStmt, ":subtype", ":fileid"),
    ROW(KUseCountQuery, ":fileid"),
};

#undef ROW

// The list registers every constant under its own name, in order, and each
// text is one statement that prepares, as the registry prepares it, with
// exactly the named parameters its callers bind.
TEST_F(FileDbStatementsTest, EveryStatementPreparesWithItsNamedParameters) {
  // The lengths must match before entries can be compared by position; a statement added to the
  // registry without a row here stops the test.
  ASSERT_EQ(std::size(kStatementTable), kFileDatabaseStatements.size());
  for (std::size_t i = 0; i < kFileDatabaseStatements.size(); ++i) {
    const StatementRow& row = kStatementTable[i];
    const TNamedStatement& registered = kFileDatabaseStatements[i];
    SCOPED_TRACE(row.name);
    // EXPECT_EQ is used rather than EXPECT_STREQ, so, as the message says, the entry must be the
    // constant's own array, not another copy of its text.
    EXPECT_EQ(registered.mSql, row.sql) << "not the constant's own array";
    EXPECT_STREQ(registered.mName, row.name);

    // The name goes in front as an SQL comment, which SQLite skips when it prepares the statement.
    const std::string text = "/*" + std::string(row.name) + "*/" + row.sql;
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db(), text.c_str(), -1, &statement, &tail), SQLITE_OK)
        << sqlite3_errmsg(db());
    // tail points just past the first complete statement. Only spaces, newlines and semicolons may
    // follow, so a constant holding a second statement fails here instead of having that statement
    // silently ignored by prepare.
    EXPECT_EQ(std::string(tail).find_first_not_of(" \n;"), std::string::npos)
        << "more than one statement";
    std::vector<std::string> parameters;
    // SQLite numbers parameters by first appearance and gives a repeated name the same number, so
    // each name is listed once; a bare '?' has no name and shows as '(unnamed)'.
    for (int p = 1; p <= sqlite3_bind_parameter_count(statement); ++p) {
      const char* name = sqlite3_bind_parameter_name(statement, p);
      parameters.push_back(name ? name : "(unnamed)");
    }
    EXPECT_EQ(parameters, row.parameters);
    sqlite3_finalize(statement);
  }
}

// Insert, copy and re-parenting put a row in the place of its new parent:
// none under no parent, the parent when it is a place, else the parent's
// place. A missing parent is refused and writes nothing.
TEST_F(FileDbStatementsTest, PlaceOfANewOrMovedRowFollowsItsParent) {
  // root is a place of kind 0 and nested a place of kind 3 below it, with two plain folders in
  // between; source is a file inside nested, which the copy writer copies.
  const std::int64_t root = addPlace(addRow(0, "/", kFolderKind), 0);
  const std::int64_t folder = addRow(root, "a", kFolderKind);
  const std::int64_t deeper = addRow(folder, "b", kFolderKind);
  const std::int64_t nested = addPlace(addRow(deeper, "nested", kFolderKind), 3);
  const std::int64_t inNested = addRow(nested, "c", kFolderKind);
  const std::int64_t source = addRow(inNested, "source.wav");

  struct Case {
    const char* parentName;
    std::int64_t parent;
    std::string place;
  };
  // 'refused' marks parent 999, which has no row.
  const Case cases[] = {
      {"no parent", 0, "0"},
      {"a root place", root, std::to_string(root)},
      {"a folder in the root", folder, std::to_string(root)},
      {"two levels down", deeper, std::to_string(root)},
      {"a nested place", nested, std::to_string(nested)},
      {"a folder in the nested place", inNested, std::to_string(nested)},
      {"a missing row", 999, "refused"},
  };
  struct Writer {
    const char* name;
    std::function<Rows(std::int64_t parent)> write;
  };
  const Writer writers[] = {
      {"insert",
       [&](std::int64_t parent) {
         // Only the parent, name and flags are bound; every other parameter stays NULL.
         return run(KInsertFileStmt, {{":parentid", parent}, {":name", "new"}, {":flags", 3}});
       }},
      {"copy",
       [&](std::int64_t parent) {
         // Every copy is made from source, so the new rows differ only in their parent.
         return run(KCopyFileIntoQuery, {{":newparentid", parent}, {":fileid", source}});
       }},
      {"re-parent",
       [&](std::int64_t parent) {
         // Each case moves a fresh row from under root, so its place always starts as root.
         const std::int64_t moved = addRow(root, "moved");
         return run(KUpdateFileParentIdStmt, {{":newparentid", parent}, {":fileid", moved}});
       }},
  };
  for (const Writer& writer : writers) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(writer.name) + " under " + c.parentName);
      const Rows result = writer.write(c.parent);
      // Earlier cases and writers may have left rows under the same parent, so the newest one, the
      // row just written, is checked.
      const std::string written =
          value("SELECT place_id FROM files WHERE parent_id = ?1 AND file_id = "
                "(SELECT MAX(file_id) FROM files WHERE parent_id = ?1)",
                {{"?1", c.parent}});
      // For parent 999, the write must fail on a NOT NULL constraint and leave no row under 999.
      if (c.place == "refused") {
        ASSERT_EQ(result.size(), 1u);
        EXPECT_NE(result[0].find("NOT NULL constraint failed"), std::string::npos) << result[0];
        EXPECT_EQ(value("SELECT COUNT(*) FROM files WHERE parent_id = 999"), "0");
      } else {
        EXPECT_EQ(result, Rows{});
        EXPECT_EQ(written, c.place);
      }
    }
  }
}

// A row inserted with nothing but its parent and name is visible in browsing
// and search, uncoloured, and in no place.
TEST_F(FileDbStatementsTest, FreshRowTakesTheDefaults) {
  // Every other parameter is left unbound and so is NULL, yet flags and colors end as 3 and 1, so
  // the insert falls back to defaults for NULL values.
  change(KInsertFileStmt, {{":parentid", 0}, {":name", "root"}});
  EXPECT_EQ(value("SELECT flags, colors, place_id, use_count, md_version FROM files"), "3 1 0 0 0");
}

// A copy takes the scanned columns of its source and the schema defaults for
// everything a user or a later write sets.
TEST_F(FileDbStatementsTest, CopiedRowKeepsScannedColumnsAndTakesDefaultsForTheRest) {
  const std::int64_t root = addRow(0, "/", kFolderKind);
  // Kind 0x04, flags 0x1F7 (503), type 7 and a device id give the source's scanned columns values
  // that differ from the defaults.
  const std::int64_t source = addRow(root, "s.wav", 0x04, 0x1F7, 7, "dev.id");
  // Sets the remaining columns to non-default values, so the copy shows which ones it carries over
  // and which ones it resets.
  change("UPDATE files SET subtype = 5, scanner_version = 9, fe_version = 15, device_type = 2,"
         " device_arch = 3, colors = 9, md_version = 11, use_count = 4, aggr_id = 6,"
         " edit_source = 'cloud', edit_date = 77 WHERE file_id = ?1",
         {{"?1", source}});
  change(KCopyFileIntoQuery, {{":newparentid", root}, {":fileid", source}});
  const std::int64_t copy = sqlite3_last_insert_rowid(db());

  const char* columns =
      "SELECT parent_id, file_type, subtype, file_kind, mod_date, file_size, name, device_type,"
      " device_arch, device_id, scanner_version, fe_version, flags, colors, md_version,"
      " use_count, aggr_id, edit_source, edit_date FROM files WHERE file_id = ?1";
  EXPECT_EQ(value(columns, {{"?1", source}}),
            std::to_string(root) + " 7 5 4 1000 10 s.wav 2 3 dev.id 9 15 503 9 11 4 6 cloud 77");
  // The source keeps flags 503, while the copy has flags 3, colors 1, md_version 0, use_count 0,
  // and NULL aggr_id and edit fields. Name, type, kind, date, size, device columns,
  // scanner_version and fe_version carry over unchanged.
  EXPECT_EQ(value(columns, {{"?1", copy}}),
            std::to_string(root) + " 7 5 4 1000 10 s.wav 2 3 dev.id 9 15 3 1 0 0 NULL NULL NULL");
}

// The ancestors table stays the transitive closure of parent_id through
// inserts, moves of whole subtrees, copies and deletions of subtrees.
TEST_F(FileDbStatementsTest, AncestorsStayTheClosureOfTheTree) {
  // Recomputes every (row, ancestor) pair from parent_id alone by walking up until parent 0; the
  // stored table is compared against this after each step.
  const char* closure = "WITH RECURSIVE up(file_id, ancestor_id) AS ("
                        " SELECT file_id, parent_id FROM files WHERE parent_id <> 0"
                        " UNION SELECT up.file_id, f.parent_id FROM up"
                        " INNER JOIN files AS f ON f.file_id = up.ancestor_id"
                        " WHERE f.parent_id <> 0)"
                        " SELECT file_id, ancestor_id FROM up ORDER BY 1, 2";
  const char* stored = "SELECT file_id, ancestor_id FROM ancestors ORDER BY 1, 2";

  std::map<std::string, std::int64_t> id;
  // Moves a whole subtree: first its links to the old ancestors go, then the parent changes, then
  // the links to the new ancestors are added from the new parent alone.
  const auto moveTree = [&](std::int64_t row, std::int64_t parent) {
    change(KDeleteAncestorBottomRelationStmt, {{":fileid", row}});
    change(KUpdateFileParentIdStmt, {{":newparentid", parent}, {":fileid", row}});
    change(KInsertAncestorRelationStmt, {{":fileid", row}, {":parentid", parent}});
  };
  // Deletes the row's descendants and then the row's own ancestor pairs. The final count of 2
  // files shows that both deleted subtrees, their top rows included, are gone.
  const auto deleteTree = [&](std::int64_t row) {
    change(KDeleteDescendantTreeStmt, {{":fileid", row}});
    change(KDeleteAncestorRelationsForNodeStmt, {{":fileid", row}});
  };
  struct Step {
    const char* what;
    std::function<void()> run;
    std::size_t pairs;
  };
  // Pair counts: a, b, c and c1 have 1+2+3+4 ancestors and x, y and z have 1+2+3, which gives 16.
  // Under y, b, c and c1 have 3+4+5, which gives 19; under r they have 1+2+3, which with a and the
  // s tree gives 13. The copy below c adds c, b and r, which gives 16; deleting b leaves 7, and
  // deleting s leaves a's single pair.
  const Step steps[] = {
      {"build two trees",
       [&] {
         id["r"] = addRow(0, "r", kFolderKind);
         id["a"] = addRow(id["r"], "a", kFolderKind);
         id["b"] = addRow(id["a"], "b", kFolderKind);
         id["c"] = addRow(id["b"], "c", kFolderKind);
         id["c1"] = addRow(id["c"], "c1");
         id["s"] = addRow(0, "s", kFolderKind);
         id["x"] = addRow(id["s"], "x", kFolderKind);
         id["y"] = addRow(id["x"], "y", kFolderKind);
         id["z"] = addRow(id["y"], "z");
       },
       16},
      {"move a subtree below a deep folder of the other tree", [&] { moveTree(id["b"], id["y"]); },
       19},
      {"move it to the top of its first tree", [&] { moveTree(id["b"], id["r"]); }, 13},
      {"link a copy below a subtree",
       [&] {
         // The copy is linked with the same statement as any new row.
         change(KCopyFileIntoQuery, {{":newparentid", id["c"]}, {":fileid", id["z"]}});
         id["copy"] = sqlite3_last_insert_rowid(db());
         change(KInsertAncestorRelationStmt, {{":fileid", id["copy"]}, {":parentid", id["c"]}});
       },
       16},
      {"delete a subtree", [&] { deleteTree(id["b"]); }, 7},
      {"delete a whole tree", [&] { deleteTree(id["s"]); }, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.run();
    // The closure is recomputed from files each time, and the stored pairs must equal it exactly,
    // with no pair missing or extra.
    const Rows expected = run(closure);
    EXPECT_EQ(run(stored), expected);
    EXPECT_EQ(expected.size(), step.pairs);
  }
  EXPECT_EQ(value("SELECT COUNT(*) FROM files"), "2");
}

// A tree of visibility cases: device folders (by either key), a folder
// hidden in browsing, folder-info folders (and a file of that name, which is
// no folder-info tree), patching-product devices and their presets in a
// core place and in a user folder.
class VisibilityStatementsTest : public FileDbStatementsTest {
protected:
  void SetUp() override {
    FileDbStatementsTest::SetUp();
    // R is a place of kind 0 holding device folders D and E, and C, a device folder whose device
    // has no product id. R also holds F, which contains a file named like a folder-info folder,
    // and hidden folder H. ZA, ZB and ZC are patching-product devices and pa and pb presets. U, a
    // place of kind 2, holds preset ub.
    const std::int64_t r = addPlace(addRow(0, "R", kFolderKind), 0);
    const std::int64_t d = addRow(r, "D", kFolderKind);
    // D is a device folder by the 'device-folder' key and E by 'device-folder-equivalent'; their
    // values are the device ids the later cases select by.
    addTextMetadata(d, "device-folder", "dev.a");
    addRow(d, "d1");
    const std::int64_t qfi = addRow(d, "Quorvan Folder Info", kFolderKind);
    addRow(qfi, "cfg");
    const std::int64_t f = addRow(r, "F", kFolderKind);
    addRow(f, "f1");
    addRow(f, "Quorvan Folder Info");
    const std::int64_t h = addRow(r, "H", kFolderKind);
    addIntMetadata(h, "folder-hidden-in-browse", 1);
    addRow(h, "h1");
    const std::int64_t e = addRow(r, "E", kFolderKind);
    addTextMetadata(e, "device-folder-equivalent", "dev.b");
    addRow(e, "e1");
    const std::int64_t za = addRow(r, "ZA", 0, 3, kPatchingProductType, "dev.a");
    // ZA is the patching-product row on dev.a with product id 7 and ZB the one on dev.b with 8; ZC
    // on dev.c has no product id.
    addIntMetadata(za, "patch-product-ids", 7);
    const std::int64_t zb = addRow(r, "ZB", 0, 3, kPatchingProductType, "dev.b");
    addIntMetadata(zb, "patch-product-ids", 8);
    addRow(r, "pa", kPresetKind, 3, 0, "dev.a");
    addRow(r, "pb", kPresetKind, 3, 0, "dev.b");
    addTextMetadata(addRow(r, "C", kFolderKind), "device-folder", "dev.c");
    addRow(r, "ZC", 0, 3, kPatchingProductType, "dev.c");
    const std::int64_t u = addPlace(addRow(0, "U", kFolderKind), 2);
    addRow(u, "ub", kPresetKind, 3, 0, "dev.b");
  }

  // "name=flags" of every row whose flags differ from start, in id order.
  std::string changedFrom(std::int64_t start) {
    // All flags are first set to a single start value, so every row that differs from it
    // afterwards was touched by the statement under test.
    std::string result;
    for (const std::string& row :
         run("SELECT name || '=' || flags FROM files WHERE flags <> ?1 ORDER BY file_id",
             {{"?1", start}})) {
      result += (result.empty() ? "" : " ") + row;
    }
    return result;
  }
};

TEST_F(VisibilityStatementsTest, StatementsReachTheirRowsAndSpareFolderInfoTrees) {
  struct Case {
    const char* sql;
    std::vector<Bind> binds;
    std::int64_t start;
    std::string changed;
  };
  const std::int64_t r = std::stoll(value(KFindRootQuery, {{":name", "R"}}));
  const std::int64_t d = std::stoll(value("SELECT file_id FROM files WHERE name = 'D'"));
  // In the first two cases, D's folder-info folder and its cfg child keep their start flags, but
  // the file with that name in F changes. The unconditional variant does reach them. For all
  // files, 0x105 with the bits of 3 cleared and 2 set is 0x106, which is 262, and U and ub change
  // too.
  const Case cases[] = {
      {KSetVisibilityFlagsForFilesStmt,
       {{":vizflags", 3}, {":newvizflags", 3}, {":folderid", r}},
       0,
       "R=3 D=3 d1=3 F=3 f1=3 Quorvan Folder Info=3 H=3 h1=3 E=3 e1=3 ZA=3 ZB=3 pa=3 pb=3 C=3 "
       "ZC=3"},
      {KSetVisibilityFlagsForFilesStmt,
       {{":vizflags", 3}, {":newvizflags", 3}, {":folderid", d}},
       0,
       "D=3 d1=3"},
      {KSetVisibilityFlagsForFilesUnconditionallyStmt,
       {{":vizflags", 3}, {":newvizflags", 1}, {":folderid", d}},
       0,
       "D=1 d1=1 Quorvan Folder Info=1 cfg=1"},
      {KSetVisibilityFlagsForAllFilesStmt,
       {{":vizflags", 3}, {":newvizflags", 2}},
       0x105,
       "R=262 D=262 d1=262 Quorvan Folder Info=262 cfg=262 F=262 f1=262 Quorvan Folder Info=262 "
       "H=262 h1=262 E=262 e1=262 ZA=262 ZB=262 pa=262 pb=262 C=262 ZC=262 U=262 ub=262"},
      {KSetVisibilityFlagsForQuorvanFolderInfoRecursively,
       {{":vizflags", 3}, {":newvizflags", 0}},
       3,
       "Quorvan Folder Info=0 cfg=0 Quorvan Folder Info=0"},
      {KSetVisibilityForUnbrowsableFoldersStmt, {}, 3, "H=2 h1=2"},
      {KResetAllDeviceFolderVisibilityFlagsStmt, {{":vizflags", 3}}, 0, "D=3 d1=3 E=3 e1=3 C=3"},
      {KSetDeviceFolderVisibilityFlagsForFilesStmt,
       {{":vizflags", 3}, {":newvizflags", 1}, {":deviceid", "dev.a"}},
       3,
       "D=1 d1=1"},
      {KSetDeviceFolderVisibilityFlagsForFilesStmt,
       {{":vizflags", 3}, {":newvizflags", 0}, {":deviceid", "dev.b"}},
       3,
       "E=0 e1=0"},
      {KSetDeviceFolderVisibilityFlagsForFilesStmt,
       {{":vizflags", 3}, {":newvizflags", 0}, {":deviceid", ""}},
       3,
       ""},
      {KSetVisibilityForDeviceFoldersByProductIdStmt,
       {{":productid", 7}, {":newvizflags", 0}},
       3,
       "E=0 e1=0"},
      {KSetVisibilityForDeviceFoldersByProductIdStmt,
       {{":productid", 9}, {":newvizflags", 0}},
       3,
       "D=0 d1=0 E=0 e1=0"},
      {KSetVisibilityForPresetsOfDevicesByProductIdStmt,
       {{":vizflags", 0}, {":productid", 8}},
       3,
       "pa=0"},
      {KSetVisibilityForPresetsOfDevicesByProductIdStmt,
       {{":vizflags", 1}, {":productid", 7}},
       0,
       "pb=1"},
      {KResetVisibilityForPresetsOfDevicesByProductIdStmt, {{":vizflags", 3}}, 0, "pa=3 pb=3"},
  };
  // Flags are reset before every case, so cases never see each other's changes. Id 7 is ZA's
  // product on dev.a, yet only E changes; id 9 belongs to no device, so both D and E change; C
  // never does. Product 8 reaches pa, product 7 reaches pb, and ub in U is never reached.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sql).substr(0, 120));
    change("UPDATE files SET flags = ?1", {{"?1", c.start}});
    change(c.sql, c.binds);
    EXPECT_EQ(changedFrom(c.start), c.changed);
  }
}

TEST_F(FileDbStatementsTest, FeatureValuesUpdateCountStartsAtZeroAndGrowsByOne) {
  const char* counter = "SELECT value FROM fe_values_record WHERE key = 'update_count'";
  // A fresh file has no counter row; the first increment creates it at 0, and each later one adds
  // 1.
  EXPECT_EQ(run(counter), Rows{});
  for (const char* expected : {"0", "1", "2"}) {
    change(KIncrementFeValuesUpdateCount);
    EXPECT_EQ(run(counter), Rows{expected});
  }
  // The increments update the single row instead of adding rows.
  EXPECT_EQ(value("SELECT COUNT(*) FROM fe_values_record"), "1");
}

// A place's level counts the other places above it; only level 0 places are
// roots, and "below the library roots" looks at those alone.
TEST_F(FileDbStatementsTest, PlaceLevelsCountThePlacesAbove) {
  // top and other are root places. inner sits below top by way of a plain folder, innermost sits
  // below inner, and file sits inside innermost.
  const std::int64_t top = addPlace(addRow(0, "top", kFolderKind), 0);
  const std::int64_t folder = addRow(top, "folder", kFolderKind);
  const std::int64_t inner = addPlace(addRow(folder, "inner", kFolderKind), 3);
  const std::int64_t innermost = addPlace(addRow(inner, "innermost", kFolderKind), 6);
  const std::int64_t other = addPlace(addRow(0, "other", kFolderKind), 2);
  const std::int64_t file = addRow(innermost, "f.wav");
  // Every level is first set to 5, so the expected levels can only come from the recomputation.
  change("UPDATE places SET level = 5");
  change(KUpdateLibraryFoldersLevelStmt);

  // inner has top above it, so its level is 1; innermost has top and inner, so 2; top and other
  // have none, so 0.
  EXPECT_EQ(run("SELECT file_id, level FROM places ORDER BY file_id"),
            (Rows{std::to_string(top) + " 0", std::to_string(inner) + " 1",
                  std::to_string(innermost) + " 2", std::to_string(other) + " 0"}));
  // Only level-0 places are loaded, each as id, folder kind and the name 'p'.
  EXPECT_EQ(sorted(run(KLoadLibraryRootsStmt)),
            sorted({std::to_string(top) + " 0 p", std::to_string(other) + " 2 p"}));
  // file lies below a root, while top itself does not count as below one.
  EXPECT_EQ(value(KSqlFileBelowLibraryRoots, {{":fileid", file}}), "1");
  EXPECT_EQ(value(KSqlFileBelowLibraryRoots, {{":fileid", top}}), "0");
  // Every place above the file: innermost, its parent, plus inner and top, but not the unrelated
  // other.
  EXPECT_EQ(sorted(run(KGetPlaceAncestorsStmt, {{":fileid", file}})),
            sorted({std::to_string(top), std::to_string(inner), std::to_string(innermost)}));
}

// The keyword clean-up keeps keywords in use, user keywords and their
// ancestors; it removes every other keyword row and nothing outside the
// keyword tree.
TEST_F(FileDbStatementsTest, UnreferencedKeywordsGoAndProtectedOnesStay) {
  // A keyword tree under the '<keywords>' row, plus an unrelated disk tree whose rows must survive
  // the clean-up.
  const std::int64_t keywords = addRow(0, "<keywords>", kFolderKind);
  std::map<std::string, std::int64_t> id;
  const auto keyword = [&](const std::string& name, std::int64_t parent) {
    return id[name] = addRow(parent, name);
  };
  keyword("drums", keywords);
  keyword("kick", id["drums"]);
  keyword("snare", id["drums"]);
  keyword("bass", keywords);
  keyword("mood", keywords);
  keyword("dark", id["mood"]);
  keyword("unused", keywords);
  keyword("deep", id["unused"]);
  const std::int64_t disk = addRow(0, "/", kFolderKind);
  const std::int64_t file = addRow(disk, "a.wav");
  addRow(disk, "lonely", kFolderKind);

  change(KAssignKeywordToFileStmt, {{":fileid", file}, {":keywid", id["kick"]}});
  // The repeated assignment is dropped and the assignment to file 999, which has no row, is
  // stored, so keywords holds two rows.
  change(KAssignKeywordToFileStmt, {{":fileid", file}, {":keywid", id["kick"]}});
  change(KAssignKeywordToFileStmt, {{":fileid", 999}, {":keywid", id["bass"]}});
  // dark is protected only as a user keyword, not by any assignment.
  change(KInsertUserKeywordsStmt, {{":fileid", id["dark"]}});
  EXPECT_EQ(value("SELECT COUNT(*) FROM keywords"), "2");

  // bass's only mapping names file 999, and after both clean-ups bass is gone.
  change(KDeleteDanglingKeywords);
  change(KDeleteUnreferencedKeywordsStmt);
  // Kept are kick (assigned), drums (its parent), dark (a user keyword), mood (its parent) and the
  // keywords root. snare, bass, unused and its child deep go, and the disk rows all stay, even the
  // empty folder lonely.
  EXPECT_EQ(run("SELECT name FROM files ORDER BY file_id"),
            (Rows{"<keywords>", "drums", "kick", "mood", "dark", "/", "a.wav", "lonely"}));
  // The doubled assignment still yields kick only once.
  EXPECT_EQ(run(KKeywordIdsForFileQuery, {{":fileid", file}}), Rows{std::to_string(id["kick"])});
}

// The two clean-ups of the search table: orphans go, rows in use stay; the
// variant over non-NULL ids also works when rows without an index exist.
TEST_F(FileDbStatementsTest, SearchAggregationCleanUpKeepsRowsInUse) {
  const std::int64_t root = addRow(0, "/", kFolderKind);
  const std::int64_t indexed = addRow(root, "kick drum.wav");
  const auto aggregate = [&](const char* sys) {
    change(KSqlInsertSearchAggregationStmt, {{":sys", sys}, {":tags", "tag"}});
    return sqlite3_last_insert_rowid(db());
  };
  const std::int64_t used = aggregate("kick drum");
  aggregate("snare");
  // used becomes the search row of the indexed file, with md_version 11, and root is pointed at
  // the same row by hand, so that row has two users while 'snare' has none.
  change(KSqlSetAggrIdOnFileStmt, {{":aggrid", used}, {":mdversion", 11}, {":fileid", indexed}});
  change("UPDATE files SET aggr_id = ?1 WHERE file_id = ?2", {{"?1", used}, {"?2", root}});

  // The orphan 'snare' goes, and the row in use stays.
  change(KSqlCleanupUnusedSearchAggregationStmt);
  EXPECT_EQ(run("SELECT ROWID FROM search_aggregation"), Rows{std::to_string(used)});
  // The full-text index still finds the remaining row after the delete.
  EXPECT_EQ(run("SELECT ROWID FROM search_aggregation WHERE sys MATCH 'kick'"),
            Rows{std::to_string(used)});

  aggregate("hat");
  // A new orphan is added, and root's aggr_id becomes NULL, so the other clean-up runs while a
  // file row without an index exists.
  change("UPDATE files SET aggr_id = NULL WHERE file_id = ?1", {{"?1", root}});
  change(KSqlDeleteUnreferencedSearchAggregationValuesStmt);
  EXPECT_EQ(run("SELECT ROWID FROM search_aggregation"), Rows{std::to_string(used)});

  // Deleting by ancestor root removes its descendant's search row, which empties the table.
  change(KDeleteSearchAggregationTreeStmt, {{":ancestorid", root}});
  EXPECT_EQ(value("SELECT COUNT(*) FROM search_aggregation"), "0");
}

TEST_F(FileDbStatementsTest, FeaturesFlagFollowsTheFeatureValuesOfTheRow) {
  const std::int64_t root = addRow(0, "/", kFolderKind);
  // file starts with flags 0x83 and copy with 0x403. The statement must set bit 0x400 where
  // feature values exist, so 0x83 becomes 0x483, and clear it where none exist, so 0x403 becomes
  // 3.
  const std::int64_t file = addRow(root, "a.wav", 0, 0x83);
  const std::int64_t copy = addRow(root, "b.wav", 0, 0x403);
  change("INSERT INTO fe_values (file_id, data, hash) VALUES (?1, x'00', 5)", {{"?1", file}});
  change(KUpdateHasFeaturesFlagForFileStmt, {{":fileid", file}});
  change(KUpdateHasFeaturesFlagForFileStmt, {{":fileid", copy}});
  EXPECT_EQ(value(KFileFlagsStmt, {{":fileid", file}}), std::to_string(0x483));
  EXPECT_EQ(value(KFileFlagsStmt, {{":fileid", copy}}), "3");

  // Copying file's feature values to copy makes the statement set the bit on copy again, giving
  // 0x403.
  change(KCopyFeValuesStmt, {{":newfileid", copy}, {":fileid", file}});
  change(KUpdateHasFeaturesFlagForFileStmt, {{":fileid", copy}});
  EXPECT_EQ(value(KFileFlagsStmt, {{":fileid", copy}}), std::to_string(0x403));
  // Deleting the feature values of the tree under root also removes file's values, so its flags
  // fall back to 0x83.
  change(KDeleteFeValuesTreeStmt, {{":fileid", root}});
  change(KUpdateHasFeaturesFlagForFileStmt, {{":fileid", file}});
  EXPECT_EQ(value(KFileFlagsStmt, {{":fileid", file}}), std::to_string(0x83));
}

// The rescan rows: the folder-info date comes from 'Properties.cfg' in the
// folder-info child and is 0 without one.
TEST_F(FileDbStatementsTest, RescanRowsCarryTheFolderInfoDate) {
  const std::int64_t root = addRow(0, "/", kFolderKind);
  const std::int64_t withInfo = addRow(root, "with", kFolderKind);
  const std::int64_t info = addRow(withInfo, "Quorvan Folder Info", kFolderKind);
  // The Properties.cfg in with's folder-info child gets date 4242.
  const std::int64_t properties = addRow(info, "Properties.cfg");
  change(KSetModDateStmt, {{":moddate", 4242}, {":fileid", properties}});
  const std::int64_t emptyInfo = addRow(root, "empty", kFolderKind);
  addRow(addRow(emptyInfo, "Quorvan Folder Info", kFolderKind), "Other.cfg");
  // empty's folder-info child holds only Other.cfg, and its Properties.cfg, dated 555, sits in
  // another subfolder, so it must not count.
  const std::int64_t elsewhere = addRow(addRow(emptyInfo, "sub", kFolderKind), "Properties.cfg");
  change(KSetModDateStmt, {{":moddate", 555}, {":fileid", elsewhere}});
  const std::int64_t plain = addRow(root, "plain.wav");
  // plain gets md_version 11, which shows in its rescan row, while the folder rows show 0.
  change(KSqlSetAggrIdOnFileStmt, {{":aggrid", 1}, {":mdversion", 11}, {":fileid", plain}});

  // Only root's direct children are returned. The folder-info date is 4242 for with and 0 for
  // empty, never 555.
  EXPECT_EQ(sorted(run(KSqlFilesInFolderForRescanQuery, {{":parentid", root}})),
            sorted({std::to_string(withInfo) + " 0 with 0 1000 10 0 0 0 4242 3 1",
                    std::to_string(emptyInfo) + " 0 empty 0 1000 10 0 0 0 0 3 1",
                    std::to_string(plain) + " 0 plain.wav 0 1000 10 11 0 0 0 3 1"}));
  EXPECT_EQ(value(KSqlFileDataForRescanningQuery, {{":fileid", withInfo}}),
            "with 0 0 1000 10 0 0 0 4242 3 1");
  // An id without a row yields no rows, not an error and not a row of NULLs.
  EXPECT_EQ(run(KSqlFileDataForRescanningQuery, {{":fileid", 999}}), Rows{});
}

} // namespace
