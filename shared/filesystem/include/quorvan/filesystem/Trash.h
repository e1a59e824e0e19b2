//===- Trash.h - The user's trash -------------------------------*- C++ -*-===//
//
// Moves a file or folder of the disk into the freedesktop.org trash of the
// user ($XDG_DATA_HOME/Trash, else ~/.local/share/Trash): the item goes to
// files/ under a name not yet taken there, and info/ receives the matching
// ".trashinfo" with the original path and the deletion time, so that file
// managers can restore it.
//
// Thread-safety: several threads or processes may trash at once; names are
// claimed atomically.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_TRASH_H
#define QUORVAN_FILESYSTEM_TRASH_H

#include "quorvan/filesystem/Path.h"

#include <string>
#include <system_error>

namespace quorvan::filesystem {

namespace detail {

/// The disk part of move_to_trash: true with a clear code when the item is
/// in the trash; false with EIO (generic) when anything fails, the item
/// then left where it was.
bool disk_move_to_trash(const path& p, std::error_code& ec);

/// The body of a ".trashinfo" file for the absolute UTF-8 path \p original
/// deleted at \p deletion_date ("YYYY-MM-DDThh:mm:ss", local time).
std::string trash_info_text(const std::string& original, const std::string& deletion_date);

} // namespace detail

} // namespace quorvan::filesystem

#endif // QUORVAN_FILESYSTEM_TRASH_H
