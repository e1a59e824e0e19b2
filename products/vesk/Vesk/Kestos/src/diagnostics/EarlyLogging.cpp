// Kept apart from the rest of the log set-up: only programs that call
// SUseEarlyLogging link this object and so capture their early lines.
#include "Kestos/diagnostics/LogSetup.h"

namespace {

struct TEarlyLogging {
  TEarlyLogging() { SConfigureEarlyLogging(); }
  bool mConfigured = true;
};

// Before the program's other static objects, so that their lines are kept.
[[gnu::init_priority(1000)]] const TEarlyLogging sEarlyLogging;

} // namespace

bool SUseEarlyLogging() {
  return sEarlyLogging.mConfigured;
}
