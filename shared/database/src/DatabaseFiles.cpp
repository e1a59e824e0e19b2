//===- DatabaseFiles.cpp - Marker and database files ------------*- C++ -*-===//

#include "quorvan/database/DatabaseFiles.h"

#include "LockWait.h"
#include "quorvan/filesystem/DiskNames.h"
#include "quorvan/filesystem/File.h"
#include "quorvan/filesystem/ListDirectory.h"
#include "quorvan/filesystem/Operations.h"
#include "quorvan/logging/LineFactory.h"
#include "quorvan/string/UnicodeConversion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <system_error>
#include <utility>
#include <vector>

namespace quorvan::database {

namespace fs = quorvan::filesystem;

namespace {

using quorvan::logging::Level;

// A crash leaves a hot "-journal" behind in the default journal mode
// (PERSIST) and a "-wal" with committed rows in WAL mode: each belongs to
// its database file and must never meet another one.
constexpr std::array<std::u16string_view, 3> kCompanionSuffixes{u"-shm", u"-wal", u"-journal"};

// No two copies are kept under one name, even when given up within a second.
constexpr unsigned kMaxKeptAsideAttempts = 1000;

// "YYYYMMDDTHHMMSSZ".
constexpr std::size_t kStampLength = 16;

fs::path withSuffix(const fs::path& p, std::u16string_view suffix) {
  std::u16string text = p.native();
  text += suffix;
  return fs::path(std::move(text));
}

bool isMissing(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory;
}

// Creates the marker, or touches whatever else stands under its name.
void makeMarker(const fs::path& marker, std::error_code& ec) {
  const fs::file_status status = fs::status(marker, ec);
  if (status.type == fs::file_type::not_found) {
    fs::open_file_impl(marker).open(ec);
    return;
  }
  if (ec)
    return;
  const auto now =
      std::chrono::time_point_cast<fs::file_time_duration>(std::chrono::system_clock::now());
  fs::last_write_time(marker, now, ec);
}

} // namespace

std::string shownDatabasePath(const fs::path& databasePath) {
  return fs::escape_bytes(databasePath.string());
}

fs::path corruptedMarkerPath(const fs::path& databasePath) {
  return withSuffix(fs::normalize(databasePath), u"-corrupted.txt");
}

bool writeCorruptedMarker(const fs::path& databasePath) {
  const fs::path marker = corruptedMarkerPath(databasePath);
  if (fs::is_regular_file(marker))
    return true;
  if (!fs::is_directory(fs::parent_of(databasePath)))
    return false;
  std::error_code ec;
  makeMarker(marker, ec);
  if (!ec)
    return true;
  quorvan::logging::openDefaultLine(Level::error)
      << "Database: failed to create database corruption marker at " << fs::escape_path(marker)
      << " : " << ec.message();
  return false;
}

bool removeCorruptedMarker(const fs::path& databasePath) {
  std::error_code ec;
  const bool removed = fs::remove(corruptedMarkerPath(databasePath), ec);
  return removed || isMissing(ec);
}

bool deleteCompanionFiles(const fs::path& databasePath, std::error_code& ec) {
  ec.clear();
  for (std::u16string_view suffix : kCompanionSuffixes) {
    std::error_code removeError;
    fs::remove(withSuffix(databasePath, suffix), removeError);
    if (removeError && !isMissing(removeError) && !ec)
      ec = removeError;
  }
  return !ec;
}

bool deleteDatabaseFiles(const fs::path& databasePath) {
  if (!fs::is_directory(fs::parent_of(databasePath)))
    return true;
  std::error_code ec;
  fs::remove(databasePath, ec);
  const bool removed = !ec;
  return deleteCompanionFiles(databasePath, ec) && removed;
}

fs::path keptAsidePath(const fs::path& databasePath, std::string_view reason,
                       std::chrono::system_clock::time_point when, unsigned attempt) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char stamp[kStampLength + 1] = {};
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  std::string suffix = "." + std::string(reason) + "-" + stamp;
  if (attempt > 0)
    suffix += "-" + std::to_string(attempt);
  return withSuffix(databasePath, quorvan::string::to_utf16(suffix));
}

