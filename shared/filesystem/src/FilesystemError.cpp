//===- FilesystemError.cpp - The exception of the file-system layer -------===//

#include "quorvan/filesystem/FilesystemError.h"

namespace quorvan::filesystem {

// std::system_error appends ": " and the code's message.
filesystem_error::filesystem_error(const std::string& what, const path& path1, std::error_code code)
    : std::system_error(code, what + ": " + path1.string()), mPath1(path1) {}

} // namespace quorvan::filesystem
