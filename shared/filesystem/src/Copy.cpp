//===- Copy.cpp - Copying files, links and folders ------------------------===//

#include "quorvan/filesystem/Copy.h"

#include "BoostDirectory.h"
#include "DiskOperations.h"
#include "DiskPath.h"
#include "FileCopy.h"
#include "quorvan/Assert.h"
#include "quorvan/filesystem/AbsolutePath.h"
#include "quorvan/filesystem/BoostInterop.h"
#include "quorvan/filesystem/DirectoryIterator.h"
#include "quorvan/filesystem/DiskNames.h"
#include "quorvan/filesystem/Operations.h"
#include "quorvan/filesystem/VirtualFilesystem.h"

#include <boost/filesystem/operations.hpp>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace quorvan::filesystem {

namespace {

namespace bfs = boost::filesystem;

constexpr const char* kSource = "shared\\filesystem\\src\\Operations";

bool has(copy_options options, copy_options flag) {
  return (options & flag) != 0;
}

detail::file_sync sync_of(copy_options options) {
  if (has(options, copy_options::synchronize))
    return detail::file_sync::all;
  if (has(options, copy_options::synchronize_data))
    return detail::file_sync::data;
  return detail::file_sync::none;
}

// One end of a copy. The filter and the visitor see the layer's path; the
// disk is asked by the name it holds, which that path may not reach (a name
// that is not UTF-8 or holds a '\').
struct item {
  path p;
  std::optional<bfs::path> disk; // set for an item on disk
};

item top_item(const path& p) {
  if (is_virtual_path(p.root_name().native()))
    return {p, std::nullopt};
  return {p, detail::to_disk_path(p)};
}

// The entry \p e of a folder being copied.
item source_item(const directory_entry& e) {
  if (const bfs::path* native = detail::disk_native(e))
    return {e.path(), *native};
  return {e.path(), std::nullopt};
}

// The place of \p source inside the folder \p folder, by the same name.
item inside(const item& folder, const item& source) {
  if (!folder.disk)
    return {folder.p / source.p.filename(), std::nullopt};
  const bfs::path name =
      source.disk ? source.disk->filename() : detail::to_disk_path(source.p.filename());
  bfs::path disk = *folder.disk / name;
  return {detail::from_disk_path(disk), std::move(disk)};
}

file_status symlink_status_of(const item& i, std::error_code& ec) {
  return i.disk ? detail::disk_symlink_status(*i.disk, ec) : symlink_status(i.p, ec);
}

file_status status_of(const item& i, std::error_code& ec) {
  return i.disk ? detail::disk_status(*i.disk, ec) : status(i.p, ec);
}

// The text that names \p i in an error: its bytes on disk, escaped.
std::string text_of(const item& i) {
  return i.disk ? escape_bytes(i.disk->native()) : escape_path(i.p);
}

// Whether the folder \p folder on disk is \p place or lies above it, by
// identity (device and inode): the deepest part of \p place that exists is
// resolved (links, "..") and it and every folder above it are compared with
// \p folder. What cannot be resolved counts as outside.
bool disk_holds(const bfs::path& folder, bfs::path place) {
  boost::system::error_code bec;
  while (!place.empty() && !bfs::exists(place, bec))
    place = place.parent_path();
  bfs::path resolved = bfs::canonical(place.empty() ? bfs::path(".") : place, bec);
  if (bec)
    return false;
  for (;; resolved = resolved.parent_path()) {
    if (bfs::equivalent(folder, resolved, bec))
      return true;
    if (!resolved.has_relative_path())
      return false;
  }
}

// The same for a virtual file system, which has no second name for a
// folder: the resolved paths are compared.
bool layer_holds(const path& folder, path place) {
  std::error_code ec;
  while (!place.empty() && !exists(place, ec))
    place = place.parent_path();
  const path resolved = canonical(place, ec);
  if (ec)
    return false;
  const path resolvedFolder = canonical(folder, ec);
  return !ec && is_equal_or_sub_path_normalized(resolved, resolvedFolder);
}

// A folder copied to itself or below itself would copy its own copy again
// and again, one level deeper each time.
bool copies_into_itself(const item& from, const item& to) {
  std::error_code ec;
  if (!is_directory(symlink_status_of(from, ec)))
    return false;
  if (from.disk && to.disk)
    return disk_holds(*from.disk, *to.disk);
  return !from.disk && !to.disk && layer_holds(from.p, to.p);
}

// One call of copy: what it made, so that a failure can take it back, and
// the item that failed.
class copy_run {
public:
  copy_run(copy_options options, const path_filter& filter, const copy_visitor& visitor)
      : mOptions(options), mFilter(filter), mVisitor(visitor) {}

  void copy(const item& from, const item& to, std::error_code& ec) {
    const bool directoriesOnly = has(mOptions, copy_options::directories_only);
    const file_status s = symlink_status_of(from, ec);
    if (is_symlink(s)) {
      if (directoriesOnly || !mFilter(from.p))
        return;
      copy_symlink(from, to, ec);
    } else if (is_directory(s)) {
      if (mFilter(from.p))
        copy_directory(from, to, ec);
    } else if (is_regular_file(s)) {
      if (!directoriesOnly && mFilter(from.p))
        copy_regular_file(from, to, ec);
    } else {
      ec = std::make_error_code(exists(s) ? std::errc::not_supported
                                          : std::errc::no_such_file_or_directory);
    }
    if (ec)
      failed(from);
  }

  /// Removes what this run made, the newest first.
  void undo() {
    std::error_code ignored;
    for (auto it = mMade.rbegin(); it != mMade.rend(); ++it) {
      if (it->disk)
        ::remove(it->disk->c_str());
      else
        remove(it->p, ignored);
    }
    mMade.clear();
  }

