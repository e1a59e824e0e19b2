//===- FileCopy.h - Copying the bytes of one file ---------------*- C++ -*-===//
//
// Copies a regular file on disk, within a file system or across two, with
// the source's permission bits. A new target is created exclusively and
// removed again when the copy fails. A target that is replaced is written
// beside itself first and renamed over the old one, so it is never left
// half-written.
//
// Thread-safety: no shared state.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_FILE_COPY_H
#define QUORVAN_FILESYSTEM_FILE_COPY_H

#include <boost/filesystem/path.hpp>

#include <system_error>

namespace quorvan::filesystem::detail {

enum class file_sync { none, data, all };

/// EEXIST when \p to exists and \p overwrite is false, or when both name
/// the same file; EISDIR for a folder, ENOTSUP for other kinds of source.
/// Errors are errno values in the system category.
void copy_file_on_disk(const boost::filesystem::path& from, const boost::filesystem::path& to,
                       bool overwrite, file_sync sync, std::error_code& ec);

} // namespace quorvan::filesystem::detail

#endif // QUORVAN_FILESYSTEM_FILE_COPY_H
