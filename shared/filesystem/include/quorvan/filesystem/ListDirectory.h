//===- ListDirectory.h - The entries of a folder in one vector --*- C++ -*-===//
//
// Collects the entries of a folder, optionally of its whole tree, leaving
// out folders, hidden entries, entries that cannot be examined and those a
// filter refuses, and sorts them by path, size or last write time.
//
// The filter and the guard against entering a folder twice see an entry's
// key: its canonical path when links are followed, else its path, in
// normal form. The sort looks at the entries' own paths.
//
// A folder that cannot be opened, or a step of the walk that fails, gives
// an empty result with the error code set; what concerns a single entry
// leaves that entry out and goes on.
//
// Thread-safety: no shared state; the filter runs on the caller's thread.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_LIST_DIRECTORY_H
#define QUORVAN_FILESYSTEM_LIST_DIRECTORY_H

#include "quorvan/filesystem/DirectoryEntry.h"
#include "quorvan/filesystem/Path.h"
#include "quorvan/filesystem/PathFilter.h"

#include <cstdint>
#include <system_error>
#include <vector>

namespace quorvan::filesystem {

enum class list_options : std::uint32_t {
  none = 0,
  sort_by_path = 1,
  sort_by_path_descending = 2,
  sort_by_size = 4,
  sort_by_size_descending = 8,
  sort_by_time = 16,
  sort_by_time_descending = 32,
  /// Folders are walked (with recursive) but not put into the result.
  skip_directories = 64,
  include_hidden = 128,
  /// Descends into sub-folders, each folder once.
  recursive = 256,
};

constexpr list_options operator|(list_options a, list_options b) {
  return static_cast<list_options>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}

/// The common bits as a number, so that `(options & flag) != 0` tests one.
constexpr std::uint32_t operator&(list_options a, list_options b) {
  return static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b);
}

/// The iteration options that the short forms pass: links and shortcuts to
/// folders followed.
inline constexpr std::uint32_t kListIterationOptions = 0x5;

/// \p iteration_options are those of recursive_directory_iterator. Of the
/// sort bits only the lowest set one counts; without one the entries keep
/// the order of the walk. Entries of equal key end in no defined order.
std::vector<directory_entry> list_directory(const path& folder, list_options options,
                                            std::uint32_t iteration_options,
                                            const path_filter& filter, std::error_code& ec);
std::vector<directory_entry> list_directory(const path& folder, list_options options,
                                            const path_filter& filter, std::error_code& ec);
std::vector<directory_entry> list_directory(const path& folder, std::error_code& ec);

/// Sorts \p entries as list_directory does. An entry whose size or time
/// cannot be read sorts by its failure value.
void sort_directory_entries(list_options options, std::vector<directory_entry>& entries);

} // namespace quorvan::filesystem

#endif // QUORVAN_FILESYSTEM_LIST_DIRECTORY_H
