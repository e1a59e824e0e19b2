/*
 * Ends the process at once, and shows "message boxes" as "caption: text" lines written to standard
 * error; the flags are ignored.
 */
#include "quorvan/system/Process.h"

#include <unistd.h>
#include <cerrno>
#include <string>

namespace quorvan::system {

// _exit skips atexit handlers, static destructors and stdio flushing.
void TerminateCurrentProcess(int exitCode) noexcept {
  ::_exit(exitCode);
}

namespace {

void WriteAll(int fd, const char* data, std::size_t size) noexcept {
  // After a partial write, the loop continues from where it stopped. EINTR is retried, and any
  // other error drops the rest silently.
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

} // namespace

void ShowMessageBox(std::string_view utf8Text, std::string_view utf8Caption,
                    unsigned /*flags*/) noexcept {
  try {
    std::string box;
    // The extra 3 bytes are for ": " and the newline.
    box.reserve(utf8Caption.size() + utf8Text.size() + 3);
    box.append(utf8Caption).append(": ").append(utf8Text).push_back('\n');
    WriteAll(STDERR_FILENO, box.data(), box.size());
  } catch (...) {
    // Out of memory while reporting: write the pieces without a buffer.
    WriteAll(STDERR_FILENO, utf8Caption.data(), utf8Caption.size());
    WriteAll(STDERR_FILENO, ": ", 2);
    WriteAll(STDERR_FILENO, utf8Text.data(), utf8Text.size());
    WriteAll(STDERR_FILENO, "\n", 1);
  }
}

} // namespace quorvan::system
