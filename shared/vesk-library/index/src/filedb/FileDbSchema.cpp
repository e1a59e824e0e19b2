/*
 * Holds the SQL text that sets up a file database: the permanent tables and indexes, then the
 * temporary tables and views a connection needs. The files table holds one row per item, and the
 * other tables refer to rows by file_id. Each constant contains several statements, so it must be
 * run with a call that executes every statement rather than preparing only the first.
 */
#include "quorvan/vesk_library/FileDbSchema.h"

// The UNIQUE ... ON CONFLICT IGNORE clauses on ancestors, places, keywords and file_devices make
// inserting an existing pair a silent no-op instead of an error. metadata rows point at
// metadata_values by value_id, but nothing enforces one row per distinct value text, since its
// value index is not unique. search_aggregation is an SQLite FTS4 table with prefix indexes of 2,
// 4 and 6 characters. It names the tokenizer QuorvanTokenizer, which must already be registered on
// the connection, or the table cannot be created. Any column added here needs a matching migration
// step for older files.
const char kFileDbSchemaSql[] = R"SQL(
CREATE TABLE files (
  file_id          INTEGER PRIMARY KEY AUTOINCREMENT,
  parent_id        INTEGER,
  file_type        INTEGER,
  subtype          INTEGER DEFAULT 0,
  file_kind        INTEGER DEFAULT 0,
  mod_date         INTEGER,
  file_size        INTEGER,
  aggr_id          INTEGER,
  name             TEXT,
  colors           INTEGER DEFAULT 1,
  md_version       INTEGER DEFAULT 0,
  scanner_version  INTEGER DEFAULT 0,
  use_count        INTEGER DEFAULT 0,
  place_id         INTEGER NOT NULL DEFAULT 0,
  flags            INTEGER DEFAULT 3,
  device_type      INTEGER DEFAULT 0,
  device_arch      INTEGER DEFAULT 0,
  device_id        TEXT,
  edit_source      TEXT,
  edit_date        INTEGER,
  fe_version       INTEGER DEFAULT 0
);
CREATE INDEX idx_files_name_filetype ON files (name, file_type);
CREATE INDEX idx_files_parent_name_id ON files (parent_id, name);
CREATE INDEX idx_files_aggr_id ON files (aggr_id);
CREATE INDEX idx_files_colors ON files (colors);
CREATE INDEX idx_files_filekind ON files (file_kind);
CREATE INDEX idx_files_place_id_file_type_flags ON files (place_id, file_type, flags);
CREATE INDEX idx_files_devicetype ON files (device_type);
CREATE INDEX idx_files_devicearch ON files (device_arch);
CREATE INDEX idx_files_deviceid ON files (device_id);
CREATE INDEX idx_files_file_type_device_type ON files (file_type, device_type);
CREATE INDEX idx_files_fileid_deviceid ON files (file_id, device_id);

CREATE VIRTUAL TABLE search_aggregation USING fts4 (sys, tags, tokenize=QuorvanTokenizer, prefix="2,4,6");

CREATE TABLE ancestors (
  file_id      INTEGER,
  ancestor_id  INTEGER,
  UNIQUE (file_id, ancestor_id) ON CONFLICT IGNORE
);
CREATE INDEX ancestors_fileancestor_id ON ancestors (file_id, ancestor_id);
CREATE INDEX ancestors_ancestor_id ON ancestors (ancestor_id);

CREATE TABLE metadata (
  file_id   INTEGER,
  key       INTEGER,
  value_id  INTEGER
);
CREATE INDEX idx_metadata_file_id ON metadata (file_id);
CREATE INDEX idx_metadata_file_id_key ON metadata (file_id, key);
CREATE INDEX idx_metadata_key ON metadata (key);
CREATE INDEX idx_metadata_value_id ON metadata (value_id);
CREATE INDEX idx_metadata_key_value_id ON metadata (key, value_id);

CREATE TABLE metadata_values (
  id     INTEGER PRIMARY KEY AUTOINCREMENT,
  value  TEXT
);
CREATE INDEX idx_metadata_values_value ON metadata_values (value);

CREATE TABLE places (
  file_id      INTEGER,
  folder_kind  INTEGER,
  level        INTEGER NOT NULL DEFAULT 0,
  name         TEXT,
  UNIQUE (file_id) ON CONFLICT IGNORE
);
CREATE INDEX places_file_id ON places (file_id);
CREATE INDEX places_folder_kind ON places (folder_kind);
CREATE INDEX places_level ON places (level);
CREATE INDEX places_fileid_folderkind ON places (file_id, folder_kind);

