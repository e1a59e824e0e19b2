//===- Assert.cpp - Assertion check and handlers --------------------------===//

#include "quorvan/Assert.h"

#include <cstdio>
#include <cstdlib>

namespace quorvan {

// A function-local static is built on first call, so handlers added from static initialisers in
// other files find the list ready, whatever the order of initialisation.
std::vector<AssertionHandler>& assertionHandlers() {
  static std::vector<AssertionHandler> handlers;
  return handlers;
}

void addAssertionHandler(AssertionHandler handler) {
  assertionHandlers().push_back(std::move(handler));
}

void reportFailedAssertion(const char* expression, const char* file, int line) {
  const std::vector<AssertionHandler>& handlers = assertionHandlers();
  if (handlers.empty()) {
    // A null text would be undefined behaviour for the stream; name it.
    std::fprintf(stderr, "ASSERT '%s': expression failed in file '%s:%d'\n",
                 expression ? expression : "(null)", file ? file : "(null)", line);
    // Flushed so the text is out before failAssertion aborts, because abort does not flush
    // streams.
    std::fflush(stderr);
    return;
  }
  // Handlers run in the order added. If one throws, the later ones are skipped and the exception
  // leaves this function, so failAssertion then never reaches abort.
  for (const AssertionHandler& handler : handlers)
    handler(expression, file, line);
}

void failAssertion(const char* expression, const char* file, int line) {
  reportFailedAssertion(expression, file, line);
  // Reached only after every handler has returned, so a failed check never goes on.
  std::abort();
}

} // namespace quorvan
