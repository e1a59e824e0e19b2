//===- known_folders.h - The user's standard folders ------------*- C++ -*-===//
//
// The folders that the system knows by role. Here they follow the XDG base
// directories: roaming application data is $XDG_CONFIG_HOME, else
// $HOME/.config. Nothing is verified or created on disk.
//
// Thread-safety: reads the environment; safe as long as nobody changes it
// at the same time.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_KNOWN_FOLDERS_H
#define QUORVAN_FILESYSTEM_KNOWN_FOLDERS_H

#include "quorvan/filesystem/path.h"

#include <system_error>

namespace quorvan::filesystem {

enum class known_folder_id {
  roaming_app_data,
};

/// The folder of \p id. On failure \p ec is set (system category) and the
/// result is the empty path; on success \p ec is cleared.
path known_folder_path(known_folder_id id, std::error_code &ec);

/// The user's roaming application-data folder.
path roaming_app_data_path(std::error_code &ec);

} // namespace quorvan::filesystem

#endif // QUORVAN_FILESYSTEM_KNOWN_FOLDERS_H
