// The text id of the exception a call throws, for tests that check which
// error was raised. Any exception type with GetTextId() returning a text with
// ToUtf8String() fits (TException and its kin).
//
// Thread-safety: runs the call on the calling thread; no state.
#pragma once

#include <string>
#include <utility>

namespace quorvan::testing {

// The text id of the `Exception` that `action` throws, or "none" when it
// throws nothing. Other exceptions pass through to the test.
template <class Exception, class Action> std::string ThrownTextId(Action&& action) {
  try {
    std::forward<Action>(action)();
  } catch (const Exception& error) {
    return error.GetTextId().ToUtf8String();
  }
  return "none";
}

} // namespace quorvan::testing
