// Conversions of NUL-terminated UTF-16 texts (the program's command line)
// to UTF-8 and to TString. Invalid UTF-16 becomes U+FFFD.
//
// Thread-safety: no shared state.
#pragma once

#include "Kestos/text/TString.h"

#include <string>
#include <vector>

// Every argument as UTF-8, in order; a count below 1 gives none.
std::vector<std::string> SArgvToUtf8(int argc, const char16_t* const* argv);
std::string SWideToUtf8String(const char16_t* text);
TString SWideToTString(const char16_t* text);
