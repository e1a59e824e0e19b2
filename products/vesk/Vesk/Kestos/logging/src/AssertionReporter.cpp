//===- AssertionReporter.cpp - Asserts as log lines -----------------------===//

#include "quorvan/logging/AssertionReporter.h"

#include "quorvan/Assert.h"
#include "quorvan/logging/LineFactory.h"

namespace quorvan {

// Handler given to addAssertionHandler. It writes one error line on the "dev" channel that quotes
// the failed expression and its file:line.
void logFailedAssertion(const char* expression, const char* file, int line) {
  logging::openDevErrorLine() << "ASSERT '" << expression << "': expression failed in file '"
                              << file << ":" << line << "'";
}

namespace logging {

const bool& registerAssertionReporter() {
  // The comma expression registers the handler once, on the first call, and stores true. Later
  // calls return the same flag and do not register again.
  static const bool registered = (addAssertionHandler(&logFailedAssertion), true);
  return registered;
}

namespace {
// Binding this namespace-scope reference runs the registration while this file's statics are
// initialised.
[[maybe_unused]] const bool& assertionReporterAtStartUp = registerAssertionReporter();
} // namespace

} // namespace logging
} // namespace quorvan
