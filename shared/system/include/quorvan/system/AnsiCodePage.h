// The system ANSI code page: the one process-wide narrow encoding, UTF-8 by
// default and settable to any iconv encoding ("CP1252", ...), with the two
// conversions that stand in for MultiByteToWideChar and WideCharToMultiByte.
// Input bytes the code page cannot decode become U+FFFD; characters it lacks
// become "?" (UTF-8 lacks none; an unpaired surrogate becomes U+FFFD there).
//
// Thread-safety: every function may be called on any thread; a conversion
// uses the code page that is set when it starts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvan::system {

// Makes `encoding` the ANSI code page. "UTF-8" (any case, with or without
// the hyphen) selects UTF-8. Throws std::invalid_argument when iconv does not
// know the encoding; the code page then stays as it was.
void SetAnsiCodePage(std::string_view encoding);

// The name last set ("UTF-8" at start).
std::string GetAnsiCodePage();

bool IsAnsiCodePageUtf8() noexcept;

// Converts `length` bytes of ANSI text (NULs included) to UTF-16. With a null
// `output` returns the number of units needed; otherwise writes at most
// `capacity` units and returns the number written. Returns 0 for empty input
// and when `output` is too small.
std::size_t AnsiToUtf16(const char* input, std::size_t length, char16_t* output,
                        std::size_t capacity);

// Converts `length` UTF-16 units (NULs included) to ANSI text, counting or
// writing as AnsiToUtf16 does. Returns 0 for empty input and when `output` is
// too small.
std::size_t Utf16ToAnsi(const char16_t* input, std::size_t length, char* output,
                        std::size_t capacity);

} // namespace quorvan::system
