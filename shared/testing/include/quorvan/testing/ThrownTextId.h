// The text id or the code of the exception a call throws, for tests that
// check which error was raised. Any exception type with GetTextId() returning
// a text with ToUtf8String() fits the first (TException and its kin), any
// with GetCode() the second (the database exceptions).
//
// Thread-safety: runs the call on the calling thread; no state.
#pragma once

#include <cstdint>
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

// The code of the `Exception` that `action` throws, or 0 when it throws
// nothing. Other exceptions pass through to the test.
template <class Exception, class Action> std::uint32_t ThrownCode(Action&& action) {
  try {
    std::forward<Action>(action)();
  } catch (const Exception& error) {
    return static_cast<std::uint32_t>(error.GetCode());
  }
  return 0;
}

} // namespace quorvan::testing
