/*
 * Converts null-terminated UTF-16 text to UTF-8 or to the ANSI code page. The result is empty for
 * null or empty input, for any other code page, and for a failed ANSI conversion.
 */
#include "Kestos/text/WideText.h"

#include "quorvan/string/UnicodeConversion.h"
#include "quorvan/system/AnsiCodePage.h"

#include <string_view>

namespace {

// The first call asks for the size and the second converts into a buffer of that size. A zero
// size, or a second count that differs, gives an empty string.
std::string WideToAnsi(std::u16string_view text) {
  const std::size_t size = quorvan::system::Utf16ToAnsi(text.data(), text.size(), nullptr, 0);
  if (size == 0)
    return {};
  std::string out(size, '\0');
  if (quorvan::system::Utf16ToAnsi(text.data(), text.size(), out.data(), size) != size)
    return {};
  return out;
}

} // namespace

std::string SWideToMultiByte(const char16_t* text, unsigned codePage) {
  const std::u16string_view wide = text ? std::u16string_view(text) : std::u16string_view();
  if (wide.empty())
    return {};
  if (codePage == kUtf8CodePage)
    return quorvan::string::to_utf8(wide);
  if (codePage == kAnsiCodePage)
    return WideToAnsi(wide);
  return {};
}

std::string SWideToUtf8(const char16_t* text) {
  return SWideToMultiByte(text, kUtf8CodePage);
}

std::string SWideToAnsi(const char16_t* text) {
  return SWideToMultiByte(text, kAnsiCodePage);
}
