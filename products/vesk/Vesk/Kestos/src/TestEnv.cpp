/*
 * Keeps a process-wide test flag, plus a helper that clears it and returns a callable that
 * restores the earlier value.
 */
#include "Kestos/TestEnv.h"

namespace NTestEnv {

bool sTestFlag = false;

std::function<void()> SScopedFlagOverride() {
  const bool saved = sTestFlag;
  sTestFlag = false;
  return [saved] { sTestFlag = saved; };
}

}  // namespace NTestEnv
