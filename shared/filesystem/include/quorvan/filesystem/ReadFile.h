//===- ReadFile.h - A whole file in one string ------------------*- C++ -*-===//
//
// Reads the bytes of a file at once; used for small text files such as the
// debug options. A virtual path is read through its file system.
//
// Thread-safety: no shared state; any thread may call it.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_READ_FILE_H
#define QUORVAN_FILESYSTEM_READ_FILE_H

#include "quorvan/filesystem/Path.h"

#include <string>

namespace quorvan::filesystem {

/// The whole content of the file. Throws filesystem_error "Failed
/// opening/closing file" with the path and EIO (or the virtual file
/// system's code) when the file cannot be opened, read or closed (a folder
/// cannot be read as a file).
std::string read_file(const path& p);

} // namespace quorvan::filesystem

#endif // QUORVAN_FILESYSTEM_READ_FILE_H
