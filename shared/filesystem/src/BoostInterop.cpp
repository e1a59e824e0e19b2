//===- BoostInterop.cpp - Boost.Filesystem values into the layer's --------===//

#include "quorvan/filesystem/BoostInterop.h"

namespace quorvan::filesystem {

namespace bfs = boost::filesystem;

namespace {

// Each of Boost's named types maps to the layer's type of the same role. Boost's type_unknown, and
// any other value, falls through to file_type::unknown.
file_type from_boost_type(bfs::file_type type) {
  switch (type) {
  case bfs::status_error:
    return file_type::none;
  case bfs::file_not_found:
    return file_type::not_found;
  case bfs::regular_file:
    return file_type::regular;
  case bfs::directory_file:
    return file_type::directory;
  case bfs::symlink_file:
    return file_type::symlink;
  case bfs::block_file:
    return file_type::block;
  case bfs::character_file:
    return file_type::character;
  case bfs::fifo_file:
    return file_type::fifo;
  case bfs::socket_file:
    return file_type::socket;
  default:
    return file_type::unknown;
  }
}

// This is the inverse mapping. Because none maps back to status_error, a status that failed keeps
// that meaning across a round trip through to_boost_file_status.
bfs::file_type to_boost_type(file_type type) {
  switch (type) {
  case file_type::none:
    return bfs::status_error;
  case file_type::not_found:
    return bfs::file_not_found;
  case file_type::regular:
    return bfs::regular_file;
  case file_type::directory:
    return bfs::directory_file;
  case file_type::symlink:
    return bfs::symlink_file;
  case file_type::block:
    return bfs::block_file;
  case file_type::character:
    return bfs::character_file;
  case file_type::fifo:
    return bfs::fifo_file;
  case file_type::socket:
    return bfs::socket_file;
  default:
    return bfs::type_unknown;
  }
}

} // namespace

// The permission bits pass through as Boost's integer value, unchanged. Boost's perms_not_known
// value is therefore carried as it stands, not translated.
file_status from_boost_file_status(const bfs::file_status& s) {
  return {from_boost_type(s.type()), static_cast<std::uint32_t>(s.permissions())};
}

bfs::file_status to_boost_file_status(const file_status& s) {
  return bfs::file_status(to_boost_type(s.type), static_cast<bfs::perms>(s.permissions));
}

// Success becomes code 0 in the system category. Boost's system and generic codes keep their value
// and move to the std category of the same role, so comparisons with std::errc still match. Any
// other category relies on Boost's own conversion to std::error_code.
std::error_code from_boost_error_code(const boost::system::error_code& ec) {
  if (!ec)
    return std::error_code(0, std::system_category());
  if (ec.category() == boost::system::system_category())
    return std::error_code(ec.value(), std::system_category());
  if (ec.category() == boost::system::generic_category())
    return std::error_code(ec.value(), std::generic_category());
  return static_cast<std::error_code>(ec);
}

} // namespace quorvan::filesystem
