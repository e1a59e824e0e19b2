/*
 * These are the upgrade steps of the file database schema: a table of from/to version pairs, each
 * paired with a function that runs SQL on the database's connection. In every entry the from
 * version equals the previous entry's to version. NoChange entries bridge numbering gaps, so the
 * chain runs unbroken from 19 to 1218. Most steps pass one SQL batch to Exec. ExecWithInt binds
 * one integer parameter, and the keyword cleanup step uses TStepStatement objects that are
 * finalized when it ends. Tables are rebuilt through REBUILD, which drops the old indexes, so each
 * rebuild appends the full index list of the new schema.
 */
#include "MigrationSteps.h"

#include "quorvan/database/TDbStatement.h"
#include "quorvan/database/TDbStatementRegistry.h"
#include "quorvan/vesk_library/FileDbStatements.h"
#include "quorvan/vesk_library/TFileDatabase.h"

#include <array>
#include <chrono>
#include <string>
#include <vector>

namespace filedb {
namespace {

// Column lists of the rebuilt tables. "FILES_nn" is the files table after
// step nn; each definition pairs with the list of its column names.

#define FILES_28_DEFINITION                                                                        \
  "file_id INTEGER PRIMARY KEY, parent_id INTEGER, file_type INTEGER, mod_date INTEGER,"           \
  " file_size INTEGER, aggr_id INTEGER, name TEXT, colors INTEGER DEFAULT 1,"                      \
  " md_version INTEGER DEFAULT 0, scanner_version INTEGER DEFAULT 0, use_count INTEGER DEFAULT 0," \
  " place_id INTEGER NOT NULL DEFAULT 0, flags INTEGER DEFAULT 3"

// The names follow the definition's order. A rebuild's SELECT must give exactly one expression per
// name here, in the same order.
#define FILES_28_COLUMNS                                                                           \
  "file_id, parent_id, file_type, mod_date, file_size, aggr_id, name, colors, md_version,"         \
  " scanner_version, use_count, place_id, flags"

// The rest of a row after its name, from 31 on.
#define FILES_TAIL_DEFINITION                                                                      \
  " name TEXT, colors INTEGER DEFAULT 1, md_version INTEGER DEFAULT 0,"                            \
  " scanner_version INTEGER DEFAULT 0, use_count INTEGER DEFAULT 0,"                               \
  " place_id INTEGER NOT NULL DEFAULT 0, flags INTEGER DEFAULT 3, device_type INTEGER DEFAULT 0"

// Compared with step 28, file_kind is added after file_type and device_type at the end of the
// tail.
#define FILES_31_DEFINITION                                                                        \
  "file_id INTEGER PRIMARY KEY, parent_id INTEGER, file_type INTEGER,"                             \
  " file_kind INTEGER DEFAULT 0, mod_date INTEGER, file_size INTEGER,"                             \
  " aggr_id INTEGER," FILES_TAIL_DEFINITION

// There are 15 names: the 13 of step 28 plus file_kind and device_type.
#define FILES_31_COLUMNS                                                                           \
  "file_id, parent_id, file_type, file_kind, mod_date, file_size, aggr_id, name, colors,"          \
  " md_version, scanner_version, use_count, place_id, flags, device_type"

// Adds device_id, mod_time, edit_source and edit_date after the step 31 columns.
#define FILES_38_DEFINITION                                                                        \
  FILES_31_DEFINITION ", device_id TEXT, mod_time INTEGER DEFAULT 0, edit_source TEXT,"            \
                      " edit_date INTEGER"

// The same as step 38 without mod_time. Rebuilding with this definition drops that column and its
// values.
#define FILES_41_DEFINITION                                                                        \
  FILES_31_DEFINITION ", device_id TEXT, edit_source TEXT, edit_date INTEGER"

#define FILES_41_COLUMNS FILES_31_COLUMNS ", device_id, edit_source, edit_date"

// AUTOINCREMENT on file_id makes SQLite hand out ids above every id used before, so ids of deleted
// rows are not reused.
#define FILES_45_DEFINITION                                                                        \
  "file_id INTEGER PRIMARY KEY AUTOINCREMENT, parent_id INTEGER, file_type INTEGER,"               \
  " file_kind INTEGER DEFAULT 0, mod_date INTEGER, file_size INTEGER,"                             \
  " aggr_id INTEGER," FILES_TAIL_DEFINITION ", device_id TEXT, edit_source TEXT,"                  \
  " edit_date INTEGER"

// subtype sits after file_type and device_arch before device_id. The rebuild's SELECT has to
// produce its values in these positions.
#define FILES_50_DEFINITION                                                                        \
  "file_id INTEGER PRIMARY KEY AUTOINCREMENT, parent_id INTEGER, file_type INTEGER,"               \
  " subtype INTEGER DEFAULT 0, file_kind INTEGER DEFAULT 0, mod_date INTEGER, file_size INTEGER,"  \
  " aggr_id INTEGER," FILES_TAIL_DEFINITION ", device_arch INTEGER DEFAULT 0, device_id TEXT,"     \
  " edit_source TEXT, edit_date INTEGER"

// There are 20 names, matching FILES_50_DEFINITION column for column.
#define FILES_50_COLUMNS                                                                           \
  "file_id, parent_id, file_type, subtype, file_kind, mod_date, file_size, aggr_id, name, colors," \
  " md_version, scanner_version, use_count, place_id, flags, device_type, device_arch, device_id," \
  " edit_source, edit_date"

// Indexes of files after the rebuilds.

#define FILES_28_INDEXES                                                                           \
  "CREATE INDEX files_name_filetype ON files (name, file_type);"                                   \
  "CREATE INDEX files_parent_name_id ON files (parent_id, name);"                                  \
  "CREATE INDEX files_aggr_id ON files (aggr_id);"                                                 \
  "CREATE INDEX files_colors_idx ON files (colors);"                                               \
  "CREATE INDEX files_place_id_file_type_flags ON files (place_id, file_type, flags);"

// Each index list extends the previous one because the rebuilt table starts with none.
#define FILES_31_INDEXES                                                                           \
  FILES_28_INDEXES "CREATE INDEX files_filekind_idx ON files (file_kind);"                         \
                   "CREATE INDEX files_devicetype_idx ON files (device_type);"

#define FILES_38_INDEXES FILES_31_INDEXES "CREATE INDEX files_deviceid_idx ON files (device_id);"

#define FILES_41_INDEXES                                                                           \
  FILES_38_INDEXES                                                                                 \
  "CREATE INDEX files_file_type_device_type_idx ON files (file_type, device_type);"

// This list is complete rather than extending FILES_41_INDEXES. It covers the same nine indexes
// under names with an idx_ prefix.
#define FILES_45_INDEXES                                                                           \
  "CREATE INDEX idx_files_name_filetype ON files (name, file_type);"                               \
  "CREATE INDEX idx_files_parent_name_id ON files (parent_id, name);"                              \
  "CREATE INDEX idx_files_aggr_id ON files (aggr_id);"                                             \
  "CREATE INDEX idx_files_colors ON files (colors);"                                               \
  "CREATE INDEX idx_files_filekind ON files (file_kind);"                                          \
  "CREATE INDEX idx_files_place_id_file_type_flags ON files (place_id, file_type, flags);"         \
  "CREATE INDEX idx_files_devicetype ON files (device_type);"                                      \
  "CREATE INDEX idx_files_deviceid ON files (device_id);"                                          \
  "CREATE INDEX idx_files_file_type_device_type ON files (file_type, device_type);"

// idx_files_fileid_deviceid was first created by step 48 to 49. The rebuild of step 49 to 50 drops
// it, so it is created again here.
#define FILES_50_INDEXES                                                                           \
  FILES_45_INDEXES "CREATE INDEX idx_files_devicearch ON files (device_arch);"                     \
                   "CREATE INDEX idx_files_fileid_deviceid ON files (file_id, device_id);"

// The text of the file's metadata value under the key named KEY, through
// "metadata_keys" (up to step 43).
#define OLD_METADATA_TEXT(KEY)                                                                     \
  "(SELECT mv.value FROM metadata AS md"                                                           \
  " INNER JOIN metadata_keys AS mk ON mk.key_id = md.key_id"                                       \
  " INNER JOIN metadata_values AS mv ON mv.id = md.value_id"                                       \
  " WHERE md.file_id = files.file_id AND mk.name = '" KEY "' LIMIT 1)"

// A new table under a temporary name takes the rows, then the old one's
// place; the old table's indexes go with it.
#define REBUILD(TEMPORARY, TABLE, DEFINITION, COLUMNS, SOURCE)                                     \
  "CREATE TABLE " TEMPORARY " (" DEFINITION ");"                                                   \
  "INSERT INTO " TEMPORARY " (" COLUMNS ") SELECT " SOURCE " FROM " TABLE ";"                      \
  "DROP TABLE " TABLE ";"                                                                          \
  "ALTER TABLE " TEMPORARY " RENAME TO " TABLE ";"

// Maps each old metadata_keys name to its four-character code, padded with a space where shorter,
// as in "UID ". Step 42 to 43 turns this list into SQL, and SMetadataKeyCodes exposes it.
constexpr std::array<TMetadataKeyCode, 43> kMetadataKeyCodes{{
    {"album", "albm"},
    {"annotation", "Anno"},
    {"artist", "arts"},
    {"author", "auth"},
    {"builtin-content", "FoBt"},
    {"cont-device-id", "DvCI"},
    {"description", "desc"},
    {"device-folder", "FoDv"},
    {"device-folder-equivalent", "FoDE"},
    {"device-id", "DvId"},
    {"device-name", "DvNm"},
    {"device-path", "DvVP"},
    {"device-type", "DvTy"},
    {"document-is-backup", "DoBc"},
    {"folder-display-name", "FoNm"},
    {"folder-hidden-in-browse", "FoHC"},
    {"genre", "genr"},
    {"is-plugin-force-dpi", "PxFD"},
    {"is-protected-folder", "FoPr"},
    {"is-templates-folder", "FoTp"},
    {"keyword", "Keyw"},
    {"limitations", "LmtS"},
    {"location", "loct"},
    {"pack-display-name", "PaNm"},
    {"pack-unique-id", "PaId"},
    {"pack-version", "PaVr"},
    {"patch-file", "ZlFI"},
    {"patch-name", "ZlNm"},
    {"patch-product-ids", "ZlPI"},
    {"source-package", "PaSr"},
    {"source-prod-id", "PaPI"},
    {"source-prod-short", "PaPS"},
    {"source-product", "PaPr"},
    {"source-vendor", "PaVn"},
    {"title", "titl"},
    {"type", "DvCN"},
    {"type-alias", "DvAN"},
    {"uid", "UID "},
    {"user-keyword", "UKey"},
    {"vendor", "vend"},
    {"xmp-file-id", "XFId"},
    {"xmp-file-type", "XFTY"},
    {"year", "year"},
}};

// The whole text goes to the connection in one call, so a step can pass several statements
// separated by semicolons.
void Exec(TFileDatabase& database, const char* sql) {
  database.GetConnection()->Exec(sql);
}

// A statement prepared for one step, outside the registry; finalized when
// the step is done with it, so that nothing of an old schema stays prepared.
class TStepStatement {
public:
  // The statement is prepared through the registry but not kept in it. The destructor resets and
  // finalizes it, so it must go out of scope before the schema it was prepared against changes
  // again.
  TStepStatement(TFileDatabase& database, const char* sql)
      : mStatement(database.GetStatementRegistry().Prepare(sql)) {}
  ~TStepStatement() {
    mStatement->Reset();
    mStatement->Finalize();
  }
  TStepStatement(const TStepStatement&) = delete;
  TStepStatement& operator=(const TStepStatement&) = delete;

