//===- ListDirectory.cpp - The entries of a folder in one vector ----------===//

#include "quorvan/filesystem/ListDirectory.h"

#include "quorvan/filesystem/AbsolutePath.h"
#include "quorvan/filesystem/Operations.h"
#include "quorvan/filesystem/RecursiveDirectoryIterator.h"
#include "quorvan/filesystem/VirtualFilesystem.h"

#include <algorithm>
#include <unordered_set>

namespace quorvan::filesystem {

namespace {

using visited_set = std::unordered_set<path, path_hash, path_equal>;

// True when any bit of flag is set in options.
bool has(list_options options, list_options flag) {
  return (options & flag) != 0;
}

// The key of an entry: what the filter sees and what marks a folder as
// entered. Sets \p ec when the canonical path cannot be had.
path entry_key(const directory_entry& e, bool canonicalKeys, std::error_code& ec) {
  // Without following links, the normalized path is the key. With it, the canonical path is used,
  // so a folder reached through two links gets one key and is entered once.
  if (!canonicalKeys)
    return normalize(e.path());
  const path resolved = canonical(e.path(), ec);
  // A failed canonical lookup yields an empty path and leaves ec set for the caller to skip the
  // entry.
  return ec ? path() : normalize(resolved);
}

// Whether the entry goes into the result; also decides whether the walk
// enters it.
bool keep_entry(recursive_directory_iterator& it, const path& key, list_options options,
                const path_filter& filter, visited_set& visited) {
  const directory_entry& e = *it;
  std::error_code statusError;
  const bool isFolder = is_directory(e.status(statusError));
  if (isFolder) {
    // Recursion is turned off when not recursive or when the key was already visited, which stops
    // cycles through followed links. This must happen before the iterator's next increment.
    if (!has(options, list_options::recursive) || !visited.insert(key).second)
      it.disable_recursion_pending();
    // A folder left out by skip_directories is still entered when listing recursively.
    if (has(options, list_options::skip_directories))
      return false;
  }
  // A successful hidden test must not hide a failed status.
  std::error_code hiddenError;
  // A hidden folder is neither listed nor entered.
  if (!has(options, list_options::include_hidden) && e.is_hidden(hiddenError)) {
    if (isFolder)
      it.disable_recursion_pending();
    return false;
  }
  // An entry whose status or hidden test failed is dropped without reporting an error.
  if (statusError || hiddenError)
    return false;
  // The filter sees the key, which is canonical when links are followed, not the entry's own path.
  // An empty filter keeps everything.
  return !filter || filter(key);
}

template <class Key, class Less>
void sort_by(std::vector<directory_entry>& entries, Key key, Less less) {
  // std::sort is not stable, so entries with equal keys, such as equal sizes, come out in no fixed
  // order.
  std::sort(
      entries.begin(), entries.end(),
      [&](const directory_entry& a, const directory_entry& b) { return less(key(a), key(b)); });
}

} // namespace

std::vector<directory_entry> list_directory(const path& folder, list_options options,
                                            std::uint32_t iteration_options,
                                            const path_filter& filter, std::error_code& ec) {
  // Canonical keys are needed only when links or shortcuts are followed, because only then can one
  // folder appear under two paths.
  const bool canonicalKeys = (iteration_options & (directory_options::follow_directory_symlink |
                                                   directory_options::follow_shortcuts)) != 0;
  std::vector<directory_entry> result;
  visited_set visited;
  recursive_directory_iterator it(folder, iteration_options, ec);
  for (; !it.at_end(); it.increment(ec)) {
    // An error from the constructor or an increment abandons the whole listing with an empty
    // result.
    if (ec)
      return {};
    const path key = entry_key(*it, canonicalKeys, ec);
    // An entry whose key cannot be had is skipped, and ec is cleared so the check at the top of
    // the loop does not abort the listing.
    if (ec) {
      ec.clear();
      continue;
    }
    if (keep_entry(it, key, options, filter, visited))
      result.push_back(*it);
  }
  sort_directory_entries(options, result);
  // Catches an error from the last increment, which ended the loop before its body could check it.
  if (ec)
    return {};
  return result;
}

std::vector<directory_entry> list_directory(const path& folder, list_options options,
                                            const path_filter& filter, std::error_code& ec) {
  return list_directory(folder, options, kListIterationOptions, filter, ec);
}

std::vector<directory_entry> list_directory(const path& folder, std::error_code& ec) {
  return list_directory(folder, list_options::none, kListIterationOptions, path_filter(), ec);
}

// Only the first flag set, in the order tested here, takes effect. No sort flag leaves the
// iteration order.
void sort_directory_entries(list_options options, std::vector<directory_entry>& entries) {
  // Failures are not looked at: an entry sorts by its failure value.
  std::error_code ignored;
  const auto byPath = [](const directory_entry& e) -> const path& { return e.path(); };
  const auto bySize = [&](const directory_entry& e) { return e.file_size(ignored); };
  const auto byTime = [&](const directory_entry& e) {
    return e.last_write_time(ignored).time_since_epoch().count();
  };
  const auto pathLess = [](const path& a, const path& b) { return a.compare(b) < 0; };
  const auto pathGreater = [](const path& a, const path& b) { return a.compare(b) > 0; };
  if (has(options, list_options::sort_by_path))
    sort_by(entries, byPath, pathLess);
  else if (has(options, list_options::sort_by_path_descending))
    sort_by(entries, byPath, pathGreater);
  else if (has(options, list_options::sort_by_size))
    sort_by(entries, bySize, std::less<>());
  else if (has(options, list_options::sort_by_size_descending))
    sort_by(entries, bySize, std::greater<>());
  else if (has(options, list_options::sort_by_time))
    sort_by(entries, byTime, std::less<>());
  else if (has(options, list_options::sort_by_time_descending))
    sort_by(entries, byTime, std::greater<>());
}

} // namespace quorvan::filesystem