CREATE TABLE vfolders (
  vfolder_id  INTEGER PRIMARY KEY AUTOINCREMENT,
  group_id    INTEGER,
  name        TEXT
);

CREATE TABLE vfolder_patterns (
  vfolder_id  INTEGER,
  name        TEXT
);
CREATE INDEX idx_vfolder_patterns_name ON vfolder_patterns (name);

CREATE TABLE plugin_domains (
  id         TEXT,
  module_id  INTEGER DEFAULT 0,
  relpath    TEXT,
  enabled    INTEGER DEFAULT 0
);

CREATE TABLE plugin_modules (
  module_id    INTEGER PRIMARY KEY AUTOINCREMENT,
  path         TEXT,
  arch         INTEGER DEFAULT 0,
  processor    INTEGER DEFAULT 0,
  scanstate    INTEGER DEFAULT 0,
  fingerprint  TEXT
);

CREATE TABLE plugins (
  plugin_id       INTEGER PRIMARY KEY AUTOINCREMENT,
  module_id       INTEGER DEFAULT 0,
  dev_identifier  TEXT,
  name            TEXT,
  vendor          TEXT,
  version         TEXT,
  sdk_version     TEXT,
  flags           INTEGER DEFAULT 0,
  scanstate       INTEGER DEFAULT 0,
  enabled         INTEGER DEFAULT 0
);

CREATE TABLE keywords (
  file_id  INTEGER,
  keyw_id  INTEGER,
  UNIQUE (file_id, keyw_id) ON CONFLICT IGNORE
);
CREATE INDEX keywords_idx ON keywords (file_id, keyw_id);
CREATE INDEX idx_keywords_keywid ON keywords (keyw_id);

CREATE TABLE fe_values (
  file_id  INTEGER,
  data     BLOB,
  hash     INTEGER
);
CREATE INDEX idx_fe_values_fileid ON fe_values (file_id);
CREATE INDEX idx_fe_values_fileid_hash ON fe_values (file_id, hash);
CREATE INDEX idx_fe_values_hash_fileid ON fe_values (hash, file_id);
CREATE INDEX idx_files_feversion ON files (fe_version);

CREATE TABLE fe_values_record (
  key    TEXT PRIMARY KEY,
  value  INTEGER NOT NULL
);

CREATE TABLE devices (
  id              INTEGER PRIMARY KEY AUTOINCREMENT,
  dev_identifier  TEXT
);
CREATE UNIQUE INDEX idx_devices_devidentifier ON devices (dev_identifier);

CREATE TABLE file_devices (
  file_id     INTEGER,
  devices_id  INTEGER,
  UNIQUE (file_id, devices_id) ON CONFLICT IGNORE
);
CREATE INDEX idx_filedevices_fileid_devicesid ON file_devices (file_id, devices_id);
CREATE INDEX idx_filedevices_devicesid ON file_devices (devices_id);
)SQL";

// The view lists the top-level places, the rows with level 0. Being TEMPORARY, it exists only on
// the connection that creates it, so it has to be created again on every open.
const char kFileDbRootsViewSql[] =
    "CREATE TEMPORARY VIEW roots AS   SELECT *     FROM places     WHERE level = 0; ";

// The places in use: the top-level places with their kind, the unavailable
// roots, and the three virtual roots, which have no places row. The rowid
// check of the key comes before the unique constraint: it must ignore a
// second row of the same root too.
const char kFileDbUnavailablePlacesSql[] = R"SQL(
CREATE TEMPORARY TABLE unavail_places (
  file_id  INTEGER PRIMARY KEY ON CONFLICT IGNORE,
  UNIQUE (file_id) ON CONFLICT IGNORE
);
CREATE TEMPORARY VIEW used_places AS
  SELECT file_id, folder_kind FROM places WHERE level = 0
  UNION SELECT file_id, 13 FROM unavail_places
  UNION SELECT file_id, 10 FROM files WHERE name = '<plugins>'
  UNION SELECT file_id, 14 FROM files WHERE name = '<keywords>'
  UNION SELECT file_id, 15 FROM files WHERE name = '<packs>';
)SQL";

// Also temporary and empty on each new connection. The unique clause keeps at most one row per
// file_id, and a repeated insert is ignored.
const char kFileDbUserKeywordsSql[] = R"SQL(
CREATE TEMPORARY TABLE userkeywords (
  file_id  INTEGER,
  UNIQUE (file_id) ON CONFLICT IGNORE
);
)SQL";
