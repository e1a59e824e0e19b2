//===- Copy.h - Copying files, links and folders ----------------*- C++ -*-===//
//
// copy_file copies one file; copy copies a file, a symbolic link or a
// folder (its files, and with copy_options::recursive its whole tree),
// asking a filter about every path it would copy and telling a visitor
// about every copy made. A copy is whole or not at all: the entries of a
// folder on disk are copied by the names the disk holds, also those that a
// path cannot hold, and a copy that fails removes again what it made
// (files it replaced stay replaced). The options that choose between
// several ways to copy (skip, update, links, hard links) are not
// supported: passing them is a programming error that aborts.
//
// Thread-safety: no shared state; filter and visitor run on the caller's
// thread.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_COPY_H
#define QUORVAN_FILESYSTEM_COPY_H

#include "quorvan/filesystem/CopyOptions.h"
#include "quorvan/filesystem/Path.h"
#include "quorvan/filesystem/PathFilter.h"

#include <functional>
#include <string>
#include <system_error>

namespace quorvan::filesystem {

/// Told about every copy made: the source and where it went.
using copy_visitor = std::function<void(const path& from, const path& to)>;

/// Copies the file \p from to \p to; an existing \p to is an error unless
/// overwrite_existing is set. True when the copy was made. skip_existing
/// and update_existing abort.
bool copy_file(const path& from, const path& to, copy_options options, std::error_code& ec);

/// A symbolic link \p from becomes a link at \p to that names \p from. A
/// folder is created at \p to when missing and filled; a \p to that is the
/// folder itself or lies below it (links and ".." resolved, an existing
/// folder known by its identity) is refused with EINVAL before anything is
/// made, as it would copy its own copy on and on. A file goes to \p to,
/// or into it under its own name when \p to is a folder. The filter is
/// always called (an empty one throws std::bad_function_call); an empty
/// visitor is not. Filter and visitor get the paths as the layer decodes
/// them; the visitor may hear of copies that a later failure removes.
void copy(const path& from, const path& to, copy_options options, std::error_code& ec);
void copy(const path& from, const path& to, copy_options options, const path_filter& filter,
          std::error_code& ec);
void copy(const path& from, const path& to, copy_options options, const path_filter& filter,
          const copy_visitor& visitor, std::error_code& ec);
/// As above; on failure \p failed names the entry that failed (\p to when
/// the folder would go into itself), by its path on disk with escape_bytes
/// (DiskNames.h), and is empty otherwise.
void copy(const path& from, const path& to, copy_options options, const path_filter& filter,
          const copy_visitor& visitor, std::error_code& ec, std::string& failed);

} // namespace quorvan::filesystem

#endif // QUORVAN_FILESYSTEM_COPY_H
