// Hands a URL to the desktop's opener and answers in the result codes of the
// launcher's table: above 32 for success, the failure codes otherwise.
//
// Thread-safety: no state; any thread.
#pragma once

#include <string>

namespace NShellOpen {

inline constexpr int kSuccess = 42;

// The opener is looked up along PATH. It is waited for a few seconds at most:
// one that keeps running (a terminal browser) counts as a success and is
// reaped when it ends.
int SOpenWithDesktop(const std::string& url);

// The launcher's code for a spawn failure (an errno) and for the opener's
// exit code.
int SResultOfSpawnError(int error);
int SResultOfExitCode(int exitCode);

} // namespace NShellOpen
