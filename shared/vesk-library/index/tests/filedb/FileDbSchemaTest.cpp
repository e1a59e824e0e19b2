#include "filedb/FileDatabaseFixture.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using Strings = std::vector<std::string>;

namespace {

using FileDbSchemaTest = filedbtest::FileDatabaseFixture;

TEST_F(FileDbSchemaTest, AFreshFileHoldsItsVersionPageSizeAndStatistics) {
  // Rows joins a row's columns with '|', so the expectation is one row holding version 1218 and
  // platform 1; a schema that stores another version must change this literal too.
  EXPECT_EQ(Rows("SELECT version, platform FROM version"), Strings{"1218|1"});
  EXPECT_EQ(Rows("PRAGMA page_size"), Strings{"4096"});
  // SQLite only creates sqlite_stat1 when ANALYZE runs, so its presence shows that the schema
  // script gathers planner statistics on a fresh file.
  EXPECT_EQ(Rows("SELECT count(*) FROM sqlite_master WHERE name = 'sqlite_stat1'"), Strings{"1"});
  // integrity_check answers the single row 'ok' when it finds nothing wrong, and any other text
  // fails the equality.
  EXPECT_EQ(Rows("PRAGMA integrity_check"), Strings{"ok"});
}

TEST_F(FileDbSchemaTest, TablesInCreationOrder) {
  // The underscore is a LIKE wildcard, so it is escaped to filter only names that really start
  // with 'sqlite_' or 'search_aggregation_'. Ordering by sqlite_master rowid gives creation order,
  // so moving a CREATE TABLE within the schema script breaks this list.
  EXPECT_THAT(Rows("SELECT name FROM sqlite_master WHERE type = 'table'"
                   "   AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"
                   "   AND name NOT LIKE 'search\\_aggregation\\_%' ESCAPE '\\' ORDER BY rowid"),
              ElementsAre("version", "files", "search_aggregation", "ancestors", "metadata",
                          "metadata_values", "places", "vfolders", "vfolder_patterns",
                          "plugin_domains", "plugin_modules", "plugins", "keywords", "fe_values",
                          "fe_values_record", "devices", "file_devices"));
  // sqlite_master keeps the CREATE text as written, so the tokenizer name and the prefix index
  // sizes must match character for character.
  EXPECT_EQ(Rows("SELECT sql FROM sqlite_master WHERE name = 'search_aggregation'"),
            Strings{"CREATE VIRTUAL TABLE search_aggregation USING fts4 (sys, tags, "
                    "tokenize=QuorvanTokenizer, prefix=\"2,4,6\")"});
  // These five shadow tables are what SQLite creates for an fts4 table; docsize is among them
  // because fts4 stores document sizes by default. Sorting by name keeps this list independent of
  // creation order.
  EXPECT_THAT(Rows("SELECT name FROM sqlite_master WHERE name LIKE 'search\\_aggregation\\_%' "
                   "ESCAPE '\\' ORDER BY name"),
              ElementsAre("search_aggregation_content", "search_aggregation_docsize",
                          "search_aggregation_segdir", "search_aggregation_segments",
                          "search_aggregation_stat"));
}

TEST_F(FileDbSchemaTest, NamedIndexesInCreationOrderWithTheirColumns) {
  const std::vector<std::string> expected = {
      "idx_files_name_filetype files(name,file_type)",
      "idx_files_parent_name_id files(parent_id,name)",
      "idx_files_aggr_id files(aggr_id)",
      "idx_files_colors files(colors)",
      "idx_files_filekind files(file_kind)",
      "idx_files_place_id_file_type_flags files(place_id,file_type,flags)",
      "idx_files_devicetype files(device_type)",
      "idx_files_devicearch files(device_arch)",
      "idx_files_deviceid files(device_id)",
      "idx_files_file_type_device_type files(file_type,device_type)",
      "idx_files_fileid_deviceid files(file_id,device_id)",
      "ancestors_fileancestor_id ancestors(file_id,ancestor_id)",
      "ancestors_ancestor_id ancestors(ancestor_id)",
      "idx_metadata_file_id metadata(file_id)",
      "idx_metadata_file_id_key metadata(file_id,key)",
      "idx_metadata_key metadata(key)",
      "idx_metadata_value_id metadata(value_id)",
      "idx_metadata_key_value_id metadata(key,value_id)",
      "idx_metadata_values_value metadata_values(value)",
      "places_file_id places(file_id)",
      "places_folder_kind places(folder_kind)",
      "places_level places(level)",
      "places_fileid_folderkind places(file_id,folder_kind)",
      "idx_vfolder_patterns_name vfolder_patterns(name)",
      "keywords_idx keywords(file_id,keyw_id)",
      "idx_keywords_keywid keywords(keyw_id)",
      "idx_fe_values_fileid fe_values(file_id)",
      "idx_fe_values_fileid_hash fe_values(file_id,hash)",
      "idx_fe_values_hash_fileid fe_values(hash,file_id)",
      "idx_files_feversion files(fe_version)",
      "idx_devices_devidentifier devices(dev_identifier) unique",
      "idx_filedevices_fileid_devicesid file_devices(file_id,devices_id)",
      "idx_filedevices_devicesid file_devices(devices_id)",
  };
  // Guards the literal list itself, so an entry dropped while editing it is caught even if the
  // schema lost the same index.
  ASSERT_EQ(expected.size(), 33u);
  filedbtest::RawConnection raw(File());
  std::vector<std::string> actual;
  // Each row holds the index name, its table and 1 or 0 for whether its SQL starts with CREATE
  // UNIQUE, joined by '|'. Autoindexes made for UNIQUE or PRIMARY KEY constraints are left out
  // because the schema script never names them.
  for (const std::string& row :
       raw.Rows("SELECT name, tbl_name, sql LIKE 'CREATE UNIQUE%' FROM sqlite_master"
                " WHERE type = 'index' AND name NOT LIKE 'sqlite\\_autoindex%' ESCAPE '\\'"
                " ORDER BY rowid")) {
    // Splits 'name|table|flag' at its two bars; for example, 'idx_devices_devidentifier|devices|1'
    // gives the name, 'devices' and '1'.
    const std::size_t bar = row.find('|');
    const std::size_t bar2 = row.find('|', bar + 1);
    const std::string name = row.substr(0, bar);
    std::string columns;
    for (const std::string& column :
         raw.Rows("SELECT name FROM pragma_index_info('" + name + "') ORDER BY seqno"))
      columns += (columns.empty() ? "" : ",") + column;
    // Builds the same 'name table(columns)' form as the expected list, adding ' unique' only when
    // the flag column reads 1.
    actual.push_back(name + " " + row.substr(bar + 1, bar2 - bar - 1) + "(" + columns + ")" +
                     (row.substr(bar2 + 1) == "1" ? " unique" : ""));
  }
  EXPECT_THAT(actual, ElementsAreArray(expected));
}

TEST_F(FileDbSchemaTest, FilesColumnsWithTypesAndDefaults) {
  // cid|name|type|notnull|default|pk
  EXPECT_THAT(Rows("PRAGMA table_info(files)"),
              ElementsAre("0|file_id|INTEGER|0|NULL|1", "1|parent_id|INTEGER|0|NULL|0",
                          "2|file_type|INTEGER|0|NULL|0", "3|subtype|INTEGER|0|0|0",
                          "4|file_kind|INTEGER|0|0|0", "5|mod_date|INTEGER|0|NULL|0",
                          "6|file_size|INTEGER|0|NULL|0", "7|aggr_id|INTEGER|0|NULL|0",
                          "8|name|TEXT|0|NULL|0", "9|colors|INTEGER|0|1|0",
                          "10|md_version|INTEGER|0|0|0", "11|scanner_version|INTEGER|0|0|0",
                          "12|use_count|INTEGER|0|0|0", "13|place_id|INTEGER|1|0|0",
                          "14|flags|INTEGER|0|3|0", "15|device_type|INTEGER|0|0|0",
                          "16|device_arch|INTEGER|0|0|0", "17|device_id|TEXT|0|NULL|0",
                          "18|edit_source|TEXT|0|NULL|0", "19|edit_date|INTEGER|0|NULL|0",
                          "20|fe_version|INTEGER|0|0|0"));
  // AUTOINCREMENT keeps ids of deleted rows from coming back.
  EXPECT_EQ(Exec("INSERT INTO files (name) VALUES ('a'); DELETE FROM files;"
                 "INSERT INTO files (name) VALUES ('b')"),
            SQLITE_OK);
  // The first row took id 1 and was deleted, leaving the table empty; a plain rowid table would
  // hand out 1 again, so 2 shows the AUTOINCREMENT counter is in use.
  EXPECT_EQ(Rows("SELECT file_id FROM files"), Strings{"2"});
}

TEST_F(FileDbSchemaTest, ANewRowIsVisibleUncolouredAndOutsideEveryPlace) {
  // Only parent_id and name are given, so every other column shows its default from the table
  // above: flags 3, colors 1, aggr_id NULL and 0 for the rest.
  ASSERT_EQ(Exec("INSERT INTO files (parent_id, name) VALUES (0, 'a.wav')"), SQLITE_OK);
  EXPECT_EQ(Rows("SELECT flags, colors, place_id, use_count, md_version, scanner_version,"
                 "       fe_version, subtype, file_kind, aggr_id FROM files"),
            Strings{"3|1|0|0|0|0|0|0|0|NULL"});
}

TEST_F(FileDbSchemaTest, DuplicatePairsLeaveOneRowWithoutAnError) {
  struct Case {
    const char* insert;
    const char* count;
  };
  const Case cases[] = {
      {"INSERT INTO ancestors (file_id, ancestor_id) VALUES (5, 1)",
       "SELECT count(*) FROM ancestors"},
      {"INSERT INTO keywords (file_id, keyw_id) VALUES (5, 9)", "SELECT count(*) FROM keywords"},
      {"INSERT INTO file_devices (file_id, devices_id) VALUES (5, 2)",
       "SELECT count(*) FROM file_devices"},
      {"INSERT INTO places (file_id, folder_kind, name) VALUES (5, 0, '/lib')",
       "SELECT count(*) FROM places"},
  };
  // Each insert runs twice without OR IGNORE, and both must return SQLITE_OK and leave one row, so
  // the table's own constraint drops the duplicate.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.insert);
    EXPECT_EQ(Exec(c.insert), SQLITE_OK);
    EXPECT_EQ(Exec(c.insert), SQLITE_OK);
    EXPECT_EQ(Rows(c.count), Strings{"1"});
  }
  // A place keeps its first row when the same folder comes again.
  EXPECT_EQ(Exec("INSERT INTO places (file_id, folder_kind, name) VALUES (5, 6, '/other')"),
            SQLITE_OK);
  // Kind 0 and name '/lib' come from the first insert for file 5; the second row was dropped, not
  // merged, and level was never given, so it shows its default.
  EXPECT_EQ(Rows("SELECT folder_kind, level, name FROM places"), Strings{"0|0|/lib"});
  // A device identifier is stored once; the statements insert it with OR IGNORE.
  EXPECT_EQ(Exec("INSERT INTO devices (dev_identifier) VALUES ('device:a')"), SQLITE_OK);
  // devices rejects the plain duplicate with SQLITE_CONSTRAINT rather than ignoring it, which is
  // why its statements need OR IGNORE.
  EXPECT_EQ(Exec("INSERT INTO devices (dev_identifier) VALUES ('device:a')"), SQLITE_CONSTRAINT);
}

