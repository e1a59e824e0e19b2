// UTF-16 text to 8-bit text for the program's entry: the command line and
// paths handed to the interpreter and the options parser.
//
// Thread-safety: reentrant.
#pragma once

#include <string>

inline constexpr unsigned kUtf8CodePage = 65001;
inline constexpr unsigned kAnsiCodePage = 0;

// \p text (NUL-terminated, null counts as empty) in \p codePage: 65001 UTF-8,
// 0 the system ANSI code page. Empty when the conversion fails, when the code
// page is another one, or when there is nothing to convert. An unpaired
// surrogate becomes U+FFFD in UTF-8 and "?" where the code page lacks it.
std::string SWideToMultiByte(const char16_t* text, unsigned codePage);
std::string SWideToUtf8(const char16_t* text);
std::string SWideToAnsi(const char16_t* text);
