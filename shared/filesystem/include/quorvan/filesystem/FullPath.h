//===- FullPath.h - Absolute form of a path ---------------------*- C++ -*-===//
//
// The full path of a path: a relative path is placed in the current
// folder, "." and ".." are resolved lexically and repeated separators
// collapse; links are not followed and the disk is not asked otherwise.
// A root name ("//server", "//<name>") is kept.
//
// Thread-safety: reads the current folder; safe while nobody changes it.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_FULL_PATH_H
#define QUORVAN_FILESYSTEM_FULL_PATH_H

#include "quorvan/filesystem/Path.h"

#include <system_error>

namespace quorvan::filesystem {

/// On failure (the current folder cannot be read, or \p p is empty) the
/// result is the empty path and \p ec the error (system category).
path full_path(const path& p, std::error_code& ec);

} // namespace quorvan::filesystem

#endif // QUORVAN_FILESYSTEM_FULL_PATH_H
