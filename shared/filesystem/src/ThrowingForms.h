//===- ThrowingForms.h - Error codes into filesystem_error ------*- C++ -*-===//
//
// The few throwing forms of the layer call their error-code form and throw
// filesystem_error with the operation's text and path when the code is set.
//
// Thread-safety: pure functions.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_FILESYSTEM_THROWING_FORMS_H
#define QUORVAN_FILESYSTEM_THROWING_FORMS_H

#include "quorvan/filesystem/FileStatus.h"
#include "quorvan/filesystem/FilesystemError.h"

#include <system_error>

namespace quorvan::filesystem::detail {

template <class Result>
Result value_or_throw(Result result, const std::error_code& ec, const char* what, const path& p) {
  if (ec)
    throw filesystem_error(what, p, ec);
  return result;
}

/// A missing file is an answer, not a failure.
inline file_status status_or_throw(file_status s, const std::error_code& ec, const char* what,
                                   const path& p) {
  if (ec && s.type != file_type::not_found)
    throw filesystem_error(what, p, ec);
  return s;
}

} // namespace quorvan::filesystem::detail

#endif // QUORVAN_FILESYSTEM_THROWING_FORMS_H
