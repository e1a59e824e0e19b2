// Private scratch folders: a new folder with a unique name, and the removal
// of a folder with everything in it. The one implementation behind the test
// environment's scratch folder and the test suites' temporary folders.
//
// Thread-safety: no state; any thread. Two calls never make the same folder.
#pragma once

#include <string>
#include <string_view>

namespace quorvan::system {

// Creates "<base>/<prefix>-XXXXXX" (XXXXXX unique, mode 0700) and returns its
// path. Throws std::system_error with the errno of the failure when the
// folder cannot be made.
std::string MakeTemporaryFolder(const std::string& base, std::string_view prefix);

// Removes `folder` and everything in it, however deep. Folders left
// read-only are made writable first, so that what a test leaves behind never
// stops the removal. Errors are ignored; an empty path does nothing.
void RemoveFolderTree(const std::string& folder) noexcept;

} // namespace quorvan::system
