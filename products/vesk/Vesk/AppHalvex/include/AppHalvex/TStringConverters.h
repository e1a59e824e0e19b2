// Conversions between TString (and u16string, TArray<unsigned char>) and
// Python objects for Boost.Python: TString goes out as str; str comes in as
// its UTF-16 text, bytes as ANSI code-page text, each cut at the first NUL.
//
// Thread-safety: register once, on the interpreter's thread, after start.
#pragma once

void RegisterTStringConverters();
