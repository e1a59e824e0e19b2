//===- AbsolutePath.cpp - Absolute and canonical paths --------------------===//

#include "quorvan/filesystem/AbsolutePath.h"

#include "DiskPath.h"
#include "quorvan/filesystem/BoostInterop.h"
#include "quorvan/filesystem/FullPath.h"
#include "quorvan/filesystem/Operations.h"

#include <boost/filesystem/operations.hpp>

#include <iterator>

namespace quorvan::filesystem {

namespace {

void fail(std::error_code& ec, std::errc error) {
  ec = std::make_error_code(error);
}

// The placing rules of absolute against a base that is absolute.
path place_on(const path& p, const path& base) {
  const bool hasRootName = p.has_root_name();
  const bool hasRootDirectory = p.has_root_directory();
  if (hasRootName && hasRootDirectory)
    return p;
  if (hasRootName) {
    path result = p.root_name();
    result += base.root_directory();
    result /= base.relative_path();
    result /= p.relative_path();
    return result;
  }
  if (hasRootDirectory) {
    path result = base.root_name();
    result += p;
    return result;
  }
  return base / p;
}

// \p p itself when it is absolute, else placed on the current folder.
path placed_on_current_folder(const path& p, std::error_code& ec) {
  ec.clear();
  if (p.is_absolute())
    return p;
  const path cwd = current_path(ec);
  return ec ? path() : place_on(p, cwd);
}

bool is_dot(const path& element) {
  return element.native() == u".";
}
bool is_dot_dot(const path& element) {
  return element.native() == u"..";
}

// One walk over the elements of \p source. Either the result is complete,
// or \p source is replaced by a link's target with the rest of the
// elements and the walk must start over.
enum class Walk { done, restart, failed };

Walk walk_once(path& source, path& result, std::error_code& ec) {
  const path root = source.root_path();
  result = path();
  for (auto it = source.begin(); it != source.end(); ++it) {
    const path& element = *it;
    const bool last = std::next(it) == source.end();
    if (is_dot(element) && !last)
      continue;
    if (is_dot_dot(element)) {
      if (result.compare(root) == 0)
        continue;
      if (result.empty()) {
        fail(ec, std::errc::no_such_file_or_directory);
        return Walk::failed;
      }
      result = result.parent_path();
      continue;
    }
    const path candidate = result / element;
    const file_status s = symlink_status(candidate, ec);
    if (!exists(s)) {
      fail(ec, std::errc::no_such_file_or_directory);
      return Walk::failed;
    }
    if (!is_symlink(s)) {
      // Shortcuts are symbolic links here: nothing else to resolve.
      result = candidate;
      continue;
    }
    path target = read_symlink(candidate, ec);
    if (ec)
      return Walk::failed;
    if (!target.is_absolute())
      target = result / target;
    for (++it; it != source.end(); ++it)
      target /= *it;
    source = std::move(target);
    return Walk::restart;
  }
  return Walk::done;
}

} // namespace

path current_path(std::error_code& ec) {
  boost::system::error_code bec;
  const boost::filesystem::path cwd = boost::filesystem::current_path(bec);
  ec = from_boost_error_code(bec);
  return ec ? path() : detail::from_disk_path(cwd);
}

path absolute(const path& p, std::error_code& ec) {
  return full_path(p, ec);
}

path absolute(const path& p, const path& base, std::error_code& ec) {
  const path absoluteBase = placed_on_current_folder(base, ec);
  return ec ? path() : place_on(p, absoluteBase);
}

path canonical(const path& p, std::error_code& ec) {
  path source = placed_on_current_folder(p, ec);
  if (ec)
    return {};
  path result;
  for (int walk = 1; walk <= kCanonicalMaxWalks; ++walk) {
    switch (walk_once(source, result, ec)) {
    case Walk::done:
      ec.clear();
      return result;
    case Walk::failed:
      return {};
    case Walk::restart:
      break;
    }
  }
  fail(ec, std::errc::too_many_symbolic_link_levels);
  return {};
}

} // namespace quorvan::filesystem
