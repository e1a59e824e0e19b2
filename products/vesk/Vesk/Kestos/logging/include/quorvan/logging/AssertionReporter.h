//===- quorvan/logging/AssertionReporter.h - Asserts as log lines -*- C++ -*-=//
//
// The default assertion handler: a failed assertion of the newer code becomes
// an error line on the channel "dev". It is added to the assertion handlers
// once, during static initialisation.
//
// Thread-safety: the handler may run on any thread (lines are written whole);
// the registration runs once, under thread-safe static initialisation.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_LOGGING_ASSERTIONREPORTER_H
#define QUORVAN_LOGGING_ASSERTIONREPORTER_H

namespace quorvan {

/// "ASSERT '<expression>': expression failed in file '<file>:<line>'"; a null
/// text is written as "(null)".
void logFailedAssertion(const char* expression, const char* file, int line);

namespace logging {

/// Adds logFailedAssertion to the assertion handlers the first time; returns
/// the marker of that registration.
const bool& registerAssertionReporter();

} // namespace logging
} // namespace quorvan

#endif // QUORVAN_LOGGING_ASSERTIONREPORTER_H
