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
#include <cstdio>
#include <ctime>
#include <optional>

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

struct TrashFolders {
  std::string files;
  std::string info;
};

// The trash and its two folders, made private to the user when missing.
std::optional<TrashFolders> prepare_trash() {
  std::error_code ec;
  const path data = create_known_folder(known_folder_id::local_app_data, ec);
  if (ec)
    return std::nullopt;
  const std::string trash = SGenericUtf8Path(data) + "/Trash";
  TrashFolders folders{trash + "/files", trash + "/info"};
  for (const std::string& folder : {trash, folders.files, folders.info}) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
      return std::nullopt;
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
      return std::nullopt;
  }
  return folders;
}

// Claims "<name>", else "<name>.2", "<name>.3" ... by creating its info
// file exclusively; the name must be free in files/ as well.
std::optional<std::string> claim_name(const TrashFolders& folders, const std::string& name,
                                      int& fd) {
  for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
    const std::string candidate = attempt == 1 ? name : name + "." + std::to_string(attempt);
    const std::string info = folders.info + "/" + candidate + ".trashinfo";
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
  const std::optional<TrashFolders> folders = prepare_trash();
  if (!folders)
    return false;
  const std::string name = SGenericUtf8Path(leaf_name(path(item)));
  int fd = -1;
  const std::optional<std::string> claimed = claim_name(*folders, name, fd);
  if (!claimed)
    return false;
  const std::string info = folders->info + "/" + *claimed + ".trashinfo";
  const std::string date = local_time_now();
  const bool written = write_all(fd, detail::trash_info_text(item, date));
  if (::close(fd) == 0 && written &&
      ::rename(item.c_str(), (folders->files + "/" + *claimed).c_str()) == 0)
    return true;
  ::unlink(info.c_str());
  return false;
}

} // namespace

namespace detail {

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
