//===- read_file.cpp - A whole file in one string -------------------------===//

#include "quorvan/filesystem/read_file.h"

#include "quorvan/filesystem/filesystem_error.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <ios>

namespace quorvan::filesystem {

namespace {

// The system call takes UTF-8 with '/' as the only separator.
std::string system_path_text(const path &p) {
  std::string text = p.string();
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// False on a read error. The stream reports one by throwing.
bool read_all(std::filebuf &buffer, std::string &content) {
  char chunk[8192];
  try {
    for (;;) {
      const std::streamsize count = buffer.sgetn(chunk, sizeof chunk);
      if (count <= 0)
        return true;
      content.append(chunk, static_cast<std::size_t>(count));
    }
  } catch (const std::ios_base::failure &) {
    return false;
  }
}

} // namespace

std::string read_file(const path &p) {
  std::string content;
  std::filebuf buffer;
  bool ok = buffer.open(system_path_text(p), std::ios_base::in) != nullptr;
  // A folder opens like a file here; only reading it fails.
  ok = ok && read_all(buffer, content);
  if (buffer.is_open() && buffer.close() == nullptr)
    ok = false;
  if (!ok)
    throw filesystem_error("Failed opening/closing file", p,
                           std::error_code(EIO, std::generic_category()));
  return content;
}

} // namespace quorvan::filesystem
