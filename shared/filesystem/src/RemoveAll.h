//===- RemoveAll.h - Making a tree removable --------------------*- C++ -*-===//
//
// Before a tree is removed its folders are made writable for their owner,
// so that their entries can go. Only the tree's own folders change: a
// symbolic link, at the top or inside, is never followed.
//
// Thread-safety: no shared state.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_REMOVE_ALL_H
#define QUORVAN_FILESYSTEM_REMOVE_ALL_H

#include "quorvan/filesystem/Path.h"

#include <system_error>

namespace quorvan::filesystem::detail {

/// Adds the owner's write bit to \p root and every folder below it, stopping
/// at the first error. Nothing happens when \p root is not a folder.
void make_tree_writable(const path& root, std::error_code& ec);

} // namespace quorvan::filesystem::detail

#endif // QUORVAN_FILESYSTEM_REMOVE_ALL_H
