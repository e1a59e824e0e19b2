//===- filesystem_error.h - The exception of the file-system layer -*- C++ -*-//
//
// Thrown by the few throwing forms of the layer's operations. what() reads
// "<operation text>: <path>: <message of the code>", the path as
// escape_path shows it (DiskNames.h).
//
// Thread-safety: a plain value once built.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_FILESYSTEM_ERROR_H
#define QUORVAN_FILESYSTEM_FILESYSTEM_ERROR_H

#include "quorvan/filesystem/Path.h"

#include <string>
#include <system_error>

namespace quorvan::filesystem {

class filesystem_error : public std::system_error {
public:
  filesystem_error(const std::string& what, const path& path1, std::error_code code);

  /// The path of the failed operation.
  const path& path1() const noexcept { return mPath1; }
  /// The second path; the layer's own throws leave it empty.
  const path& path2() const noexcept { return mPath2; }

private:
  path mPath1;
  path mPath2;
};

} // namespace quorvan::filesystem

#endif // QUORVAN_FILESYSTEM_FILESYSTEM_ERROR_H
