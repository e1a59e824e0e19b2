/*
 * Reads the Windows build number and product name from the current-version registry key. Build
 * numbers are parsed the way wcstol reads them, and any negative or out-of-range result becomes 0.
 * The product name is cut to at most kMaxOsDescriptionBytes bytes on a UTF-8 character boundary,
 * and SGetOsDescription caches it once in a static buffer.
 */
#include "Kestos/process/OsVersion.h"

#include "Kestos/process/Registry.h"
#include "process/OsVersionInternal.h"

#include "quorvan/system/RegistrySources.h"

#include <cstring>

namespace {

constexpr std::int64_t kHighestBuildNumber = 0x7FFFFFFE;
constexpr std::int64_t kFirstWindows11Build = 22000;

char sOsDescription[kMaxOsDescriptionBytes + 1];
bool sOsDescriptionFilled = false;

// Leading blanks, a sign and decimal digits, as wcstol reads them; a number
// beyond the range of builds gives -1.
std::int64_t ParseBuildNumber(std::u16string_view text) {
  std::size_t at = text.find_first_not_of(u" \t\r\n");
  // Empty or all-blank text gives 0, as does text with no digits after the sign.
  if (at == std::u16string_view::npos)
    return 0;
  bool negative = text[at] == u'-';
  if (text[at] == u'-' || text[at] == u'+')
    ++at;
  std::int64_t value = 0;
  for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
    value = value * 10 + (text[at] - u'0');
    // Checked after each digit, so the value never exceeds 0x7FFFFFFE * 10 + 9 and cannot overflow
    // 64 bits.
    if (value > kHighestBuildNumber)
      return -1;
  }
  return negative ? -value : value;
}

// The longest prefix of at most `bytes` bytes that ends between characters.
std::size_t Utf8PrefixLength(const std::string& text, std::size_t bytes) {
  if (text.size() <= bytes)
    return text.size();
  // Steps back over UTF-8 continuation bytes (10xxxxxx) so the cut falls before a lead byte; e.g.
  // bytes 61 C3 A9 with a limit of 2 stop at 1 and keep only the first character.
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80)
    --bytes;
  return bytes;
}

} // namespace

bool IsWindowsVersionOrGreater(std::uint16_t, std::uint16_t, std::uint16_t) {
  return false;
}

std::u16string SReadCurrentVersionValue(std::u16string_view valueName) {
  std::optional<TString> value =
      SReadRegistryString(TString(quorvan::system::kCurrentVersionKey), TString(valueName));
  return value ? value->ToWString() : std::u16string();
}

std::uint32_t SGetWindowsBuildNumber() {
  std::int64_t build = ParseBuildNumber(SReadCurrentVersionValue(u"CurrentBuildNumber"));
  return build < 0 || build > kHighestBuildNumber ? 0 : static_cast<std::uint32_t>(build);
}

bool SIsWindows11OrGreater() {
  return IsWindowsVersionOrGreater(10, 0, 0) && SGetWindowsBuildNumber() >= kFirstWindows11Build;
}

std::string SFormatOsDescription() {
  std::optional<TString> name =
      SReadRegistryString(TString(quorvan::system::kCurrentVersionKey), TString("ProductName"));
  std::string text = name ? name->ToUtf8String() : std::string();
  text.resize(Utf8PrefixLength(text, kMaxOsDescriptionBytes));
  return text;
}

void SInitOsDescription() {
  if (sOsDescriptionFilled)
    return;
  std::string text = SFormatOsDescription();
  // Copies the terminator too; the text is at most 63 bytes, so it fits the buffer of
  // kMaxOsDescriptionBytes + 1.
  std::memcpy(sOsDescription, text.c_str(), text.size() + 1);
  sOsDescriptionFilled = true;
}

const char* SGetOsDescription() {
  SInitOsDescription();
  return sOsDescription;
}
