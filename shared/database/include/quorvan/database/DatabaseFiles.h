//===- DatabaseFiles.h - Marker and database files --------------*- C++ -*-===//
//
// The corruption marker, an empty file beside a database that says it must
// be rebuilt at the next start-up, the deletion of a database with its
// companion files, the copies of given-up databases kept beside them, and
// the lock that every connection to a database holds shared while one
// process at a time judges, gives up and rebuilds it exclusively. Each takes
// the database file's path.
//
// Thread-safety: no state beyond the file system; a DatabaseFileLock is used
// by one thread.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_DATABASE_DATABASEFILES_H
#define QUORVAN_DATABASE_DATABASEFILES_H

#include "quorvan/filesystem/Path.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace quorvan::database {

/// How many given-up copies of one database stay beside it; older ones are
/// deleted. The newest copy is the one worth recovering; a few more survive
/// a failure of the rebuilt file, while repeated failures cannot fill the
/// disk.
inline constexpr std::size_t kKeptAsideCopies = 3;

/// How a log line or a message names \p databasePath, or a file this layer
/// opens by a name made from it (its ".lock", a kept copy): the bytes that
/// SQLite and this layer open it by, through escape_bytes (DiskNames.h).
/// Not escape_path, which shows a '\' of a folder's name as the '/' that
/// the file-system layer would open instead.
std::string shownDatabasePath(const quorvan::filesystem::path& databasePath);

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

/// Deletes the database's "-shm", "-wal" and "-journal" companions. False
/// with the first failure in \p ec; an absent companion is no failure.
bool deleteCompanionFiles(const quorvan::filesystem::path& databasePath, std::error_code& ec);

/// The name beside the database under which it is kept when given up for
/// \p reason at \p when: "files.db.corrupt-20261215T101500Z" (UTC); an
/// \p attempt above 0 appends "-<attempt>" for a name already taken.
quorvan::filesystem::path keptAsidePath(const quorvan::filesystem::path& databasePath,
                                        std::string_view reason,
                                        std::chrono::system_clock::time_point when,
                                        unsigned attempt = 0);

/// For a name that keptAsidePath gives \p databasePath: a key that sorts
/// the copies from oldest to newest. Nothing for any other name.
std::optional<std::string> keptAsideOrder(const quorvan::filesystem::path& databasePath,
                                          const quorvan::filesystem::path& candidate);

/// Which file a path named: its device and inode.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

/// The file that \p path names now; nothing when it names none.
std::optional<FileIdentity> fileIdentity(const quorvan::filesystem::path& path);

/// Moves the database and its "-wal", "-shm" and "-journal" companions to a
/// free keptAsidePath (all or none), logs the new name at warning level and
/// deletes the oldest copies beyond kKeptAsideCopies. No move replaces an
/// existing file; where the file system can neither rename without
/// replacing nor link, a plain rename takes a name found free, so call it
/// under the exclusive DatabaseFileLock. With \p judged, only that file is
/// moved: when the path names another one, nothing moves and \p ec is
/// std::errc::operation_canceled. True with \p keptAs set when moved, or with
/// \p keptAs empty when there was no database file (stale companions are
/// deleted then); false with \p ec set when the files stay where they are.
bool moveDatabaseFilesAside(const quorvan::filesystem::path& databasePath, std::string_view reason,
                            quorvan::filesystem::path& keptAs, std::error_code& ec,
                            const std::optional<FileIdentity>& judged = std::nullopt);

/// Whether the database is missing but its "-wal" or "-journal" stands (an
/// opener killed while it moved the files aside, or a database deleted
/// alone): a new database made there would delete them, and with them the
/// only copy of the last rows.
bool hasOrphanedCompanions(const quorvan::filesystem::path& databasePath);

/// Moves such companions to a free keptAsidePath for "orphaned", logged at
/// warning level, as moveDatabaseFilesAside moves (so under the exclusive
/// DatabaseFileLock). True when nothing was left to move.
bool keepOrphanedCompanions(const quorvan::filesystem::path& databasePath, std::error_code& ec);

/// "<database>.lock": the file that DatabaseFileLock locks. It stays once
/// made: deleting it would let two processes lock two different files.
quorvan::filesystem::path lockFilePath(const quorvan::filesystem::path& databasePath);

/// How a DatabaseFileLock holds the database.
enum class LockMode {
  /// Every connection to the database, for as long as it is open.
  shared,
  /// Judging, giving up and rebuilding the database: no connection of
  /// anyone reads a file while it moves.
  exclusive,
};

/// What DatabaseFileLock::lock does without a lock file: a read-only opener
/// of a database that is not there makes nothing in its folder.
enum class LockFileMissing { create, fail };

/// A lock across processes (and across opens in one process) on one
/// database's files: an open file description lock on lockFilePath, so two
/// opens in one process exclude each other as two processes do. Released
/// when unlocked or destroyed.
class DatabaseFileLock {
public:
  DatabaseFileLock() = default;
  ~DatabaseFileLock();
  DatabaseFileLock(const DatabaseFileLock&) = delete;
  DatabaseFileLock& operator=(const DatabaseFileLock&) = delete;

  /// Takes the lock in \p mode, waiting up to \p boundMs (0 or less: no
  /// wait). A held lock becomes shared at once, without a moment unlocked;
  /// it becomes exclusive only after it let go, since two holders waiting
  /// for exclusive would wait for each other. False, and unlocked, with
  /// \p ec set when the lock file cannot be opened (the first cause), when
  /// exclusive is asked of a lock file this process may only read
  /// (permission denied), with std::errc::timed_out when other holders
  /// kept it past the bound, or with std::errc::operation_canceled when
  /// \p stopWaiting, asked after each try, answered true. A missing lock
  /// file is made unless \p missing says to fail (with
  /// std::errc::no_such_file_or_directory) instead.
  bool lock(const quorvan::filesystem::path& databasePath, LockMode mode, std::int32_t boundMs,
            std::error_code& ec, const std::function<bool()>& stopWaiting = {},
            LockFileMissing missing = LockFileMissing::create);
  void unlock();
  bool isLocked() const { return mFd != -1; }
  /// The mode held; shared when unlocked.
  LockMode mode() const { return mMode; }
  /// How long the last lock() waited.
  std::int64_t waitedMs() const { return mWaitedMs; }

private:
  bool openLockFile(const quorvan::filesystem::path& databasePath, LockFileMissing missing,
                    std::error_code& ec);

  int mFd = -1;
  bool mWritableFd = false;
  LockMode mMode = LockMode::shared;
  std::int64_t mWaitedMs = 0;
};

} // namespace quorvan::database

#endif // QUORVAN_DATABASE_DATABASEFILES_H
