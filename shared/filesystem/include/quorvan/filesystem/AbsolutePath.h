//===- AbsolutePath.h - Absolute and canonical paths ------------*- C++ -*-===//
//
// The current folder, a path made absolute against it or against a base,
// and the canonical path, with every symbolic link resolved and every "."
// and ".." element gone. Errors follow the layer's rule: the code is set
// and the result is the empty path.
//
// Thread-safety: reads the current folder; safe while nobody changes it.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_ABSOLUTE_PATH_H
#define QUORVAN_FILESYSTEM_ABSOLUTE_PATH_H

#include "quorvan/filesystem/Path.h"

#include <system_error>

namespace quorvan::filesystem {

path current_path(std::error_code& ec);

/// The full path of \p p against the current folder ("." and ".."
/// resolved lexically).
path absolute(const path& p, std::error_code& ec);

/// \p p placed on \p base (itself first made absolute against the current
/// folder): a path with a root name and a root directory stays as it is; a
/// root name alone takes the base's root directory and relative path; a
/// root directory alone takes the base's root name; anything else is
/// appended to the base.
path absolute(const path& p, const path& base, std::error_code& ec);

/// The walks over a path's elements that canonical makes at most: the first
/// and one from each link's target. One more link gives ELOOP.
inline constexpr int kCanonicalMaxWalks = 31;

/// The path of the existing \p p without links, "." or "..": ENOENT when an
/// element does not exist, ELOOP after too many links (generic category).
/// A "." at the end is kept as an element.
path canonical(const path& p, std::error_code& ec);

} // namespace quorvan::filesystem

#endif // QUORVAN_FILESYSTEM_ABSOLUTE_PATH_H
