//===- PathFilter.h - A caller's choice of paths ----------------*- C++ -*-===//
//
// The predicate that copies and listings ask about each path.
//
// Thread-safety: as the callable itself.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_PATH_FILTER_H
#define QUORVAN_FILESYSTEM_PATH_FILTER_H

#include "quorvan/filesystem/Path.h"

#include <functional>

namespace quorvan::filesystem {

/// True keeps the path.
using path_filter = std::function<bool(const path&)>;

} // namespace quorvan::filesystem

#endif // QUORVAN_FILESYSTEM_PATH_FILTER_H
