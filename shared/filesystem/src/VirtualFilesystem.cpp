//===- VirtualFilesystem.cpp - Paths served by registered file systems ----===//

#include "quorvan/filesystem/VirtualFilesystem.h"

#include "PathGrammar.h"
#include "quorvan/filesystem/MemoryVfs.h"
#include "quorvan/logging/LineFactory.h"

#include <utility>

namespace quorvan::filesystem {

namespace {

using detail::is_separator;

// Logs at error level the root name of a virtual path that has no registered file system.
void log_unhandled(const path& root) {
  logging::openDefaultLine(logging::Level::error) << "unhandled virtual filesystem: " << root;
}

// Runs \p call on the registered file system of a virtual \p p with its
// inner path; the neutral result when none is registered; nothing when the
// path is not virtual.
template <class Result, class Call>
std::optional<Result> dispatch(const path& p, Result neutral, Call&& call) {
  // For a path such as "//<mem>/b", this is "//<mem>", and the registry is keyed on exactly that
  // text.
  const path root = p.root_name();
  // Nullopt means only "not virtual". An engaged optional means the path was handled, even when
  // the answer is just the neutral value.
  if (!is_virtual_path(root.native()))
    return std::nullopt;
  // vfs_lookup answers nullptr for a root nobody registered. It never throws, so the neutral
  // branch below covers that case.
  if (IFilesystem* fs = vfs_lookup(root))
    return std::optional<Result>(std::forward<Call>(call)(*fs, vfs_path(p)));
  log_unhandled(root);
  // The call is never made here, so nothing writes the caller's error code. Only the log line
  // tells this apart from a real neutral answer.
  return std::optional<Result>(std::move(neutral));
}

// For the operations without a result.
template <class Call> bool dispatch_void(const path& p, Call&& call) {
  // True stands in for a result. Because of that, has_value is true for any virtual path,
  // registered or not, and false only for a non-virtual one.
  return dispatch(p, true,
                  [&](IFilesystem& fs, const path& inner) {
                    std::forward<Call>(call)(fs, inner);
                    return true;
                  })
      .has_value();
}

// Neutral status for an unregistered root: type none with unknown permissions.
constexpr file_status kUnknownStatus{file_type::none, perms::unknown};

} // namespace

// Needs at least three characters: two separators, then '<'. For example, "//<mem>" passes, while
// "//mem" and "/<m" fail. Only the prefix is checked, not a closing '>'.
bool is_virtual_path(std::u16string_view text) noexcept {
  return text.size() >= 3 && is_separator(text[0]) && is_separator(text[1]) && text[2] == u'<';
}

// Built once on first use, behind a function-local static. It starts with at least 8 buckets, and
// the load factor is capped at 1.0 so buckets stay about one entry deep.
vfs_map& vfs_registry() {
  static vfs_map registry = [] {
    vfs_map map(8);
    map.max_load_factor(1.0f);
    return map;
  }();
  return registry;
}

// The registry keeps ownership. The caller gets a raw pointer that is valid only while the entry
// stays registered.
IFilesystem* vfs_lookup(const path& root_name) {
  vfs_map& registry = vfs_registry();
  const auto found = registry.find(root_name);
  return found == registry.end() ? nullptr : found->second.get();
}

// Joins root directory and relative path, dropping the root name. For example, "//<mem>/a/b" gives
// "/a/b", and a bare "//<mem>" gives an empty path.
path vfs_path(const path& p) {
  return path(p.root_directory().native() + p.relative_path().native());
}

// Like every wrapper below, an unregistered root yields the neutral value named in the dispatch
// call.
std::optional<file_status> vfs_status(const path& p, std::error_code& ec) {
  return dispatch(p, kUnknownStatus,
                  [&](IFilesystem& fs, const path& in) { return fs.status(in, ec); });
}

std::optional<file_status> vfs_symlink_status(const path& p, std::error_code& ec) {
  return dispatch(p, kUnknownStatus,
                  [&](IFilesystem& fs, const path& in) { return fs.symlink_status(in, ec); });
}

std::optional<file_time> vfs_last_write_time(const path& p, std::error_code& ec) {
  return dispatch(p, file_time{},
                  [&](IFilesystem& fs, const path& in) { return fs.last_write_time(in, ec); });
}

std::optional<std::uint64_t> vfs_file_size(const path& p, std::error_code& ec) {
  return dispatch(p, std::uint64_t{0},
                  [&](IFilesystem& fs, const path& in) { return fs.file_size(in, ec); });
}

std::optional<std::uint64_t> vfs_hard_link_count(const path& p, std::error_code& ec) {
  return dispatch(p, std::uint64_t{0},
                  [&](IFilesystem& fs, const path& in) { return fs.hard_link_count(in, ec); });
}

std::optional<bool> vfs_create_directory(const path& p, std::error_code& ec) {
  return dispatch(p, false,
                  [&](IFilesystem& fs, const path& in) { return fs.create_directory(in, ec); });
}

std::optional<bool> vfs_create_directories(const path& p, std::error_code& ec) {
  return dispatch(p, false,
                  [&](IFilesystem& fs, const path& in) { return fs.create_directories(in, ec); });
}

// Only from's root chooses the file system. The destination just loses its root name, so it is
// resolved inside that same file system whatever root it named.
std::optional<bool> vfs_copy_file(const path& from, const path& to, copy_options options,
                                  std::error_code& ec) {
  return dispatch(from, false, [&](IFilesystem& fs, const path& in) {
    return fs.copy_file(in, vfs_path(to), options, ec);
  });
}

std::optional<bool> vfs_remove(const path& p, std::error_code& ec) {
  return dispatch(p, false, [&](IFilesystem& fs, const path& in) { return fs.remove(in, ec); });
}

std::optional<std::uint64_t> vfs_remove_all(const path& p, std::error_code& ec) {
  return dispatch(p, std::uint64_t{0},
                  [&](IFilesystem& fs, const path& in) { return fs.remove_all(in, ec); });
}

// As with copy_file, b is read in a's file system.
std::optional<bool> vfs_equivalent(const path& a, const path& b, std::error_code& ec) {
  return dispatch(a, false, [&](IFilesystem& fs, const path& in) {
    return fs.equivalent(in, vfs_path(b), ec);
  });
}

std::optional<path> vfs_read_symlink(const path& p, std::error_code& ec) {
  return dispatch(p, path(),
                  [&](IFilesystem& fs, const path& in) { return fs.read_symlink(in, ec); });
}

std::optional<bool> vfs_move_to_trash(const path& p, std::error_code& ec) {
  return dispatch(p, false,
                  [&](IFilesystem& fs, const path& in) { return fs.move_to_trash(in, ec); });
}

// True for any virtual path. This includes an unregistered one, where nothing was changed.
bool vfs_set_last_write_time(const path& p, file_time time, std::error_code& ec) {
  return dispatch_void(p,
                       [&](IFilesystem& fs, const path& in) { fs.last_write_time(in, time, ec); });
}

// The target picks the file system, and the link's path is stripped and interpreted there.
bool vfs_create_symlink(const path& target, const path& link, std::error_code& ec) {
  return dispatch_void(
      target, [&](IFilesystem& fs, const path& in) { fs.create_symlink(in, vfs_path(link), ec); });
}

bool vfs_rename(const path& from, const path& to, std::error_code& ec) {
  return dispatch_void(from,
                       [&](IFilesystem& fs, const path& in) { fs.rename(in, vfs_path(to), ec); });
}

bool vfs_permissions(const path& p, std::uint32_t bits, std::error_code& ec) {
  return dispatch_void(p, [&](IFilesystem& fs, const path& in) { fs.permissions(in, bits, ec); });
}

// The inner path is ignored: a file object is asked of the file system alone. An unregistered root
// gives an engaged optional holding a null pointer.
std::optional<std::unique_ptr<detail::IFileImpl>> vfs_create_file_impl(const path& p) {
  return dispatch(p, std::unique_ptr<detail::IFileImpl>(),
                  [](IFilesystem& fs, const path&) { return fs.create_file_impl(); });
}

std::optional<std::unique_ptr<detail::IDirIterImpl>> vfs_directory_iterator(const path& p,
                                                                            std::error_code& ec) {
  // Listing needs the in-memory file system's own iterator; no other kind
  // of file system can list, so they all answer the end iterator. The
  // iterator gets the path as given, so that its entries keep the root.
  return dispatch(p, std::unique_ptr<detail::IDirIterImpl>(), [&](IFilesystem& fs, const path&) {
    // A failed cast yields a null iterator inside an engaged optional. That is how non-memory file
    // systems answer.
    auto* memory = dynamic_cast<MemoryFilesystem*>(&fs);
    return memory ? memory->directory_iterator(p, ec) : std::unique_ptr<detail::IDirIterImpl>();
  });
}

} // namespace quorvan::filesystem
