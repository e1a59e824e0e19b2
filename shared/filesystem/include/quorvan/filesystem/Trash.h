//===- Trash.h - The user's trash -------------------------------*- C++ -*-===//
//
// Moves a file or folder of the disk into the freedesktop.org trash of the
// user: the home trash ($XDG_DATA_HOME/Trash, else ~/.local/share/Trash) for
// items on the home's file system, else the trash at the top directory of
// the item's own mount ($topdir/.Trash/$uid, else $topdir/.Trash-$uid). The
// item goes to files/ under a name not yet taken there, and info/ receives
// the matching ".trashinfo" with the original path (relative to $topdir in
// a top-directory trash) and the deletion time, so that file managers can
// restore it.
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

/// The trash folder (with files/ and info/) of the mount whose top directory
/// is \p topdir: "$topdir/.Trash/$uid" when ".Trash" is a sticky folder and
/// no symbolic link, else "$topdir/.Trash-$uid"; missing folders are made
/// with mode 0700. Empty when neither can be had.
std::string top_directory_trash(const std::string& topdir);

/// The name of an item in the trash: \p name itself, or when its numbered
/// ".trashinfo" could pass the file system's name limit, its start cut at a
/// UTF-8 boundary and followed by "~" and eight hexadecimal digits of a hash
/// of the whole name.
std::string trash_entry_name(const std::string& name);

} // namespace detail

} // namespace quorvan::filesystem

#endif // QUORVAN_FILESYSTEM_TRASH_H
