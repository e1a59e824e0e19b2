//===- known_folders.cpp - The user's standard folders --------------------===//

#include "quorvan/filesystem/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace quorvan::filesystem {

namespace {

// The XDG rules ignore a variable that is empty or not absolute.
const char *absolute_variable(const char *name) {
  // An unset variable gives null. So does an empty or relative one, since only a leading '/' is
  // accepted.
  const char *value = std::getenv(name);
  return value && value[0] == '/' ? value : nullptr;
}

// Falls back to the password database entry of the real user id. Returns an empty string when
// neither source yields an absolute folder.
std::string home_folder() {
  if (const char *home = absolute_variable("HOME"))
    return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system sets no limit; 16384 bytes is used then.
  std::vector<char> scratch(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd record{};
  passwd *found = nullptr;
  if (::getpwuid_r(::getuid(), &record, scratch.data(), scratch.size(),
                   &found) == 0 &&
      found && found->pw_dir && found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

// An absolute XDG_CONFIG_HOME wins. Otherwise the folder is home plus ".config", and ENOENT is
// reported when no home folder is found.
path roaming_app_data_folder(std::error_code &ec) {
  if (const char *config = absolute_variable("XDG_CONFIG_HOME"))
    return path(std::string(config));
  const std::string home = home_folder();
  if (home.empty()) {
    ec.assign(ENOENT, std::system_category());
    return {};
  }
  return path(home) / path(".config");
}

} // namespace

// ec is cleared first, so success leaves it empty. An id outside the switch falls through to
// EINVAL.
path known_folder_path(known_folder_id id, std::error_code &ec) {
  ec.clear();
  switch (id) {
  case known_folder_id::roaming_app_data:
    return roaming_app_data_folder(ec);
  }
  ec.assign(EINVAL, std::system_category());
  return {};
}

path roaming_app_data_path(std::error_code &ec) {
  return known_folder_path(known_folder_id::roaming_app_data, ec);
}

} // namespace quorvan::filesystem
