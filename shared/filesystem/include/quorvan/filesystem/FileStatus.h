//===- FileStatus.h - What a path names -------------------------*- C++ -*-===//
//
// The result of a status query: the kind of file and its permission bits.
//
// Thread-safety: plain values.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_FILE_STATUS_H
#define QUORVAN_FILESYSTEM_FILE_STATUS_H

#include <cstdint>

namespace quorvan::filesystem {

enum class file_type : std::int32_t {
  none = 0, ///< The status could not be had.
  not_found = -1,
  regular = 1,
  directory = 2,
  symlink = 3,
  block = 4,
  character = 5,
  fifo = 6,
  socket = 7,
  unknown = 8,
};

/// Permission bits (octal, as the system keeps them).
namespace perms {
inline constexpr std::uint32_t none = 0;
inline constexpr std::uint32_t owner_read = 0400;
inline constexpr std::uint32_t owner_write = 0200;
inline constexpr std::uint32_t owner_exec = 0100;
inline constexpr std::uint32_t owner_all = 0700;
inline constexpr std::uint32_t group_read = 040;
inline constexpr std::uint32_t group_write = 020;
inline constexpr std::uint32_t group_exec = 010;
inline constexpr std::uint32_t group_all = 070;
inline constexpr std::uint32_t others_read = 04;
inline constexpr std::uint32_t others_write = 02;
inline constexpr std::uint32_t others_exec = 01;
inline constexpr std::uint32_t others_all = 07;
inline constexpr std::uint32_t all = 0777;
/// The permissions were not read.
inline constexpr std::uint32_t unknown = 0xFFFF;
} // namespace perms

struct file_status {
  file_type type = file_type::none;
  std::uint32_t permissions = perms::unknown;
};

inline bool operator==(const file_status& a, const file_status& b) {
  return a.type == b.type && a.permissions == b.permissions;
}

} // namespace quorvan::filesystem

#endif // QUORVAN_FILESYSTEM_FILE_STATUS_H