std::optional<std::string> keptAsideOrder(const fs::path& databasePath, const fs::path& candidate) {
  const std::string prefix = databasePath.filename().string() + ".";
  const std::string name = candidate.filename().string();
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
    return std::nullopt;
  // "<reason>-<stamp>" or "<reason>-<stamp>-<attempt>"; the reason may hold '-'.
  const std::string rest = name.substr(prefix.size());
  const auto digits = [](std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const auto isStamp = [&](std::string_view text) {
    return text.size() == kStampLength && text[8] == 'T' && text.back() == 'Z' &&
           digits(text.substr(0, 8)) && digits(text.substr(9, 6));
  };
  const auto isNumber = [&](std::string_view text) {
    return !text.empty() && text.size() < 10 && digits(text);
  };
  std::string_view tail(rest);
  std::string attempt = "0";
  if (const std::size_t dash = tail.rfind('-');
      dash != std::string_view::npos && isNumber(tail.substr(dash + 1))) {
    attempt = std::string(tail.substr(dash + 1));
    tail = tail.substr(0, dash);
  }
  const std::size_t dash = tail.rfind('-');
  if (dash == std::string_view::npos || dash == 0 || !isStamp(tail.substr(dash + 1)))
    return std::nullopt;
  return std::string(tail.substr(dash + 1)) + std::string(10 - attempt.size(), '0') + attempt;
}

namespace {

using TKeptCopies = std::vector<std::pair<std::string, fs::path>>;

// The copies kept beside the database, oldest first.
TKeptCopies keptCopies(const fs::path& databasePath) {
  std::error_code ec;
  const std::vector<fs::directory_entry> entries =
      fs::list_directory(fs::parent_of(databasePath), fs::list_options::include_hidden, {}, ec);
  TKeptCopies copies;
  for (const fs::directory_entry& entry : entries)
    if (std::optional<std::string> order = keptAsideOrder(databasePath, entry.path()))
      copies.emplace_back(std::move(*order), entry.path());
  std::sort(copies.begin(), copies.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return copies;
}

// A free name that sorts after every copy kept so far, so that pruning
// never takes the newest copy for an old one.
fs::path newKeptAsidePath(const fs::path& databasePath, std::string_view reason,
                          const TKeptCopies& copies) {
  const auto now = std::chrono::system_clock::now();
  const auto isFree = [](const fs::path& target) {
    std::error_code ignored;
    if (fs::exists(target, ignored))
      return false;
    return std::none_of(kCompanionSuffixes.begin(), kCompanionSuffixes.end(), [&](auto suffix) {
      return fs::exists(withSuffix(target, suffix), ignored);
    });
  };
  for (unsigned attempt = 0; attempt < kMaxKeptAsideAttempts; ++attempt) {
    fs::path target = keptAsidePath(databasePath, reason, now, attempt);
    if ((copies.empty() || *keptAsideOrder(databasePath, target) > copies.back().first) &&
        isFree(target))
      return target;
  }
  // A clock set back: any free name.
  fs::path target;
  for (unsigned attempt = 0; attempt < kMaxKeptAsideAttempts; ++attempt)
    if (isFree(target = keptAsidePath(databasePath, reason, now, attempt)))
      break;
  return target;
}

// Deletes the oldest copies beyond kKeptAsideCopies, with their companions.
void pruneKeptCopies(const TKeptCopies& copies) {
  if (copies.size() <= kKeptAsideCopies)
    return;
  for (std::size_t i = 0; i < copies.size() - kKeptAsideCopies; ++i) {
    std::error_code ec;
    fs::remove(copies[i].second, ec);
    deleteCompanionFiles(copies[i].second, ec);
    quorvan::logging::openUnconditionalInfoLine()
        << "Database: deleted the old copy " << fs::escape_path(copies[i].second);
  }
}

// A file system that can make no second name for a file (FAT and NTFS
// drives through FUSE, for example).
bool isLinkRefused(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOSYS;
}

// A rename that fails with EEXIST instead of replacing the target; where
// the file system cannot do that in one step, a link and an unlink, and
// where it has no links either, a plain rename to a name found free.
void renameNoReplace(const fs::path& from, const fs::path& to, std::error_code& ec) {
  ec.clear();
  const std::string source = from.string();
  const std::string target = to.string();
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
    return;
  if (errno != EINVAL && errno != ENOSYS) {
    ec.assign(errno, std::generic_category());
    return;
  }
  if (::link(source.c_str(), target.c_str()) == 0) {
    if (::unlink(source.c_str()) != 0) {
      ec.assign(errno, std::generic_category());
      ::unlink(target.c_str());
    }
    return;
  }
  if (!isLinkRefused(errno)) {
    ec.assign(errno, std::generic_category());
    return;
  }
  // Only an outsider could take the name between the look and the rename:
  // the copies kept aside are named under the exclusive lock.
  struct stat info {};
  if (::lstat(target.c_str(), &info) == 0)
    ec = std::make_error_code(std::errc::file_exists);
  else if (errno != ENOENT)
    ec.assign(errno, std::generic_category());
  else if (::rename(source.c_str(), target.c_str()) != 0)
    ec.assign(errno, std::generic_category());
}

using TMoves = std::vector<std::pair<fs::path, fs::path>>;

void moveBack(const TMoves& moves, std::size_t count) {
  std::error_code ignored;
  while (count-- > 0)
    renameNoReplace(moves[count].second, moves[count].first, ignored);
}

// Moves the files of \p moves in order; on a failure moves back what moved
// and keeps the failure. A missing companion is no failure. The first file
// moved must be \p judged when given.
bool moveAll(const TMoves& moves, const std::optional<FileIdentity>& judged, std::error_code& ec) {
  for (std::size_t i = 0; i < moves.size(); ++i) {
    renameNoReplace(moves[i].first, moves[i].second, ec);
    if (!ec && i == 0 && judged && fileIdentity(moves[0].second) != judged)
      ec = std::make_error_code(std::errc::operation_canceled);
    else if (!ec || (i > 0 && isMissing(ec)))
      continue;
    moveBack(moves, ec == std::errc::operation_canceled ? 1 : i);
    return false;
  }
  ec.clear();
  return true;
}

} // namespace

std::optional<FileIdentity> fileIdentity(const fs::path& path) {
  struct stat info {};
  if (::stat(path.string().c_str(), &info) != 0)
    return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

bool moveDatabaseFilesAside(const fs::path& databasePath, std::string_view reason, fs::path& keptAs,
                            std::error_code& ec, const std::optional<FileIdentity>& judged) {
  keptAs = fs::path();
  if (fs::status(databasePath, ec).type == fs::file_type::not_found)
    // Nothing to keep; stale companions must not meet a new database.
    return deleteCompanionFiles(databasePath, ec);
  if (ec)
    return false;
  TKeptCopies copies = keptCopies(databasePath);
  const fs::path target = newKeptAsidePath(databasePath, reason, copies);
  TMoves moves{{databasePath, target}};
  for (std::u16string_view suffix : kCompanionSuffixes)
    moves.emplace_back(withSuffix(databasePath, suffix), withSuffix(target, suffix));
  keptAs = target;
  if (!moveAll(moves, judged, ec))
    return false;
  quorvan::logging::openDefaultLine(Level::warn)
      << "Database: kept " << shownDatabasePath(databasePath) << " aside as "
      << shownDatabasePath(target);
  copies.emplace_back(std::string(), target);
  pruneKeptCopies(copies);
  return true;
}

bool hasOrphanedCompanions(const fs::path& databasePath) {
  std::error_code ignored;
  if (fs::status(databasePath, ignored).type != fs::file_type::not_found)
    return false;
  return fs::exists(withSuffix(databasePath, u"-wal"), ignored) ||
         fs::exists(withSuffix(databasePath, u"-journal"), ignored);
}

bool keepOrphanedCompanions(const fs::path& databasePath, std::error_code& ec) {
  ec.clear();
  if (!hasOrphanedCompanions(databasePath))
    return true;
  const fs::path target = newKeptAsidePath(databasePath, "orphaned", keptCopies(databasePath));
  for (std::u16string_view suffix : kCompanionSuffixes) {
    renameNoReplace(withSuffix(databasePath, suffix), withSuffix(target, suffix), ec);
    // Another opener may have moved it first.
    if (ec && !isMissing(ec))
      return false;
  }
  ec.clear();
  quorvan::logging::openDefaultLine(Level::warn)
      << "Database: kept the companions of the missing " << shownDatabasePath(databasePath)
      << " aside as " << shownDatabasePath(target);
  return true;
}

fs::path lockFilePath(const fs::path& databasePath) {
  return withSuffix(databasePath, u".lock");
}

namespace {

// The whole lock file, shared or exclusive, for the open file description.
bool setLock(int fd, short type) {
  struct flock request {};
  request.l_type = type;
  request.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &request) == 0;
}

bool isHeldElsewhere(int error) {
  return error == EAGAIN || error == EACCES || error == EINTR;
}

} // namespace

DatabaseFileLock::~DatabaseFileLock() {
  unlock();
}

void DatabaseFileLock::unlock() {
  // Closing the descriptor releases the lock; nothing of it is left to ask.
  if (mFd != -1)
    ::close(mFd);
  mFd = -1;
  mMode = LockMode::shared;
}

bool DatabaseFileLock::openLockFile(const fs::path& databasePath, LockFileMissing missing,
                                    std::error_code& ec) {
  const std::string file = lockFilePath(databasePath).string();
  mWritableFd = true;
  const int create = missing == LockFileMissing::create ? O_CREAT : 0;
  int fd = ::open(file.c_str(), O_RDWR | create | O_CLOEXEC, 0644);
  // Another user's lock file, or one in a folder this process may only
  // read, still locks shared.
  if (fd == -1 && (errno == EACCES || errno == EROFS)) {
    const int first = errno;
    mWritableFd = false;
    fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd == -1)
      errno = first;
  }
  if (fd == -1) {
    ec.assign(errno, std::generic_category());
    return false;
  }
  mFd = fd;
  return true;
}

bool DatabaseFileLock::lock(const fs::path& databasePath, LockMode mode, std::int32_t boundMs,
                            std::error_code& ec, const std::function<bool()>& stopWaiting,
                            LockFileMissing missing) {
  ec.clear();
  mWaitedMs = 0;
  if (isLocked() && mode == LockMode::exclusive && mMode == LockMode::shared)
    unlock();
  if (!isLocked() && !openLockFile(databasePath, missing, ec))
    return false;
  if (mode == LockMode::exclusive && !mWritableFd) {
    unlock();
    ec = std::make_error_code(std::errc::permission_denied);
    return false;
  }
  const short type = mode == LockMode::exclusive ? F_WRLCK : F_RDLCK;
  detail::LockWait wait;
  while (!setLock(mFd, type)) {
    const int error = errno;
    const bool stopped = isHeldElsewhere(error) && stopWaiting && stopWaiting();
    if (isHeldElsewhere(error) && !stopped && wait.retry(boundMs))
      continue;
    mWaitedMs = wait.waitedMs();
    unlock();
    if (stopped)
      ec = std::make_error_code(std::errc::operation_canceled);
    else if (isHeldElsewhere(error))
      ec = std::make_error_code(std::errc::timed_out);
    else
      ec.assign(error, std::generic_category());
    return false;
  }
  mWaitedMs = wait.waitedMs();
  mMode = mode;
  return true;
}

} // namespace quorvan::database
