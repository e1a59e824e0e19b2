//===- KnownFolders.h - The user's standard folders -------------*- C++ -*-===//
//
// The folders that the system knows by role, after the XDG base
// directories: roaming application data is $XDG_CONFIG_HOME (else
// ~/.config), local application data $XDG_DATA_HOME (else
// ~/.local/share), common application data the first entry of
// $XDG_CONFIG_DIRS (else /etc/xdg), documents the XDG_DOCUMENTS_DIR entry
// of user-dirs.dirs (else ~/Documents), the temporary folder $TMPDIR (else
// /tmp). A variable that is empty or not absolute does not count.
//
// Thread-safety: reads the environment; safe as long as nobody changes it
// at the same time.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_KNOWN_FOLDERS_H
#define QUORVAN_FILESYSTEM_KNOWN_FOLDERS_H

#include "quorvan/filesystem/Path.h"

#include <system_error>

namespace quorvan::filesystem {

enum class known_folder_id {
  roaming_app_data,
  local_app_data,
  common_app_data,
  documents,
  temp,
};

/// The folder of \p id, neither verified nor created. On failure (no home
/// folder to start from) \p ec is set (system category) and the result is
/// the empty path; on success \p ec is cleared.
path known_folder_path(known_folder_id id, std::error_code& ec);

/// The folder of \p id, created with its missing parents (mode 0700) first.
/// On failure the result is the empty path and \p ec the error.
path create_known_folder(known_folder_id id, std::error_code& ec);

/// The user's documents folder.
path documents_path(std::error_code& ec);

/// The user's roaming application-data folder.
path roaming_app_data_path(std::error_code& ec);

} // namespace quorvan::filesystem

#endif // QUORVAN_FILESYSTEM_KNOWN_FOLDERS_H
