//===- DatabaseFiles.h - Marker and database files --------------*- C++ -*-===//
//
// The corruption marker, an empty file beside a database that says it must
// be rebuilt at the next start-up, and the deletion of a database with its
// companion files. Each takes the database file's path.
//
// Thread-safety: no state beyond the file system.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_DATABASE_DATABASEFILES_H
#define QUORVAN_DATABASE_DATABASEFILES_H

#include "quorvan/filesystem/Path.h"

namespace quorvan::database {

/// The database path in normal form with "-corrupted.txt" appended.
quorvan::filesystem::path corruptedMarkerPath(const quorvan::filesystem::path& databasePath);

/// True when the marker exists (made or touched now); false below a missing
/// folder or, with an error line, when it cannot be made.
bool writeCorruptedMarker(const quorvan::filesystem::path& databasePath);

/// True when the marker was deleted; false also when there was none.
bool removeCorruptedMarker(const quorvan::filesystem::path& databasePath);

/// Deletes the database and its "-shm", "-wal" and "-journal" companions. True
/// below a missing folder; otherwise true when the database was deleted and
/// no companion failed other than by being absent.
bool deleteDatabaseFiles(const quorvan::filesystem::path& databasePath);

} // namespace quorvan::database

#endif // QUORVAN_DATABASE_DATABASEFILES_H
