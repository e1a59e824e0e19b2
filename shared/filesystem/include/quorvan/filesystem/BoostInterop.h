//===- boost_interop.h - Boost.Filesystem values into the layer's -*- C++ -*-//
//
// The disk operations run on Boost.Filesystem; these turn its file status
// and error codes into the layer's own and back.
//
// Thread-safety: pure functions.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_BOOST_INTEROP_H
#define QUORVAN_FILESYSTEM_BOOST_INTEROP_H

#include "quorvan/filesystem/FileStatus.h"

#include <boost/filesystem/file_status.hpp>
#include <boost/system/error_code.hpp>

#include <system_error>

namespace quorvan::filesystem {

/// Reparse points and every type the layer does not know become unknown;
/// permissions are copied unchanged.
file_status from_boost_file_status(const boost::filesystem::file_status& s);

/// The inverse; a type outside the layer's list becomes type_unknown.
boost::filesystem::file_status to_boost_file_status(const file_status& s);

/// Keeps the value. Boost's system and generic categories become the
/// standard ones; any other category is adapted by Boost itself. A clear
/// code becomes value 0 in the system category.
std::error_code from_boost_error_code(const boost::system::error_code& ec);

} // namespace quorvan::filesystem

#endif // QUORVAN_FILESYSTEM_BOOST_INTEROP_H
