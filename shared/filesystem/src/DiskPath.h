//===- DiskPath.h - Paths at the system call --------------------*- C++ -*-===//
//
// The layer's paths are UTF-16 with either separator; the disk takes UTF-8
// bytes with '/' only. Names read from the disk are decoded as UTF-8 with
// U+FFFD for bytes that are not, so a name that is not valid UTF-8, or that
// holds a '\', cannot be reached again through the layer's path.
//
// Thread-safety: pure functions.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_DISK_PATH_H
#define QUORVAN_FILESYSTEM_DISK_PATH_H

#include "quorvan/filesystem/Path.h"

#include <boost/filesystem/path.hpp>

namespace quorvan::filesystem::detail {

/// The UTF-8 text of \p p with every '\' turned into '/'.
boost::filesystem::path to_disk_path(const path& p);

/// The bytes of \p p decoded as UTF-8.
path from_disk_path(const boost::filesystem::path& p);

} // namespace quorvan::filesystem::detail

#endif // QUORVAN_FILESYSTEM_DISK_PATH_H