  const std::string& failed_item() const { return mFailed; }

private:
  // Tells the visitor; what this run made (not what it found there) is
  // taken back when it fails.
  void copied(const item& from, const item& to, bool made) {
    if (made)
      mMade.push_back(to);
    if (mVisitor)
      mVisitor(from.p, to.p);
  }

  // The innermost failure is the one that names the item.
  void failed(const item& i) {
    if (mFailed.empty())
      mFailed = text_of(i);
  }

  void copy_symlink(const item& from, const item& to, std::error_code& ec) {
    if (from.disk && to.disk) {
      boost::system::error_code bec;
      bfs::create_symlink(*from.disk, *to.disk, bec);
      ec = from_boost_error_code(bec);
    } else {
      create_symlink(from.p, to.p, ec);
    }
    if (!ec)
      copied(from, to, true);
  }

  bool create_folder(const item& to, const item& model, std::error_code& ec) {
    if (to.disk && model.disk)
      return detail::disk_create_directory(*to.disk, &*model.disk, ec);
    return create_directory(to.p, model.p, ec);
  }

  void copy_directory(const item& from, const item& to, std::error_code& ec) {
    const file_type existing = status_of(to, ec).type;
    if (existing == file_type::none || existing == file_type::not_found) {
      const bool created = create_folder(to, from, ec);
      if (ec)
        return;
      copied(from, to, created);
    }
    directory_iterator it = from.disk ? directory_iterator(detail::open_disk_folder(*from.disk, ec))
                                      : directory_iterator(from.p, ec);
    while (!ec && !it.at_end()) {
      const item entry = source_item(*it);
      const file_status s = it->status(ec);
      if (ec && s.type != file_type::not_found) {
        failed(entry);
        return;
      }
      ec.clear();
      if (!is_directory(s) || has(mOptions, copy_options::recursive)) {
        copy(entry, inside(to, entry), ec);
        if (ec)
          return;
      }
      it.increment(ec);
    }
  }

  void copy_regular_file(const item& from, const item& to, std::error_code& ec) {
    const file_status t = symlink_status_of(to, ec);
    if (ec && t.type != file_type::not_found)
      return;
    ec.clear();
    const item target = is_directory(t) ? inside(to, from) : to;
    std::error_code ignored;
    const bool replacing = has(mOptions, copy_options::overwrite_existing) &&
                           exists(symlink_status_of(target, ignored));
    if (copy_file_of(from, target, ec))
      copied(from, target, !replacing);
  }

  bool copy_file_of(const item& from, const item& to, std::error_code& ec) {
    if (!from.disk || !to.disk)
      return copy_file(from.p, to.p, mOptions, ec);
    detail::copy_file_on_disk(*from.disk, *to.disk, has(mOptions, copy_options::overwrite_existing),
                              sync_of(mOptions), ec);
    return !ec;
  }

  copy_options mOptions;
  const path_filter& mFilter;
  const copy_visitor& mVisitor;
  std::vector<item> mMade;
  std::string mFailed;
};

} // namespace

bool copy_file(const path& from, const path& to, copy_options options, std::error_code& ec) {
  if ((options & copy_options::skip_existing) != 0 ||
      (options & copy_options::update_existing) != 0)
    failAssertion("!((options & copy_options::skip_existing) != 0 || "
                  "(options & copy_options::update_existing) != 0)",
                  kSource, 658);
  if (auto copied = vfs_copy_file(from, to, options, ec))
    return *copied;
  detail::copy_file_on_disk(detail::to_disk_path(from), detail::to_disk_path(to),
                            has(options, copy_options::overwrite_existing), sync_of(options), ec);
  return !ec;
}

void copy(const path& from, const path& to, copy_options options, std::error_code& ec) {
  copy(
      from, to, options, [](const path&) { return true; }, copy_visitor(), ec);
}

void copy(const path& from, const path& to, copy_options options, const path_filter& filter,
          std::error_code& ec) {
  copy(from, to, options, filter, copy_visitor(), ec);
}

void copy(const path& from, const path& to, copy_options options, const path_filter& filter,
          const copy_visitor& visitor, std::error_code& ec) {
  std::string failed;
  copy(from, to, options, filter, visitor, ec, failed);
}

void copy(const path& from, const path& to, copy_options options, const path_filter& filter,
          const copy_visitor& visitor, std::error_code& ec, std::string& failed) {
  if ((options & copy_options::skip_existing) != 0 ||
      (options & copy_options::update_existing) != 0 ||
      (options & copy_options::copy_symlinks) != 0 ||
      (options & copy_options::skip_symlinks) != 0 ||
      (options & copy_options::create_symlinks) != 0 ||
      (options & copy_options::create_hard_links) != 0)
    failAssertion("!((options & copy_options::skip_existing) != 0 || (options & "
                  "copy_options::update_existing) != 0 || (options & "
                  "copy_options::copy_symlinks) != 0 || (options & "
                  "copy_options::skip_symlinks) != 0 || (options & "
                  "copy_options::create_symlinks) != 0 || (options & "
                  "copy_options::create_hard_links) != 0)",
                  kSource, 825);
  const item source = top_item(from);
  const item target = top_item(to);
  if (copies_into_itself(source, target)) {
    // What rename answers for a folder moved into itself.
    ec = std::make_error_code(std::errc::invalid_argument);
    failed = text_of(target);
    return;
  }
  copy_run run(options, filter, visitor);
  run.copy(source, target, ec);
  failed = ec ? run.failed_item() : std::string();
  if (ec)
    run.undo();
}

} // namespace quorvan::filesystem
