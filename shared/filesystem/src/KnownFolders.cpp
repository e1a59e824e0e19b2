//===- KnownFolders.cpp - The user's standard folders ---------------------===//

#include "quorvan/filesystem/KnownFolders.h"

#include "quorvan/filesystem/PathConversions.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvan::filesystem {

namespace {

// The XDG rules ignore a variable that is empty or not absolute.
const char* absolute_variable(const char* name) {
  // Returns null for an unset variable, an empty one, or one that does not start with '/'.
  const char* value = std::getenv(name);
  return value && value[0] == '/' ? value : nullptr;
}

// Returns $HOME when it is absolute, else the home folder from the password database. Returns an
// empty string when neither gives an absolute path or the lookup fails.
std::string home_folder() {
  if (const char* home = absolute_variable("HOME"))
    return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when there is no fixed limit, and 16384 bytes is used then. A buffer that
  // is still too small makes getpwuid_r fail, which yields an empty string.
  std::vector<char> scratch(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd record{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &record, scratch.data(), scratch.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

// $variable, else the home folder joined with the fallback.
std::optional<std::string> variable_or_home(const char* variable, std::string_view below_home) {
  // For example, with XDG_CONFIG_HOME unset and HOME=/home/u, the call with ".config" gives
  // "/home/u/.config". It gives nothing only when there is no home folder either.
  if (const char* value = absolute_variable(variable))
    return value;
  std::string home = home_folder();
  if (home.empty())
    return std::nullopt;
  return home + "/" + std::string(below_home);
}

// Returns the first absolute entry of the colon-separated list, skipping empty and relative ones.
// For example, "rel:/opt/xdg:/etc/xdg" yields "/opt/xdg". An unset or fully unusable list gives
// "/etc/xdg".
std::string first_config_dir() {
  const char* dirs = std::getenv("XDG_CONFIG_DIRS");
  std::string_view rest = dirs ? dirs : "";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    if (!entry.empty() && entry.front() == '/')
      return std::string(entry);
    rest = colon == std::string_view::npos ? "" : rest.substr(colon + 1);
  }
  return "/etc/xdg";
}

// The quoted value of a user-dirs.dirs line "NAME=\"...\"", a backslash
// escaping the next character; nothing for a malformed line.
std::optional<std::string> quoted_value(std::string_view line) {
  // For example, "\"$HOME/My Docs\"" gives "$HOME/My Docs". Text after the closing quote is
  // ignored, and a line without a closing quote gives nothing. A backslash as the last character
  // is kept as it is.
  if (line.size() < 2 || line.front() != '"')
    return std::nullopt;
  std::string value;
  for (std::size_t i = 1; i < line.size(); ++i) {
    if (line[i] == '"')
      return value;
    if (line[i] == '\\' && i + 1 < line.size())
      ++i;
    value += line[i];
  }
  return std::nullopt;
}

// The XDG_DOCUMENTS_DIR entry of user-dirs.dirs as an absolute folder; the
// last valid assignment wins, as when the shell sources the file.
std::optional<std::string> user_dirs_documents(const std::string& config, const std::string& home) {
  static constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
  // A missing or unreadable file leaves the stream failed, so the loop reads nothing and no entry
  // is found.
  std::ifstream in(config + "/user-dirs.dirs");
  std::optional<std::string> found;
  for (std::string line; std::getline(in, line);) {
    std::string_view text(line);
    // Leading spaces and tabs are skipped. find_first_not_of returns npos on a blank line, which
    // std::min clamps to the line's size.
    text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
    if (!text.starts_with(kKey))
      continue;
    std::optional<std::string> value = quoted_value(text.substr(kKey.size()));
    if (!value)
      continue;
    // "$HOME" is expanded only as a whole element. "$HOME/Docs" becomes the home folder plus
    // "/Docs". "$HOMEX" is neither expanded nor absolute, so it is ignored. With no home folder, a
    // $HOME entry is skipped and an earlier valid one stands.
    if (value->starts_with("$HOME") && (value->size() == 5 || (*value)[5] == '/')) {
      if (!home.empty())
        found = home + value->substr(5);
    } else if (value->starts_with("/")) {
      found = *value;
    }
  }
  return found;
}

// The user-dirs.dirs entry wins. Without one, the fallback is the home folder plus "/Documents".
// Neither step checks that the folder exists.
std::optional<std::string> documents_folder() {
  const std::string home = home_folder();
  if (std::optional<std::string> config = variable_or_home("XDG_CONFIG_HOME", ".config"))
    if (std::optional<std::string> entry = user_dirs_documents(*config, home))
      return entry;
  if (home.empty())
    return std::nullopt;
  return home + "/Documents";
}

// Only resolves the text; nothing is created or checked on disk. The final return covers a value
// outside the enumerators and gives nothing.
std::optional<std::string> folder_text(known_folder_id id) {
  switch (id) {
  case known_folder_id::roaming_app_data:
    return variable_or_home("XDG_CONFIG_HOME", ".config");
  case known_folder_id::local_app_data:
    return variable_or_home("XDG_DATA_HOME", ".local/share");
  case known_folder_id::common_app_data:
    return first_config_dir();
  case known_folder_id::documents:
    return documents_folder();
  case known_folder_id::temp:
    if (const char* tmp = absolute_variable("TMPDIR"))
      return tmp;
    return "/tmp";
  }
  return std::nullopt;
}

std::error_code system_error(int value) {
  return std::error_code(value, std::system_category());
}

// mkdir -p: each missing folder from the top down gets mode 0700.
std::error_code create_folders(const std::string& folder) {
  // Each prefix ending before a '/' is made in turn, starting the search after the leading '/'.
  // "/a/b" tries "/a", then "/a/b". EEXIST is accepted at every step, and the final stat checks
  // that the result really is a folder, since EEXIST is also reported for a file.
  for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    const std::string prefix = folder.substr(0, end);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
      return system_error(errno);
    if (end == std::string::npos)
      break;
  }
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0)
    return system_error(errno);
  if (!S_ISDIR(info.st_mode))
    return system_error(ENOTDIR);
  return {};
}

} // namespace

// Fails with ENOENT only when no text can be derived, which happens when a needed home folder is
// missing. The folder may not exist yet.
path known_folder_path(known_folder_id id, std::error_code& ec) {
  ec.clear();
  std::optional<std::string> folder = folder_text(id);
  if (!folder) {
    ec = system_error(ENOENT);
    return {};
  }
  return path(*folder);
}

// Folders that are made get mode 0700, reduced by the umask. Existing folders are left as they
// are. On any error an empty path is returned.
path create_known_folder(known_folder_id id, std::error_code& ec) {
  path folder = known_folder_path(id, ec);
  if (ec)
    return {};
  ec = create_folders(SGenericUtf8Path(folder));
  return ec ? path() : folder;
}

path documents_path(std::error_code& ec) {
  return known_folder_path(known_folder_id::documents, ec);
}

path roaming_app_data_path(std::error_code& ec) {
  return known_folder_path(known_folder_id::roaming_app_data, ec);
}

} // namespace quorvan::filesystem
