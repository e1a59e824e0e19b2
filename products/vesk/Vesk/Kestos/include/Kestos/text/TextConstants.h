// Process-wide text constants: the placeholders that stand for the user's
// name and for the built-in content.
//
// Thread-safety: built during static initialisation, only read afterwards;
// copying one touches its (non-atomic) count, so copy on one thread at a
// time.
#pragma once

#include "Kestos/text/TString.h"

extern const TString kUserNamePlaceholder; // "%%USERNAME%%"
extern const TString kBuiltInPlaceholder;  // "%%BUILTIN%%"