TEST_F(FileDbSchemaTest, TemporaryObjectsLiveOnlyOnTheirConnection) {
  // Written as an SQL list so that it can follow IN directly in each query below.
  const std::string names = "('roots', 'used_places', 'unavail_places', 'userkeywords')";
  Open();
  // Two views and two tables, listed in the creation order kept by sqlite_temp_master rowids.
  EXPECT_THAT(
      OwnRows("SELECT type || ' ' || name FROM sqlite_temp_master WHERE name IN " + names +
              " ORDER BY rowid"),
      ElementsAre("view roots", "table unavail_places", "view used_places", "table userkeywords"));
  // Checked once while the own connection is open and again after CloseDatabase, so none of these
  // names is in the file's schema either during use or after the connection ends.
  EXPECT_THAT(Rows("SELECT name FROM sqlite_master WHERE name IN " + names), IsEmpty());
  CloseDatabase();
  EXPECT_THAT(Rows("SELECT name FROM sqlite_master WHERE name IN " + names), IsEmpty());
}

TEST_F(FileDbSchemaTest, UsedPlacesListRootsUnavailableRootsAndTheVirtualRoots) {
  Open();
  // File 2 is a level-1 place, file 3 exists only in unavail_places, and files 4, 5 and 6 carry
  // the virtual-root names. Each temporary table receives the same file id twice.
  ASSERT_EQ(OwnExec("INSERT INTO files (file_id, parent_id, name) VALUES"
                    "  (1, 0, '/lib'), (2, 1, 'sub'), (3, 0, '/gone'), (4, 0, '<plugins>'),"
                    "  (5, 0, '<keywords>'), (6, 0, '<packs>'), (7, 0, '/other');"
                    "INSERT INTO places (file_id, folder_kind, level, name) VALUES"
                    "  (1, 0, 0, '/lib'), (2, 6, 1, 'sub'), (7, 2, 0, '/other');"
                    "INSERT INTO unavail_places (file_id) VALUES (3), (3);"
                    "INSERT INTO userkeywords (file_id) VALUES (5), (5);"),
            SQLITE_OK);
  // Only level-0 places appear with their own folder kind, so file 2 is absent. The unavailable
  // root and the three virtual roots are in no places row, so their kinds 13, 10, 14 and 15 come
  // from the view.
  EXPECT_THAT(OwnRows("SELECT file_id, folder_kind FROM used_places ORDER BY file_id"),
              ElementsAre("1|0", "3|13", "4|10", "5|14", "6|15", "7|2"));
  // roots lists only the level-0 rows of places, leaving out the unavailable and virtual roots
  // that used_places adds.
  EXPECT_THAT(OwnRows("SELECT file_id, folder_kind, level, name FROM roots ORDER BY file_id"),
              ElementsAre("1|0|0|/lib", "7|2|0|/other"));
  // The doubled inserts of 3 and 5 leave one row each, so both temporary tables drop repeated file
  // ids.
  EXPECT_EQ(OwnRows("SELECT count(*) FROM unavail_places"), Strings{"1"});
  EXPECT_EQ(OwnRows("SELECT count(*) FROM userkeywords"), Strings{"1"});
}

} // namespace
