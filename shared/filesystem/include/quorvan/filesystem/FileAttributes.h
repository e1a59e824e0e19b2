//===- FileAttributes.h - Read-only, hidden and folder flags ----*- C++ -*-===//
//
// The attribute bits of a file: read-only (the owner may not write),
// hidden (the name begins with "."), directory. A symbolic link is
// judged itself, not its target.
//
// Thread-safety: no shared state.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_FILE_ATTRIBUTES_H
#define QUORVAN_FILESYSTEM_FILE_ATTRIBUTES_H

#include "quorvan/filesystem/Path.h"

#include <cstdint>
#include <system_error>

namespace quorvan::filesystem {

namespace file_attribute {
inline constexpr std::uint32_t readonly = 0x1;
inline constexpr std::uint32_t hidden = 0x2;
inline constexpr std::uint32_t directory = 0x10;
} // namespace file_attribute

/// True when \p p has any attribute of \p mask. False with the error
/// (system category) when \p p cannot be examined.
bool has_attribute(const path& p, std::uint32_t mask, std::error_code& ec);

/// Gives the owner write permission (following links). True on success.
bool clear_readonly_attribute(const path& p, std::error_code& ec);

} // namespace quorvan::filesystem

#endif // QUORVAN_FILESYSTEM_FILE_ATTRIBUTES_H
