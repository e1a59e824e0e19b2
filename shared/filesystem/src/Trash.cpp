//===- Trash.cpp - The user's trash ---------------------------------------===//

#include "quorvan/filesystem/Trash.h"

#include "quorvan/filesystem/FullPath.h"
#include "quorvan/filesystem/KnownFolders.h"
#include "quorvan/filesystem/PathConversions.h"

#include "quorvan/string/UriUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>

namespace quorvan::filesystem {

namespace detail {

std::string trash_info_text(const std::string& original, const std::string& deletion_date) {
  quorvan::string::detail::ChunkBuffer encoded(original.size());
  quorvan::string::percent_encode(encoded, original, quorvan::string::UriComponent::path);
  return "[Trash Info]\nPath=" + encoded.str() + "\nDeletionDate=" + deletion_date + "\n";
}

} // namespace detail

namespace {

// The deletion date as the Trash records it: local time, no zone.
std::string local_time_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char text[32] = {};
  if (::localtime_r(&now, &local) == nullptr ||
      std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local) == 0)
    return {};
  return text;
}

// Gives up on a name after this many collisions.
constexpr int kMaxNameAttempts = 100000;

constexpr std::string_view kInfoSuffix = ".trashinfo";
// Room for the ".2" ... ".100000" of a name already taken.
constexpr std::size_t kNumberRoom = 7;
// The longest entry name whose numbered ".trashinfo" still fits a name.
constexpr std::size_t kLongestEntryName = NAME_MAX - kInfoSuffix.size() - kNumberRoom;

bool exists_unfollowed(const std::string& item) {
  struct stat info {};
  return ::lstat(item.c_str(), &info) == 0;
}

bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string parent_of(const std::string& item) {
  const std::size_t slash = item.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : item.substr(0, slash);
}

// A folder of ours: made private when missing, then it must be a real
// folder (no symbolic link) that belongs to this user.
bool own_private_folder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return false;
  struct stat info {};
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
}

struct TrashFolders {
  std::string files;
  std::string info;
  // The mount's top directory that Path= is relative to; empty for the home
  // trash, whose Path= is absolute.
  std::string topdir;
};

std::optional<TrashFolders> home_trash(const std::string& data) {
  const std::string trash = data + "/Trash";
  TrashFolders folders{trash + "/files", trash + "/info", {}};
  for (const std::string& folder : {trash, folders.files, folders.info}) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
      return std::nullopt;
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
      return std::nullopt;
  }
  return folders;
}

// The highest folder above \p folder (a real path) on the same device.
std::string mount_top(std::string folder, dev_t device) {
  while (folder != "/") {
    const std::string parent = parent_of(folder);
    struct stat info {};
    if (::stat(parent.c_str(), &info) != 0 || info.st_dev != device)
      break;
    folder = parent;
  }
  return folder;
}

// Where the item goes: the home trash for the home's file system, else the
// top-directory trash of the item's own mount. \p relative receives the
// item's path as Path= records it.
std::optional<TrashFolders> trash_for(const std::string& item, std::string& recorded) {
  std::error_code ec;
  const path data = create_known_folder(known_folder_id::local_app_data, ec);
  struct stat home {
  }, where{};
  if (ec || ::stat(SGenericUtf8Path(data).c_str(), &home) != 0 ||
      ::lstat(item.c_str(), &where) != 0)
    return std::nullopt;
  if (where.st_dev == home.st_dev) {
    recorded = item;
    return home_trash(SGenericUtf8Path(data));
  }
  // Resolve the folder (not the item: a link is trashed as a link), so that
  // Path= is relative to the mount point itself.
  char* real = ::realpath(parent_of(item).c_str(), nullptr);
  if (real == nullptr)
    return std::nullopt;
  const std::string folder = real;
  std::free(real);
  const std::string topdir = mount_top(folder, where.st_dev);
  const std::string trash = detail::top_directory_trash(topdir);
  if (trash.empty())
    return std::nullopt;
  const std::string resolved = join(folder, item.substr(item.rfind('/') + 1));
  recorded = topdir == "/" ? resolved.substr(1) : resolved.substr(topdir.size() + 1);
  return TrashFolders{trash + "/files", trash + "/info", topdir};
}

// Claims "<name>", else "<name>.2", "<name>.3" ... by creating its info
// file exclusively; the name must be free in files/ as well.
std::optional<std::string> claim_name(const TrashFolders& folders, const std::string& name,
                                      int& fd) {
  for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
    const std::string candidate = attempt == 1 ? name : name + "." + std::to_string(attempt);
    const std::string info = folders.info + "/" + candidate + std::string(kInfoSuffix);
    fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST)
        continue;
      return std::nullopt;
    }
    if (!exists_unfollowed(folders.files + "/" + candidate))
      return candidate;
    ::close(fd);
    ::unlink(info.c_str());
  }
  fd = -1;
  return std::nullopt;
}

bool move_into_trash(const std::string& item) {
  std::string recorded;
  const std::optional<TrashFolders> folders = trash_for(item, recorded);
  if (!folders)
    return false;
  const std::string name = detail::trash_entry_name(SGenericUtf8Path(leaf_name(path(item))));
  int fd = -1;
  const std::optional<std::string> claimed = claim_name(*folders, name, fd);
  if (!claimed)
    return false;
  const std::string info = folders->info + "/" + *claimed + std::string(kInfoSuffix);
  const std::string date = local_time_now();
  const bool written = write_all(fd, detail::trash_info_text(recorded, date));
  if (::close(fd) == 0 && written &&
      ::rename(item.c_str(), (folders->files + "/" + *claimed).c_str()) == 0)
    return true;
  ::unlink(info.c_str());
  return false;
}

} // namespace

namespace detail {

std::string top_directory_trash(const std::string& topdir) {
  const std::string uid = std::to_string(::getuid());
  // A shared ".Trash" counts only when it is a sticky folder of its own.
  const std::string shared = join(topdir, ".Trash");
  struct stat info {};
  if (::lstat(shared.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX)) {
    const std::string own = shared + "/" + uid;
    if (own_private_folder(own) && own_private_folder(own + "/files") &&
        own_private_folder(own + "/info"))
      return own;
  }
  const std::string own = join(topdir, ".Trash-" + uid);
  if (own_private_folder(own) && own_private_folder(own + "/files") &&
      own_private_folder(own + "/info"))
    return own;
  return {};
}

std::string trash_entry_name(const std::string& name) {
  if (name.size() <= kLongestEntryName)
    return name;
  // FNV-1a of the whole name keeps names that share their start apart.
  std::uint32_t hash = 2166136261u;
  for (const unsigned char byte : name)
    hash = (hash ^ byte) * 16777619u;
  char tag[16];
  std::snprintf(tag, sizeof tag, "~%08x", hash);
  std::size_t keep = kLongestEntryName - std::strlen(tag);
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
    --keep; // never cut a UTF-8 sequence
  return name.substr(0, keep) + tag;
}

bool disk_move_to_trash(const path& p, std::error_code& ec) {
  const path absolute = full_path(normalize(p), ec);
  const std::string item = ec ? std::string() : SGenericUtf8Path(absolute);
  // The root and anything that is not there stay out of the trash.
  const bool moved =
      !item.empty() && item != "/" && exists_unfollowed(item) && move_into_trash(item);
  if (!moved) {
    ec = std::error_code(EIO, std::generic_category());
    return false;
  }
  ec.clear();
  return true;
}

} // namespace detail

} // namespace quorvan::filesystem
