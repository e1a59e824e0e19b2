/*
 * Implements the file helpers with raw POSIX calls. A descriptor owner closes the file on every
 * return path, reads loop until end of file, and folder listings keep only entries whose names
 * parse as decimal numbers.
 */
#include "FileText.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <memory>

namespace quorvan::system::detail {

namespace {

// Closes the descriptor on destruction. A negative value means the open failed, and nothing is
// closed.
class FileDescriptor {
public:
  explicit FileDescriptor(int fd) : mFd(fd) {}
  ~FileDescriptor() {
    if (mFd >= 0)
      ::close(mFd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return mFd; }

private:
  int mFd;
};

constexpr std::string_view kBlanks = " \t\r\n";

} // namespace

std::optional<std::string> ReadTextFile(const std::string& path) {
  // O_CLOEXEC keeps the descriptor out of any program started while it is open.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0)
    return std::nullopt;
  std::string text;
  char chunk[4096];
  for (;;) {
    ssize_t got = ::read(file.Get(), chunk, sizeof(chunk));
    if (got == 0)
      return text;
    // A read interrupted by a signal is retried. Any other error discards everything read so far.
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return std::nullopt;
    }
    text.append(chunk, static_cast<std::size_t>(got));
  }
}

std::string_view TrimTrailing(std::string_view text) {
  std::size_t end = text.find_last_not_of(kBlanks);
  // An all-blank or empty text gives an empty view.
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

std::string_view Trim(std::string_view text) {
  text = TrimTrailing(text);
  // The end is trimmed first, so an all-blank text is already empty here and also yields an empty
  // view.
  std::size_t start = text.find_first_not_of(kBlanks);
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

std::optional<std::vector<std::uint32_t>> ListNumberedEntries(const std::string& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), &::closedir);
  if (!listing)
    return std::nullopt;
  std::vector<std::uint32_t> numbers;
  // Names such as "." and ".." fail ParseDecimal and are skipped.
  while (const dirent* entry = ::readdir(listing.get()))
    if (std::optional<std::uint32_t> number = ParseDecimal<std::uint32_t>(entry->d_name))
      numbers.push_back(*number);
  return numbers;
}

} // namespace quorvan::system::detail
