//===- DeleteFolder.h - Removing a folder without complaint -----*- C++ -*-===//
//
// Removes a folder tree when it exists, for clean-up where a failure must
// not stop the caller. A tree that could not be removed at all is logged
// as a warning.
//
// Thread-safety: no shared state.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_DELETE_FOLDER_H
#define QUORVAN_FILESYSTEM_DELETE_FOLDER_H

#include "quorvan/filesystem/Path.h"

namespace quorvan::filesystem {

/// Removes \p p and everything below it (virtual paths through their file
/// system). Never throws.
void delete_folder_quietly(path p) noexcept;

} // namespace quorvan::filesystem

#endif // QUORVAN_FILESYSTEM_DELETE_FOLDER_H
