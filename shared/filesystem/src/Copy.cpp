//===- Copy.cpp - Copying files, links and folders ------------------------===//

#include "quorvan/filesystem/Copy.h"

#include "DiskPath.h"
#include "FileCopy.h"
#include "quorvan/Assert.h"
#include "quorvan/filesystem/DirectoryIterator.h"
#include "quorvan/filesystem/Operations.h"
#include "quorvan/filesystem/VirtualFilesystem.h"

namespace quorvan::filesystem {

namespace {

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

void copy_directory(const path& from, const path& to, copy_options options,
                    const path_filter& filter, const copy_visitor& visitor, std::error_code& ec) {
  const file_type existing = status(to, ec).type;
  if (existing == file_type::none || existing == file_type::not_found) {
    create_directory(to, from, ec);
    if (ec)
      return;
    if (visitor)
      visitor(from, to);
  }
  directory_iterator it(from, ec);
  while (!ec && !it.at_end()) {
    const directory_entry& e = *it;
    const file_status s = e.status(ec);
    if (ec && s.type != file_type::not_found)
      return;
    ec.clear();
    if (!is_directory(s) || has(options, copy_options::recursive)) {
      copy(e.path(), to / e.path().filename(), options, filter, visitor, ec);
      if (ec)
        return;
    }
    it.increment(ec);
  }
}

void copy_regular_file(const path& from, const path& to, copy_options options,
                       const copy_visitor& visitor, std::error_code& ec) {
  const file_status t = symlink_status(to, ec);
  if (ec && t.type != file_type::not_found)
    return;
  ec.clear();
  const path target = is_directory(t) ? to / from.filename() : to;
  if (copy_file(from, target, options, ec) && visitor)
    visitor(from, target);
}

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
  const bool directoriesOnly = has(options, copy_options::directories_only);
  const file_status s = symlink_status(from, ec);
  if (is_symlink(s)) {
    if (directoriesOnly || !filter(from))
      return;
    create_symlink(from, to, ec);
    if (!ec && visitor)
      visitor(from, to);
  } else if (is_directory(s)) {
    if (filter(from))
      copy_directory(from, to, options, filter, visitor, ec);
  } else if (is_regular_file(s)) {
    if (!directoriesOnly && filter(from))
      copy_regular_file(from, to, options, visitor, ec);
  } else {
    ec = std::make_error_code(exists(s) ? std::errc::not_supported
                                        : std::errc::no_such_file_or_directory);
  }
}

} // namespace quorvan::filesystem
