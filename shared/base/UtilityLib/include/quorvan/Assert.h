//===- Assert.h - Assertion check and handlers ------------------*- C++ -*-===//
//
// The assertion check of the newer code: a false expression is reported to
// the assertion handlers (with its source text, file and line) and the
// process then aborts. Without handlers the report goes to standard error.
//
// Thread-safety: handlers are added during static initialisation, before
// other threads exist; afterwards the list is only read, and a failure may be
// reported on any thread (handlers must tolerate that).
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_ASSERT_H
#define QUORVAN_ASSERT_H

#include <functional>
#include <vector>

namespace quorvan {

using AssertionHandler = std::function<void(const char* expression, const char* file, int line)>;

/// The process-wide handler list, in call order; created on first use.
std::vector<AssertionHandler>& assertionHandlers();

void addAssertionHandler(AssertionHandler handler);

/// Calls every handler in order, or writes the failure to standard error when
/// there is none. An empty handler throws std::bad_function_call.
void reportFailedAssertion(const char* expression, const char* file, int line);

/// Reports the failure, then aborts.
[[noreturn]] void failAssertion(const char* expression, const char* file, int line);

} // namespace quorvan

#define QUORVAN_ASSERT(expression)                                                                 \
  ((expression) ? static_cast<void>(0) : ::quorvan::failAssertion(#expression, __FILE__, __LINE__))

#endif // QUORVAN_ASSERT_H
