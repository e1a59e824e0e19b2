// Services that let tests and developers run the framework against test
// data: a process-wide test flag that a scope can clear for its duration.
//
// Thread-safety: the flag is a plain byte; change it on one thread only.
#pragma once

#include <functional>

namespace NTestEnv {

// False at start; only SScopedFlagOverride changes it.
extern bool sTestFlag;

// Clears the flag and returns the function that puts the value back that it
// had before; every copy of that function restores the same value. The
// caller calls it when its scope ends.
std::function<void()> SScopedFlagOverride();

}  // namespace NTestEnv
