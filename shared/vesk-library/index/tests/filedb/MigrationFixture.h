// Library database files at older schema versions, for the migration tests
// and the migration benchmark. Version 19 is written with raw SQLite: its
// schema is what the migration steps imply about the state they start from
// (the oldest version that can still be upgraded in place), and its rows are
// those that the steps carry over or change. A later version is made by
// running the migration chain on a version-19 file up to that version; a
// version that the chain cannot reach from 19 is a version-19 file with
// only its version row changed.
//
// Every writer throws std::runtime_error when it cannot write the file.
//
// Thread-safety: one thread; the writers share nothing but the migration
// list.
#pragma once

#include "Kestos/object/TRefPtr.h"
#include "quorvan/vesk_library/FileDbMigrations.h"
#include "quorvan/vesk_library/TFileDatabase.h"

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <stdexcept>
#include <string>

namespace migrationtest {

// A four-character code as the database stores it.
constexpr std::int64_t Code(const char (&text)[5]) {
  return static_cast<std::int32_t>(
      (std::uint32_t(std::uint8_t(text[0])) << 24) | (std::uint32_t(std::uint8_t(text[1])) << 16) |
      (std::uint32_t(std::uint8_t(text[2])) << 8) | std::uint32_t(std::uint8_t(text[3])));
}

// The schema at version 19. The version table is the database control's own
// text, so that the control reads the file as an older version.
inline constexpr char kVersion19SchemaSql[] = R"SQL(
CREATE TABLE version (  version  INT,         platform INT );
INSERT INTO version (version, platform) VALUES (19, 1);
CREATE TABLE files (
  file_id          INTEGER PRIMARY KEY,
  parent_id        INTEGER,
  file_type        INTEGER,
  mod_date         INTEGER,
  file_size        INTEGER,
  aggr_id          INTEGER,
  name             TEXT,
  md_version       INTEGER DEFAULT 0,
  scanner_version  INTEGER DEFAULT 0,
  use_count        INTEGER DEFAULT 0,
  place_id         INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX files_parent_id ON files (parent_id);
CREATE INDEX files_name ON files (name);
CREATE INDEX files_aggr_id ON files (aggr_id);
CREATE VIRTUAL TABLE search_aggregation USING fts3 (sys, tags);
CREATE TABLE ancestors (
  file_id      INTEGER,
  ancestor_id  INTEGER,
  UNIQUE (file_id, ancestor_id) ON CONFLICT IGNORE
);
CREATE INDEX ancestors_fileancestor_id ON ancestors (file_id, ancestor_id);
CREATE INDEX ancestors_ancestor_id ON ancestors (ancestor_id);
CREATE TABLE metadata (
  file_id   INTEGER,
  key_id    INTEGER,
  value_id  INTEGER
);
CREATE TABLE metadata_keys (
  key_id  INTEGER PRIMARY KEY,
  name    TEXT
);
CREATE TABLE metadata_values (
  id     INTEGER PRIMARY KEY,
  value  TEXT
);
CREATE INDEX metadata_values_value ON metadata_values (value);
CREATE TABLE places (
  file_id      INTEGER,
  folder_kind  INTEGER,
  level        INTEGER NOT NULL DEFAULT 0,
  UNIQUE (file_id) ON CONFLICT IGNORE
);
CREATE INDEX places_file_id ON places (file_id);
CREATE INDEX places_folder_kind ON places (folder_kind);
CREATE INDEX places_level ON places (level);
CREATE TABLE vfolders (
  vfolder_id  INTEGER PRIMARY KEY,
  group_id    INTEGER,
  name        TEXT
);
CREATE TABLE vfolder_patterns (
  vfolder_id  INTEGER,
  name        TEXT
);
CREATE INDEX idx_vfolder_patterns_name ON vfolder_patterns (name);
CREATE TABLE counter (
  name   TEXT PRIMARY KEY,
  value  INTEGER
);
CREATE TABLE volumes (
  volume_id  INTEGER PRIMARY KEY,
  path       TEXT,
  name       TEXT
);
)SQL";

// The rows of the version-19 file (ids as in the comments of the tests):
// a place "Library" (1) with the folder "Drums" (2) and kick.wav (3) in it;
// a set without metadata (4) and a clip with metadata (5), whose scanner
// versions 21→22 treats differently; device presets whose device type and
// device ids the files rebuilds take from metadata (6 to 9, 13, 14); the
// keyword root (10) with "Mood" (11) and "Mood|Dark" (12). Metadata keys
// include one outside the code table ('bpm') and one row whose key id has no
// key row (99); both are dropped by 42→43.
inline std::string Version19RowsSql() {
  const auto code = [](const char(&text)[5]) { return std::to_string(Code(text)); };
  const std::string folder = code("fldr");
  const std::string device = code("qdv-");
  return "INSERT INTO files (file_id, parent_id, file_type, mod_date, file_size, aggr_id, name, "
         "md_version, scanner_version, use_count, place_id) VALUES "
         "(1, 0, " +
         folder +
         ", 0, 0, NULL, 'Library', 0, 0, 0, 0),"
         "(2, 1, " +
         folder +
         ", 100, 0, NULL, 'Drums', 0, 0, 0, 1),"
         "(3, 2, " +
         code("wav-") +
         ", 101, 1000, 1, 'kick.wav', 4, 3, 5, 1),"
         "(4, 1, " +
         code("qvs-") +
         ", 102, 2000, 2, 'Lead.qvs', 4, 7, 0, 1),"
         "(5, 1, " +
         code("qvc-") +
         ", 103, 3000, 3, 'Pad.qvc', 4, 7, 0, 1),"
         "(6, 1, " +
         device +
         ", 104, 400, NULL, 'Synth.qdv', 4, 2, 0, 1),"
         "(7, 1, " +
         device +
         ", 105, 400, NULL, 'Arp.qdv', 4, 2, 0, 1),"
         "(8, 1, " +
         device +
         ", 106, 400, NULL, 'Echo.qdv', 4, 2, 0, 1),"
         "(9, 1, " +
         code("qdg-") +
         ", 107, 400, NULL, 'Rack.qdg', 4, 2, 0, 1),"
         "(10, 0, " +
         folder +
         ", 0, 0, NULL, '<keywords>', 0, 0, 0, 0),"
         "(11, 10, " +
         code("keyw") +
         ", 0, 0, NULL, 'Mood', 0, 0, 0, 0),"
         "(12, 11, " +
         code("keyw") +
         ", 0, 0, NULL, 'Dark', 0, 0, 0, 0),"
         "(13, 1, " +
         device +
         ", 108, 400, NULL, 'Plain.qdv', 4, 2, 0, 1),"
         "(14, 1, " +
         device +
         ", 109, 400, NULL, 'Odd.qdv', 4, 2, 0, 1);"
         "INSERT INTO ancestors (file_id, ancestor_id) VALUES (2, 1), (3, 2), (3, 1), (4, 1), "
         "(5, 1), (6, 1), (7, 1), (8, 1), (9, 1), (13, 1), (14, 1), (11, 10), (12, 11), (12, 10);"
         "INSERT INTO places (file_id, folder_kind, level) VALUES (1, 2, 0);"
         "INSERT INTO metadata_keys (key_id, name) VALUES (1, 'title'), (2, 'device-type'), "
         "(3, 'device-id'), (4, 'bpm'), (5, 'cont-device-id'), (6, 'uid'), (7, 'keyword');"
         "INSERT INTO metadata_values (id, value) VALUES (1, 'Kick'), (2, '120'), "
         "(3, 'Instrument'), (4, 'device:vst3:synth'), (5, 'Midi Effect'), (6, 'device:au:arp'), "
         "(7, 'Audio Effect'), (8, 'device:quorvan:echo'), (9, 'Rack'), (10, 'device:z4v:rack'), "
         "(11, 'device:vst:inner'), (12, 'U-9'), (13, 'Pad'), (14, 'device:vst:plain'), "
         "(15, 'other:thing'), (16, 'orphan'), (17, 'Mood|Dark');"
         "INSERT INTO metadata (file_id, key_id, value_id) VALUES (3, 1, 1), (3, 4, 2), "
         "(3, 99, 16), (3, 7, 17), (5, 1, 13), (6, 2, 3), (6, 3, 4), (7, 2, 5), (7, 3, 6), "
         "(8, 2, 7), (8, 3, 8), (9, 2, 9), (9, 3, 10), (9, 5, 11), (9, 6, 12), (13, 3, 14), "
         "(14, 3, 15);"
         "INSERT INTO search_aggregation (rowid, sys, tags) VALUES (1, 'kick wav', 'Kick'), "
         "(2, 'Lead qvs', ''), (3, 'Pad qvc', 'Pad');"
         "INSERT INTO vfolders (vfolder_id, group_id, name) VALUES (1, 7, 'Kicks');"
         "INSERT INTO vfolder_patterns (vfolder_id, name) VALUES (1, 'kick*');"
         "INSERT INTO counter (name, value) VALUES ('volume', 2), ('file', 14);"
         "INSERT INTO volumes (volume_id, path, name) VALUES (1, '/media/ext', 'ext');";
}

// A plain SQLite connection that throws instead of answering codes.
class FixtureConnection {
public:
  explicit FixtureConnection(const std::string& file) {
    if (sqlite3_open_v2(file.c_str(), &mDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK)
      Fail("open " + file);
  }
  ~FixtureConnection() { sqlite3_close_v2(mDb); }
  FixtureConnection(const FixtureConnection&) = delete;
  FixtureConnection& operator=(const FixtureConnection&) = delete;

  void Exec(const std::string& sql) {
    if (sqlite3_exec(mDb, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
      Fail(sql.substr(0, 200));
  }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(mDb, sql, -1, &statement, nullptr) != SQLITE_OK)
      Fail(sql);
    return statement;
  }
  // Binds the integers (and the text, when given, as the last parameter),
  // runs and resets.
  void Run(sqlite3_stmt* statement, std::initializer_list<std::int64_t> values,
           const std::string* text = nullptr) {
    int index = 1;
    for (std::int64_t value : values)
      sqlite3_bind_int64(statement, index++, value);
    if (text)
      sqlite3_bind_text(statement, index, text->c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(statement) != SQLITE_DONE)
      Fail("step");
    sqlite3_reset(statement);
  }
  sqlite3* Get() const { return mDb; }

private:
  [[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error("fixture: " + what + ": " + sqlite3_errmsg(mDb));
  }
  sqlite3* mDb = nullptr;
};

// Adds \p count sound files below "Library" in folders of 100: half of them
// sounds with a title, half device presets with a title, a device type and
// a device id (the metadata that the rebuilds of `files` read).
inline void AddBulkFiles(FixtureConnection& connection, int count) {
  constexpr std::int64_t kFirstId = 1000;
  sqlite3_stmt* file = connection.Prepare(
      "INSERT INTO files (file_id, parent_id, file_type, mod_date, file_size, name, md_version, "
      "scanner_version, place_id) VALUES (?, ?, ?, 1600000000, 4096, ?, 4, 3, 1)");
  sqlite3_stmt* ancestor = connection.Prepare("INSERT INTO ancestors VALUES (?, ?)");
  sqlite3_stmt* value = connection.Prepare("INSERT INTO metadata_values (id, value) VALUES (?, ?)");
  sqlite3_stmt* metadata = connection.Prepare("INSERT INTO metadata VALUES (?, ?, ?)");
  const char* const kDeviceTypes[] = {"Instrument", "Audio Effect", "Midi Effect"};
  std::int64_t folderId = 0;
  std::int64_t valueId = 100;
  for (int i = 0; i < count; ++i) {
    const std::int64_t id = kFirstId + i + i / 100 + 1;
    if (i % 100 == 0) {
      folderId = id - 1;
      const std::string name = "folder-" + std::to_string(i / 100);
      connection.Run(file, {folderId, 1, Code("fldr")}, &name);
      connection.Run(ancestor, {folderId, 1});
    }
    const bool preset = i % 2 == 1;
    const std::string name = "sound-" + std::to_string(i) + (preset ? ".qdv" : ".wav");
    connection.Run(file, {id, folderId, preset ? Code("qdv-") : Code("wav-")}, &name);
    connection.Run(ancestor, {id, folderId});
    connection.Run(ancestor, {id, 1});
    const std::string texts[] = {"Sound " + std::to_string(i), kDeviceTypes[i % 3],
                                 "device:vst3:sound-" + std::to_string(i)};
    for (int key = 0; key < (preset ? 3 : 1); ++key) {
      connection.Run(value, {++valueId}, &texts[key]);
      connection.Run(metadata, {id, key + 1, valueId});
    }
  }
  for (sqlite3_stmt* statement : {file, ancestor, value, metadata})
    sqlite3_finalize(statement);
}

inline void RemoveDatabaseFiles(const std::string& file) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm", "-corrupted.txt"})
    std::filesystem::remove(file + suffix);
}

// Writes the version-19 file, with \p bulkFiles further sound files, and
// analyses it as a file in use would have been.
inline void WriteVersion19Fixture(const std::string& file, int bulkFiles = 0) {
  RemoveDatabaseFiles(file);
  FixtureConnection connection(file);
  // A fixture need not survive a crash: no syncs, one transaction.
  connection.Exec("PRAGMA page_size = 4096; PRAGMA synchronous = OFF; BEGIN");
  connection.Exec(kVersion19SchemaSql);
  connection.Exec(Version19RowsSql());
  if (bulkFiles > 0)
    AddBulkFiles(connection, bulkFiles);
  connection.Exec("COMMIT; ANALYZE");
}

// Runs the chain from \p fromVersion to \p version in one transaction
// on a connection with the library's SQL functions and no statement
// registered, as during an upgrade.
inline void RunChainOnFile(const std::string& file, std::uint32_t fromVersion,
                           std::uint32_t version) {
  TRefPtr<TFileDatabase> database(new TFileDatabase(TFileDatabase::kOptionWritable));
  database->SetBusyTimeout(100);
  database->CreateConnection(quorvan::filesystem::path(file));
  database->GetConnection()->Open();
  database->AttachConnection();
  database->RegisterFunctions();
  sqlite3* handle = database->GetConnection()->GetConnection();
  sqlite3_exec(handle, "PRAGMA synchronous = OFF; BEGIN", nullptr, nullptr, nullptr);
  const auto chain = SSelectTranslatorChain(SFileDatabaseTranslators(), fromVersion, version);
  const bool upgraded = chain && SRunTranslatorChain(*chain, *database);
  sqlite3_exec(handle, upgraded ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
  database->Close();
  if (!upgraded)
    throw std::runtime_error("fixture: no chain from " + std::to_string(fromVersion) + " to " +
                             std::to_string(version));
}

// Writes a file at \p version and then runs \p sqlAtVersion on it (rows
// that only the schema of that version can hold).
inline void WriteFixtureAtVersion(const std::string& file, std::uint32_t version,
                                  const std::string& sqlAtVersion = {}) {
  WriteVersion19Fixture(file);
  if (version > 19 && SSelectTranslatorChain(SFileDatabaseTranslators(), 19, version))
    RunChainOnFile(file, 19, version);
  else
    FixtureConnection(file).Exec("UPDATE version SET version = " + std::to_string(version));
  if (!sqlAtVersion.empty())
    FixtureConnection(file).Exec(sqlAtVersion);
}

} // namespace migrationtest
