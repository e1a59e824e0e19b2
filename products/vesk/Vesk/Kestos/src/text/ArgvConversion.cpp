/*
 * Converts UTF-16 arguments and texts to UTF-8 strings or TString, going through TString each
 * time; argv must hold at least argc entries.
 */
#include "Kestos/text/ArgvConversion.h"

#include "quorvan/string/UnicodeConversion.h"

std::vector<std::string> SArgvToUtf8(int argc, const char16_t* const* argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i)
    arguments.push_back(quorvan::string::to_utf8(TString(argv[i]).View()));
  return arguments;
}

std::string SWideToUtf8String(const char16_t* text) {
  return TString(text).ToUtf8String();
}

TString SWideToTString(const char16_t* text) {
  return TString(text);
}
