//===- FilesystemError.cpp - The exception of the file-system layer -------===//

#include "quorvan/filesystem/FilesystemError.h"

#include "quorvan/filesystem/DiskNames.h"

namespace quorvan::filesystem {

// std::system_error appends ": " and the code's message. The path is
// escaped: what() ends up in errors and log lines.
filesystem_error::filesystem_error(const std::string& what, const path& path1, std::error_code code)
    : std::system_error(code, what + ": " + escape_path(path1)), mPath1(path1) {}

} // namespace quorvan::filesystem