  // Gives the statement's calls through the -> operator.
  TDbStatement* operator->() const { return mStatement.Get(); }

private:
  TRefPtr<TDbStatement> mStatement;
};

// Binds one named integer parameter and runs the statement once. The statement is finalized when
// this function returns.
void ExecWithInt(TFileDatabase& database, const char* sql, const char* name, std::int32_t value) {
  TStepStatement statement(database, sql);
  statement->BindInt(name, value);
  statement->Exec();
  statement->Reset();
}

// Used for version bumps that change nothing in the schema, so that the step chain has no gap.
void NoChange(TFileDatabase&) {}

void Step19To20(TFileDatabase& database) {
  Exec(database, "CREATE INDEX files_parent_name_id ON files (parent_id, name)");
}

// Existing rows get 3, the column default, as the value of the new column.
void Step20To21(TFileDatabase& database) {
  Exec(database, "ALTER TABLE files ADD COLUMN flags INTEGER DEFAULT 3");
}

// Patch types without metadata: read again by the scanner. metadata has no
// index yet, so the subquery is uncorrelated (one pass, not one per file).
void Step21To22(TFileDatabase& database) {
  // NULL file ids are filtered out because a NULL inside a NOT IN list makes the test NULL for
  // every row, and then no file would be updated.
  Exec(database, "UPDATE files SET scanner_version = 0"
                 " WHERE file_type IN (1903588141, 1903584045, 1902604845, 1902409261, 1902405421)"
                 " AND file_id NOT IN (SELECT file_id FROM metadata WHERE file_id IS NOT NULL)");
}

// The full-text table is recreated empty with the columns sys and tags, the QuorvanTokenizer
// tokenizer, and FTS4 prefix indexes for 2, 4 and 6 characters. Its old contents are not carried
// over.
void Step22To23(TFileDatabase& database) {
  Exec(database, "DROP TABLE search_aggregation;"
                 "CREATE VIRTUAL TABLE search_aggregation USING fts4"
                 " (sys, tags, tokenize=QuorvanTokenizer, prefix=\"2,4,6\");");
}

// The single-column indexes on parent_id and name are replaced by composite ones.
// files_parent_name_id from step 19 to 20 still leads with parent_id.
void Step23To24(TFileDatabase& database) {
  Exec(database,
       "CREATE INDEX files_place_id_file_type_flags ON files (place_id, file_type, flags);"
       "DROP INDEX files_parent_id;"
       "DROP INDEX files_name;"
       "CREATE INDEX files_name_filetype ON files (name, file_type);");
}

void Step24To25(TFileDatabase& database) {
  Exec(database, "CREATE INDEX metadata_file_id_key_id ON metadata (file_id, key_id)");
}

// Removes the 'volume' counter row together with the volumes table.
void Step25To26(TFileDatabase& database) {
  Exec(database, "DELETE FROM counter WHERE name = 'volume';"
                 "DROP TABLE volumes;");
}

// Existing rows get colors 0 here. The next step moves these values into the new bit layout.
void Step26To27(TFileDatabase& database) {
  Exec(database, "CREATE INDEX places_fileid_folderkind ON places (file_id, folder_kind);"
                 "ALTER TABLE files ADD COLUMN colors INTEGER DEFAULT 0;"
                 "CREATE INDEX files_colors_idx ON files (colors);");
}

// Colour index i moves to bit i + 1; bit 0 marks a written colour set.
void Step27To28(TFileDatabase& database) {
  // Example: an old colors value of 0 becomes 1, only the written-set bit. Colour index 2 becomes
  // (2 << 1) | 1 = 5. The new default is 1, so later "colors <> 1" picks files with at least one
  // colour bit.
  Exec(database, REBUILD("_tmpfiles", "files", FILES_28_DEFINITION, FILES_28_COLUMNS,
                         "file_id, parent_id, file_type, mod_date, file_size, aggr_id, name,"
                         " ((colors << 1) | 1), md_version, scanner_version, use_count,"
                         " place_id, flags") FILES_28_INDEXES);
}

// The SQL function map_filetype_to_filekind has to be available on the connection, or the UPDATE
// fails.
void Step28To29(TFileDatabase& database) {
  Exec(database, "ALTER TABLE files ADD COLUMN file_kind INTEGER DEFAULT 0;"
                 "CREATE INDEX files_filekind_idx ON files (file_kind);"
                 "UPDATE files SET file_kind = map_filetype_to_filekind(file_type);");
}

// 1 instrument, 2 audio effect, 3 MIDI effect; NULL for anything else.
#define DEVICE_TYPE_FROM_OLD_METADATA                                                              \
  "CASE " OLD_METADATA_TEXT("device-type") " WHEN 'Instrument' THEN 1"                             \
                                           " WHEN 'Audio Effect' THEN 2"                           \
                                           " WHEN 'Midi Effect' THEN 3 END"

// device_type comes last in the SELECT, matching its place in FILES_31_COLUMNS. Files without a
// recognised device-type text get NULL.
void Step30To31(TFileDatabase& database) {
  Exec(database, REBUILD("_tmpfiles", "files", FILES_31_DEFINITION, FILES_31_COLUMNS,
                         "file_id, parent_id, file_type, file_kind, mod_date, file_size, aggr_id,"
                         " name, colors, md_version, scanner_version, use_count, place_id, flags,"
                         " " DEVICE_TYPE_FROM_OLD_METADATA) FILES_31_INDEXES);
}

// Only files with a colour bit get the current time in seconds since the epoch, cast to 32 bits.
// All other files keep the default 0.
void Step31To32(TFileDatabase& database) {
  Exec(database, "ALTER TABLE files ADD COLUMN mod_time INTEGER DEFAULT 0");
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  ExecWithInt(database, "UPDATE files SET mod_time = :ts WHERE colors <> 1", ":ts",
              static_cast<std::int32_t>(seconds));
}

// Shared by steps 32 to 33 and 1206 to 1207. It recomputes every file's kind from its type through
// the same SQL function.
void SetFileKinds(TFileDatabase& database) {
  Exec(database, "UPDATE files SET file_kind = map_filetype_to_filekind(file_type)");
}

// Coloured files are due for export.
void Step33To34(TFileDatabase& database) {
  // OR-ing in 32 leaves all other flag bits as they were.
  Exec(database, "UPDATE files SET flags = flags | 32 WHERE colors <> 1");
}

// Three tables are created empty with no indexes: modules, the domains that refer to them by
// module_id, and plugins, which also carry a module_id.
void Step34To35(TFileDatabase& database) {
  Exec(database, "CREATE TABLE plugin_modules (module_id INTEGER PRIMARY KEY, path TEXT,"
                 " arch INTEGER DEFAULT 0, scanstate INTEGER DEFAULT 0);"
                 "CREATE TABLE plugin_domains (id TEXT, module_id INTEGER DEFAULT 0,"
                 " enabled INTEGER DEFAULT 0);"
                 "CREATE TABLE plugins (plugin_id INTEGER PRIMARY KEY,"
                 " module_id INTEGER DEFAULT 0, dev_identifier TEXT, name TEXT, vendor TEXT,"
                 " version TEXT, device_type TEXT, scanstate INTEGER DEFAULT 0,"
                 " enabled INTEGER DEFAULT 0);");
}

void Step35To36(TFileDatabase& database) {
  Exec(database, "ALTER TABLE plugin_modules ADD COLUMN fingerprint TEXT");
}

void Step36To37(TFileDatabase& database) {
  Exec(database, "ALTER TABLE files ADD COLUMN edit_source TEXT;"
                 "ALTER TABLE files ADD COLUMN edit_date INTEGER;");
}

// The old value 3 is renumbered to 4 before the rebuild. The rebuild then fills the new device_id
// column from each file's device-id metadata text and copies mod_time, edit_source and edit_date
// unchanged.
void Step37To38(TFileDatabase& database) {
  ExecWithInt(database, "UPDATE files SET device_type = :newdevicetypeval WHERE device_type = 3",
              ":newdevicetypeval", 4);
  Exec(database, REBUILD("_tmpfiles", "files", FILES_38_DEFINITION,
                         FILES_31_COLUMNS ", device_id, mod_time, edit_source, edit_date",
                         FILES_31_COLUMNS ", " OLD_METADATA_TEXT(
                             "device-id") ", mod_time, edit_source, edit_date") FILES_38_INDEXES);
}

void Step38To39(TFileDatabase& database) {
  Exec(database, "CREATE INDEX files_file_type_device_type_idx ON files (file_type, device_type)");
}

// ON CONFLICT IGNORE makes inserting an existing file and keyword pair a silent no-op instead of
// an error.
void Step39To40(TFileDatabase& database) {
  Exec(database, "CREATE TABLE keywords (file_id INTEGER, keyw_id INTEGER,"
                 " UNIQUE (file_id, keyw_id) ON CONFLICT IGNORE);"
                 "CREATE INDEX keywords_idx ON keywords (file_id, keyw_id);");
}

#define PLUGINS_41_COLUMNS                                                                         \
  "plugin_id, module_id, dev_identifier, name, vendor, version, scanstate, enabled"

// The files rebuild drops mod_time. The plugins rebuild leaves out the device_type column, so its
// values are lost.
void Step40To41(TFileDatabase& database) {
  Exec(database, REBUILD("_tmpfiles", "files", FILES_41_DEFINITION, FILES_41_COLUMNS,
                         FILES_41_COLUMNS) FILES_41_INDEXES);
  Exec(database, REBUILD("_tmpplugins", "plugins",
                         "plugin_id INTEGER PRIMARY KEY, module_id INTEGER DEFAULT 0,"
                         " dev_identifier TEXT, name TEXT, vendor TEXT, version TEXT,"
                         " scanstate INTEGER DEFAULT 0, enabled INTEGER DEFAULT 0",
                         PLUGINS_41_COLUMNS, PLUGINS_41_COLUMNS));
}

void Step41To42(TFileDatabase& database) {
  Exec(database, "ALTER TABLE plugin_domains ADD COLUMN relpath TEXT;"
                 "ALTER TABLE plugins ADD COLUMN sdk_version TEXT;"
                 "ALTER TABLE plugins ADD COLUMN flags INTEGER DEFAULT 0;");
}

// The code of every metadata_keys row by its name, '----' for names that
// have none.
std::string KeyCodeOfNameSql() {
  // Builds one CASE with a WHEN per key code, as in "str2fourcc(CASE mk.name WHEN 'album' THEN
  // 'albm' ... ELSE '----' END)". Every name not in the list falls to '----'.
  std::string sql = "str2fourcc(CASE mk.name";
  for (const TMetadataKeyCode& key : kMetadataKeyCodes)
    sql += std::string(" WHEN '") + key.mName + "' THEN '" + key.mCode + "'";
  sql += " ELSE '----' END)";
  return sql;
}

// Rows of keys without a code, and rows of unknown key ids, are left out.
void Step42To43(TFileDatabase& database) {
  // The inner join drops metadata rows whose key_id has no metadata_keys row, and the WHERE drops
  // names that map to '----'. key_id is kept beside the new key column, and the next step removes
  // it.
  const std::string sql =
      "CREATE TABLE _tmpmetadata (file_id INTEGER, key_id INTEGER, key INTEGER, value_id INTEGER);"
      "INSERT INTO _tmpmetadata (file_id, key_id, key, value_id)"
      " SELECT md.file_id, md.key_id, codes.code, md.value_id FROM metadata AS md"
      " INNER JOIN (SELECT mk.key_id AS key_id, " +
      KeyCodeOfNameSql() +
      " AS code FROM metadata_keys AS mk) AS codes ON codes.key_id = md.key_id"
      " WHERE codes.code <> str2fourcc('----');"
      "DROP TABLE metadata;"
      "ALTER TABLE _tmpmetadata RENAME TO metadata;"
      "CREATE INDEX idx_metadata_file_id ON metadata (file_id);"
      "CREATE INDEX idx_metadata_file_id_key_id ON metadata (file_id, key_id);"
      "CREATE INDEX idx_metadata_file_id_key ON metadata (file_id, key);"
      "CREATE INDEX idx_metadata_key_id ON metadata (key_id);"
      "CREATE INDEX idx_metadata_key ON metadata (key);"
      "CREATE INDEX idx_metadata_value_id ON metadata (value_id);"
      "CREATE INDEX idx_metadata_key_id_value_id ON metadata (key_id, value_id);"
      "CREATE INDEX idx_metadata_key_value_id ON metadata (key, value_id);";
  Exec(database, sql.c_str());
}

#define METADATA_44_INDEXES                                                                        \
  "CREATE INDEX idx_metadata_file_id ON metadata (file_id);"                                       \
  "CREATE INDEX idx_metadata_file_id_key ON metadata (file_id, key);"                              \
  "CREATE INDEX idx_metadata_key ON metadata (key);"                                               \
  "CREATE INDEX idx_metadata_value_id ON metadata (value_id);"                                     \
  "CREATE INDEX idx_metadata_key_value_id ON metadata (key, value_id);"

// Removes key_id and then the metadata_keys table. After this, OLD_METADATA_TEXT can no longer
// run.
void Step43To44(TFileDatabase& database) {
  Exec(database, REBUILD("_tmpmetadata", "metadata",
                         "file_id INTEGER, key INTEGER, value_id INTEGER", "file_id, key, value_id",
                         "file_id, key, value_id") METADATA_44_INDEXES "DROP TABLE metadata_keys;");
}

#define PLUGINS_45_COLUMNS                                                                         \
  "plugin_id, module_id, dev_identifier, name, vendor, version, sdk_version, flags, scanstate,"    \
  " enabled"

#define PLUGIN_MODULES_45_COLUMNS "module_id, path, arch, scanstate, fingerprint"

// Ids are kept, and from now on never handed out again.
void Step44To45(TFileDatabase& database) {
  // The same column list serves both sides because only AUTOINCREMENT differs. SQLite records the
  // largest copied id in its sequence, so new ids start above it.
  Exec(database, REBUILD("_tmpfiles", "files", FILES_45_DEFINITION, FILES_41_COLUMNS,
                         FILES_41_COLUMNS) FILES_45_INDEXES);
  Exec(database, REBUILD("_tmpplugins", "plugins",
                         "plugin_id INTEGER PRIMARY KEY AUTOINCREMENT, module_id INTEGER DEFAULT 0,"
                         " dev_identifier TEXT, name TEXT, vendor TEXT, version TEXT,"
                         " sdk_version TEXT, flags INTEGER DEFAULT 0, scanstate INTEGER DEFAULT 0,"
                         " enabled INTEGER DEFAULT 0",
                         PLUGINS_45_COLUMNS, PLUGINS_45_COLUMNS));
  Exec(database, REBUILD("_tmp_plugin_modules", "plugin_modules",
                         "module_id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT,"
                         " arch INTEGER DEFAULT 0, scanstate INTEGER DEFAULT 0, fingerprint TEXT",
                         PLUGIN_MODULES_45_COLUMNS, PLUGIN_MODULES_45_COLUMNS));
  Exec(database, REBUILD("_tmp_metadata_values", "metadata_values",
                         "id INTEGER PRIMARY KEY AUTOINCREMENT, value TEXT", "id, value",
                         "id, value") "CREATE INDEX idx_metadata_values_value"
                                      " ON metadata_values (value);");
  Exec(database, REBUILD("_tmpvfolders", "vfolders",
                         "vfolder_id INTEGER PRIMARY KEY AUTOINCREMENT, group_id INTEGER,"
                         " name TEXT",
                         "vfolder_id, group_id, name", "vfolder_id, group_id, name"));
}

// Drops the counter table, from which step 25 to 26 had already removed the 'volume' row.
void Step45To46(TFileDatabase& database) {
  Exec(database, "DROP TABLE counter");
}

void Step46To47(TFileDatabase& database) {
  // The column default stays 0 for later inserts, while the UPDATE below sets every existing
  // module to 1.
  Exec(database, "ALTER TABLE plugin_modules ADD COLUMN processor INTEGER DEFAULT 0");
  ExecWithInt(database, "UPDATE plugin_modules SET processor = :processor WHERE processor = 0",
              ":processor", 1);
}

void Step47To48(TFileDatabase& database) {
  Exec(database, "ALTER TABLE files ADD COLUMN subtype INTEGER DEFAULT 0");
}

// Adds a lookup by file and device id to files and an index on keyw_id alone to keywords.
void Step48To49(TFileDatabase& database) {
  Exec(database, "CREATE INDEX idx_files_fileid_deviceid ON files (file_id, device_id);"
                 "CREATE INDEX idx_keywords_keywid ON keywords (keyw_id);");
}

// The architecture bit of the device id's scheme.
void Step49To50(TFileDatabase& database) {
  // The patterns are tested in order, and SQLite's LIKE ignores ASCII case. Example:
  // 'device:vst3:x' fails 'device:vst:%', because '3' stands where ':' is required, and gets 16. A
  // NULL or unmatched device_id gets 0.
  Exec(database, REBUILD("_tmpfiles", "files", FILES_50_DEFINITION, FILES_50_COLUMNS,
                         "file_id, parent_id, file_type, subtype, file_kind, mod_date, file_size,"
                         " aggr_id, name, colors, md_version, scanner_version, use_count,"
                         " place_id, flags, device_type,"
                         " CASE WHEN device_id LIKE 'device:quorvan:%' THEN 1"
                         " WHEN device_id LIKE 'device:z4v:%' THEN 2"
                         " WHEN device_id LIKE 'device:au:%' THEN 4"
                         " WHEN device_id LIKE 'device:vst:%' THEN 8"
                         " WHEN device_id LIKE 'device:vst3:%' THEN 16 ELSE 0 END,"
                         " device_id, edit_source, edit_date") FILES_50_INDEXES);
}

void Step50To51(TFileDatabase& database) {
  Exec(database, "ALTER TABLE files ADD COLUMN fe_version INTEGER DEFAULT 0");
}

void Step51To52(TFileDatabase& database) {
  Exec(database, "CREATE TABLE fe_values (file_id INTEGER, data TEXT)");
}

void Step52To53(TFileDatabase& database) {
  Exec(database, "CREATE INDEX idx_fe_values_fileid ON fe_values (file_id)");
}

// Existing rows get a NULL hash. The composite index covers lookups by file and hash.
void Step1200To1201(TFileDatabase& database) {
  Exec(database, "ALTER TABLE fe_values ADD COLUMN hash INTEGER;"
                 "CREATE INDEX idx_fe_values_fileid_hash ON fe_values (file_id, hash);");
}

void Step1201To1202(TFileDatabase& database) {
  // All 1024 bits are cleared first, then set again only on files with at least one fe_values row.
  // Example: flags 1027 on a file without feature rows becomes 3.
  Exec(database, "UPDATE files SET flags = flags & ~1024;"
                 "UPDATE files SET flags = flags | 1024"
                 " WHERE file_id IN (SELECT file_id FROM fe_values);");
}

void Step1202To1203(TFileDatabase& database) {
  Exec(database, "CREATE INDEX idx_fe_values_hash_fileid ON fe_values (hash, file_id)");
}

void Step1203To1204(TFileDatabase& database) {
  Exec(database, "CREATE INDEX idx_files_feversion ON files (fe_version)");
}

// The statements of the file database are not registered during an
// upgrade: the step prepares its own from the same texts.
void Step1205To1206(TFileDatabase& database) {
  // All ids are collected first, and the SELECT is finalized at the end of its block before any
  // row is deleted.
  std::vector<std::int64_t> keywordIds;
  {
    TStepStatement select(database, "SELECT file_id FROM files"
                                    " WHERE name LIKE 'qvn:%' AND file_type = str2fourcc('keyw')");
    while (select->Step()) {
      std::int64_t id = 0;
      keywordIds.push_back(select->GetInt64(0, id));
    }
  }
  // The subquery reads the keyword's rows in ancestors, so this runs before the two statements
  // that delete the tree and its relations.
  TStepStatement unassign(
      database, "DELETE FROM keywords WHERE keyw_id = :keywid"
                " OR keyw_id IN (SELECT file_id FROM ancestors WHERE ancestor_id = :keywid)");
  TStepStatement deleteTree(database, KDeleteDescendantTreeStmt);
  TStepStatement deleteRelations(database, KDeleteAncestorRelationsForNodeStmt);
  // Each statement is reset after it runs so that it can be bound again for the next keyword id.
  for (const std::int64_t id : keywordIds) {
    unassign->BindInt64(":keywid", id);
    unassign->Exec();
    unassign->Reset();
    deleteTree->BindInt64(":fileid", id);
    deleteTree->Exec();
    deleteTree->Reset();
    deleteRelations->BindInt64(":fileid", id);
    deleteRelations->Exec();
    deleteRelations->Reset();
  }
}

void Step1209To1210(TFileDatabase& database) {
  // Removes feature rows whose file no longer exists.
  Exec(database, "DELETE FROM fe_values WHERE file_id NOT IN (SELECT file_id FROM files)");
}

// Feature values become blobs; the stored ones are dropped and read again.
void Step1210To1211(TFileDatabase& database) {
  // Only files with a non-NULL fe_version lose bit 1024 and get version 0, so those files are read
  // again. The new table and its three indexes replace the old ones.
  Exec(database, "DROP TABLE fe_values;"
                 "UPDATE files SET fe_version = 0, flags = flags & ~1024"
                 " WHERE fe_version IS NOT NULL;"
                 "CREATE TABLE fe_values (file_id INTEGER, data BLOB, hash INTEGER);"
                 "CREATE INDEX idx_fe_values_fileid ON fe_values (file_id);"
                 "CREATE INDEX idx_fe_values_fileid_hash ON fe_values (file_id, hash);"
                 "CREATE INDEX idx_fe_values_hash_fileid ON fe_values (hash, file_id);");
}

// The file's metadata value texts of keys given by code text.
#define FILE_VALUE_OF_KEYS(KEYS)                                                                   \
  "SELECT 1 FROM metadata AS md INNER JOIN metadata_values AS mv ON mv.id = md.value_id"           \
  " WHERE md.file_id = kw.file_id AND fourcc2str(md.key) IN " KEYS " AND mv.value = paths.path"

// Keyword assignments that only 'AKey' metadata made go with that metadata.
void Step1211To1212(TFileDatabase& database) {
  // Bit 512 is cleared on every file. The recursive query gives each keyword below '<keywords>'
  // its path joined with '|'; for example, Rock under Genre gives 'Genre|Rock'. An assignment is
  // deleted when the file has an 'AKey' value equal to that path but no 'Keyw', 'CKey' or 'UKey'
  // value equal to it. Then every 'AKey' row is removed.
  Exec(database,
       "UPDATE files SET flags = flags & ~512;"
       "WITH RECURSIVE paths(file_id, path) AS ("
       " SELECT child.file_id, child.name FROM files AS child"
       " INNER JOIN files AS root ON child.parent_id = root.file_id WHERE root.name = '<keywords>'"
       " UNION ALL SELECT f.file_id, paths.path || '|' || f.name FROM files AS f"
       " INNER JOIN paths ON f.parent_id = paths.file_id)"
       " DELETE FROM keywords WHERE rowid IN (SELECT kw.rowid FROM keywords AS kw"
       " INNER JOIN paths ON paths.file_id = kw.keyw_id"
       " WHERE EXISTS (" FILE_VALUE_OF_KEYS(
           "('AKey')") ")"
                       " AND NOT EXISTS (" FILE_VALUE_OF_KEYS(
                           "('Keyw', 'CKey', 'UKey')") "));"
                                                       "DELETE FROM metadata WHERE key = "
                                                       "str2fourcc('AKey');");
}

void Step1212To1213(TFileDatabase& database) {
  Exec(database, "ALTER TABLE places ADD COLUMN name TEXT");
}

void Step1215To1216(TFileDatabase& database) {
  // The key is the primary key, so each key text has at most one row, and the value must not be
  // NULL.
  Exec(database, "CREATE TABLE fe_values_record (key TEXT PRIMARY KEY, value INTEGER NOT NULL)");
}

void Step1216To1217(TFileDatabase& database) {
  // Each distinct device-id or cont-device-id value becomes one devices row, kept unique by the
  // index. file_devices then links each file to the devices its values name, and duplicate pairs
  // are ignored on conflict. The SQL function metadatakeyid has to be available on the connection.
  Exec(database,
       "CREATE TABLE devices (id INTEGER PRIMARY KEY AUTOINCREMENT, dev_identifier TEXT);"
       "CREATE UNIQUE INDEX idx_devices_devidentifier ON devices (dev_identifier);"
       "CREATE TABLE file_devices (file_id INTEGER, devices_id INTEGER,"
       " UNIQUE (file_id, devices_id) ON CONFLICT IGNORE);"
       "CREATE INDEX idx_filedevices_fileid_devicesid ON file_devices (file_id, devices_id);"
       "CREATE INDEX idx_filedevices_devicesid ON file_devices (devices_id);"
       "INSERT INTO devices (dev_identifier) SELECT DISTINCT mv.value"
       " FROM metadata AS md INNER JOIN metadata_values AS mv ON mv.id = md.value_id"
       " WHERE md.key IN (metadatakeyid('cont-device-id'), metadatakeyid('device-id'));"
       "INSERT INTO file_devices (file_id, devices_id) SELECT md.file_id, d.id"
       " FROM metadata AS md INNER JOIN metadata_values AS mv ON mv.id = md.value_id"
       " INNER JOIN devices AS d ON d.dev_identifier = mv.value"
       " WHERE md.key IN (metadatakeyid('cont-device-id'), metadatakeyid('device-id'));");
}

// There are 53 entries. Each entry starts where the previous one ends, and NoChange fills the
// numbering gaps, such as 53 to 1200.
constexpr std::array<TMigrationStep, 53> kMigrationSteps{{
    {19, 20, &Step19To20},         {20, 21, &Step20To21},         {21, 22, &Step21To22},
    {22, 23, &Step22To23},         {23, 24, &Step23To24},         {24, 25, &Step24To25},
    {25, 26, &Step25To26},         {26, 27, &Step26To27},         {27, 28, &Step27To28},
    {28, 29, &Step28To29},         {29, 30, &NoChange},           {30, 31, &Step30To31},
    {31, 32, &Step31To32},         {32, 33, &SetFileKinds},       {33, 34, &Step33To34},
    {34, 35, &Step34To35},         {35, 36, &Step35To36},         {36, 37, &Step36To37},
    {37, 38, &Step37To38},         {38, 39, &Step38To39},         {39, 40, &Step39To40},
    {40, 41, &Step40To41},         {41, 42, &Step41To42},         {42, 43, &Step42To43},
    {43, 44, &Step43To44},         {44, 45, &Step44To45},         {45, 46, &Step45To46},
    {46, 47, &Step46To47},         {47, 48, &Step47To48},         {48, 49, &Step48To49},
    {49, 50, &Step49To50},         {50, 51, &Step50To51},         {51, 52, &Step51To52},
    {52, 53, &Step52To53},         {53, 1200, &NoChange},         {1200, 1201, &Step1200To1201},
    {1201, 1202, &Step1201To1202}, {1202, 1203, &Step1202To1203}, {1203, 1204, &Step1203To1204},
    {1204, 1205, &NoChange},       {1205, 1206, &Step1205To1206}, {1206, 1207, &SetFileKinds},
    {1207, 1208, &NoChange},       {1208, 1209, &NoChange},       {1209, 1210, &Step1209To1210},
    {1210, 1211, &Step1210To1211}, {1211, 1212, &Step1211To1212}, {1212, 1213, &Step1212To1213},
    {1213, 1214, &NoChange},       {1214, 1215, &NoChange},       {1215, 1216, &Step1215To1216},
    {1216, 1217, &Step1216To1217}, {1217, 1218, &NoChange},
}};

} // namespace

// A view of the static table, valid for the whole program run.
std::span<const TMigrationStep> SMigrationSteps() {
  return kMigrationSteps;
}

// A view of the static table of name-to-code pairs that step 42 to 43 turns into SQL.
std::span<const TMetadataKeyCode> SMetadataKeyCodes() {
  return kMetadataKeyCodes;
}

} // namespace filedb
