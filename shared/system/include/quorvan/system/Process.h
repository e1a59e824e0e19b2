// Ending the process and the last-resort user messages that stand in for the
// Windows process and message-box calls.
//
// Thread-safety: every function may be called on any thread.
#pragma once

#include <string_view>

namespace quorvan::system {

// Ends the process at once with the exit code: no destructors, exit handlers
// or stdio buffers run.
[[noreturn]] void TerminateCurrentProcess(int exitCode) noexcept;

// A message box has no window here: caption and text go to standard error in
// one write. `flags` are the Windows MB_* flags, kept for the caller's sake.
void ShowMessageBox(std::string_view utf8Text, std::string_view utf8Caption,
                    unsigned flags) noexcept;

} // namespace quorvan::system
