//===- CopyOptions.h - How copies treat existing targets --------*- C++ -*-===//
//
// The bit set that copy and copy_file take. The values are Boost's, so the
// bits pass to Boost.Filesystem unchanged.
//
// Thread-safety: plain values.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_COPY_OPTIONS_H
#define QUORVAN_FILESYSTEM_COPY_OPTIONS_H

#include <cstdint>

namespace quorvan::filesystem {

enum class copy_options : std::uint32_t {
  none = 0,
  skip_existing = 0x1,
  overwrite_existing = 0x2,
  update_existing = 0x4,
  synchronize_data = 0x8,
  synchronize = 0x10,
  recursive = 0x100,
  copy_symlinks = 0x200,
  skip_symlinks = 0x400,
  directories_only = 0x800,
  create_symlinks = 0x1000,
  create_hard_links = 0x2000,
};

constexpr copy_options operator|(copy_options a, copy_options b) {
  return static_cast<copy_options>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}

/// The common bits as a number, so that `(options & flag) != 0` tests one.
constexpr std::uint32_t operator&(copy_options a, copy_options b) {
  return static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b);
}

} // namespace quorvan::filesystem

#endif // QUORVAN_FILESYSTEM_COPY_OPTIONS_H
