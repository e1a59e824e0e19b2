// The process-wide state behind LOptionsHelper, shared by its source files
// and its tests.
#pragma once

#include "Kestos/diagnostics/OptionsHelper.h"

#include <string>

namespace NOptionsState {

struct TState {
  bool mLoaded = false;
  std::string mOptionText;
  char mMemoryLeaksFile[261] = {};
};

TState& SState();

// The first set of the store, or null when there is none.
LOptionsHelper::TOptionSet* SFirstSet();

// Back to the state at process start, so that tests can load again. Trace
// channels already enabled stay.
void SResetForTesting();

} // namespace NOptionsState
