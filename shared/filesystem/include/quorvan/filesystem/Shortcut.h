//===- Shortcut.h - Shortcut files ------------------------------*- C++ -*-===//
//
// A shortcut is a symbolic link. Resolving one gives its target; a relative
// target is placed in the link's folder. The target need not exist.
//
// Thread-safety: no shared state.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_SHORTCUT_H
#define QUORVAN_FILESYSTEM_SHORTCUT_H

#include "quorvan/filesystem/Path.h"

#include <system_error>

namespace quorvan::filesystem {

/// The target of the shortcut \p p. When \p p is not one (EINVAL), does not
/// exist or cannot be read, the result is the empty path and \p ec the
/// error (system category).
path resolve_shortcut(const path& p, std::error_code& ec);

} // namespace quorvan::filesystem

#endif // QUORVAN_FILESYSTEM_SHORTCUT_H
