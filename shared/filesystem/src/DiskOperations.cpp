//===- DiskOperations.cpp - Queries of a file on disk ---------------------===//

#include "DiskOperations.h"

#include "quorvan/filesystem/BoostInterop.h"

#include <boost/filesystem/operations.hpp>

#include <sys/stat.h>

#include <cerrno>
#include <limits>

namespace quorvan::filesystem::detail {

namespace bfs = boost::filesystem;

namespace {

// Size, link count and device queries return this value whenever they fail.
constexpr std::uint64_t kAllOnes = std::numeric_limits<std::uint64_t>::max();

} // namespace

// The status is converted even when boost reported an error, so callers must check ec.
file_status disk_status(const bfs::path& p, std::error_code& ec) {
  boost::system::error_code bec;
  const bfs::file_status s = bfs::status(p, bec);
  ec = from_boost_error_code(bec);
  return from_boost_file_status(s);
}

file_status disk_symlink_status(const bfs::path& p, std::error_code& ec) {
  boost::system::error_code bec;
  const bfs::file_status s = bfs::symlink_status(p, bec);
  ec = from_boost_error_code(bec);
  return from_boost_file_status(s);
}

// stat follows links, so a link reports its target's size. A folder yields ENOTSUP instead of a
// size.
std::uint64_t disk_file_size(const bfs::path& p, std::error_code& ec) {
  struct stat info;
  if (::stat(p.c_str(), &info) != 0) {
    ec.assign(errno, std::system_category());
    return kAllOnes;
  }
  if (S_ISDIR(info.st_mode)) {
    ec.assign(ENOTSUP, std::system_category());
    return kAllOnes;
  }
  ec.clear();
  return static_cast<std::uint64_t>(info.st_size);
}

// Seconds are scaled to file_time ticks. A product that overflows int64 is clamped to the minimum
// for negative seconds and the maximum otherwise, rather than wrapping.
file_time disk_last_write_time(const bfs::path& p, std::error_code& ec) {
  boost::system::error_code bec;
  const std::time_t seconds = bfs::last_write_time(p, bec);
  ec = from_boost_error_code(bec);
  if (ec)
    return file_time{};
  std::int64_t ticks;
  if (__builtin_mul_overflow(static_cast<std::int64_t>(seconds), kFileTimeTicksPerSecond, &ticks))
    ticks = seconds < 0 ? std::numeric_limits<std::int64_t>::min()
                        : std::numeric_limits<std::int64_t>::max();
  return file_time(file_time_duration(ticks));
}

std::uint64_t disk_hard_link_count(const bfs::path& p, std::error_code& ec) {
  boost::system::error_code bec;
  const std::uint64_t count = bfs::hard_link_count(p, bec);
  ec = from_boost_error_code(bec);
  return ec ? kAllOnes : count;
}

std::uint64_t disk_device(const bfs::path& p, std::error_code& ec) {
  struct stat info;
  if (::stat(p.c_str(), &info) != 0) {
    ec.assign(errno, std::system_category());
    return kAllOnes;
  }
  ec.clear();
  return static_cast<std::uint64_t>(info.st_dev);
}

// With a model, its permission bits plus owner rwx are used; a model of 0555 gives 0755, and mkdir
// then applies the umask. A failed stat of the model skips mkdir and reports the model's errno.
// The result is true only when this call made the folder. An existing folder gives false with ec
// cleared.
bool disk_create_directory(const bfs::path& target, const bfs::path* model, std::error_code& ec) {
  mode_t mode = 0777;
  int error = 0;
  struct stat info;
  if (model) {
    if (::stat(model->c_str(), &info) == 0)
      // The copy must stay fillable by its owner, whatever the model allows.
      mode = (info.st_mode & 07777) | S_IRWXU;
    else
      error = errno;
  }
  if (error == 0) {
    if (::mkdir(target.c_str(), mode) == 0) {
      ec.clear();
      return true;
    }
    error = errno;
  }
  // An existing folder is no failure.
  boost::system::error_code ignored;
  if (bfs::is_directory(bfs::status(target, ignored)))
    ec.clear();
  else
    ec.assign(error, std::system_category());
  return false;
}

// Only a real folder lacking the owner write bit is changed, for example 0555 to 0755. Anything
// else returns with ec clear.
void make_folder_writable(const bfs::path& p, std::error_code& ec) {
  ec.clear();
  // lstat, so that a link is seen as a link: chmod would change its target.
  struct stat info;
  if (::lstat(p.c_str(), &info) != 0) {
    ec.assign(errno, std::system_category());
    return;
  }
  if (!S_ISDIR(info.st_mode) || (info.st_mode & S_IWUSR) != 0)
    return;
  if (::chmod(p.c_str(), (info.st_mode & 07777) | S_IWUSR) != 0)
    ec.assign(errno, std::system_category());
}

} // namespace quorvan::filesystem::detail
