// TString's editing, searching, splitting, trimming and number parsing.
// Results that equal the string share its buffer, so the common case in which
// nothing changes allocates nothing.

#include "Kestos/text/TString.h"

#include "quorvan/string/CaseMapping.h"
#include "quorvan/string/CompareLogical.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// The characters stripped by Trimmed: space, newline, carriage return and tab.
constexpr std::u16string_view kTrimSet = u" \n\r\t";

// Sign-extends, matching TString's char* constructor, so byte 0xE9 becomes unit 0xFFE9.
char16_t Widen(char c) {
  return static_cast<char16_t>(static_cast<signed char>(c));
}

int ToIndex(std::size_t position) {
  return position == std::u16string_view::npos ? -1 : static_cast<int>(position);
}

// Built from the pointer alone, so the view ends at the first NUL.
std::u16string_view UpToNul(const TString& text) {
  return std::u16string_view(text.GetBuffer());
}

} // namespace

bool TString::LogicalLess(const TString& a, const TString& b) {
  // Both sides are cut at their first NUL before the comparison.
  return quorvan::string::compare_logical(UpToNul(a), UpToNul(b)) < 0;
}

//===----------------------------------------------------------------------===//
// Appending
//===----------------------------------------------------------------------===//

TString& TString::operator+=(std::u16string_view text) {
  auto length = static_cast<std::size_t>(GetLength());
  // Always allocates a block for the combined length and copies the whole current length, embedded
  // NULs included. Both copies finish before the assignment, so text may point into this string.
  TBufferBlock* block = AllocateUnits(length + text.size());
  auto* units = static_cast<char16_t*>(NBufferBlock::Elements(block));
  std::memcpy(units, GetBuffer(), length * sizeof(char16_t));
  std::memcpy(units + length, text.data(), text.size() * sizeof(char16_t));
  return *this = TString(block);
}

TString& TString::operator+=(const char16_t* text) {
  return *this += std::u16string_view(text ? text : u"");
}

TString& TString::operator+=(const TString& text) {
  return *this += text.View();
}

TString& TString::operator+=(const char* text) {
  return *this += TString(text);
}

TString& TString::operator+=(int value) {
  return *this += FromInt(value);
}

TString& TString::operator+=(char16_t unit) {
  return *this += std::u16string_view(&unit, 1);
}

TString operator+(const TString& a, const TString& b) {
  TString sum = a;
  sum += b;
  return sum;
}

TString operator+(const TString& a, const char* b) {
  // Unlike operator+=, this cuts the left side at its first NUL. The right side is widened byte by
  // byte.
  std::u16string_view first = UpToNul(a);
  std::string_view second = b ? b : "";
  std::size_t length = first.size() + second.size();
  if (length > (INT_MAX - 2) / 2)
    throw std::length_error("TString: " + std::to_string(length) + " code units are too many");
  TString sum;
  // Two bytes per unit plus two for the terminator, which is written below.
  char16_t* units = sum.AllocateBuffer(static_cast<int>(2 * length + 2));
  std::copy(first.begin(), first.end(), units);
  std::transform(second.begin(), second.end(), units + first.size(), Widen);
  units[length] = 0;
  return sum;
}

//===----------------------------------------------------------------------===//
// Sub-strings
//===----------------------------------------------------------------------===//

TString TString::Mid(int start, int count) const {
  int length = GetLength();
  // Callers pass starts within the text; reading before it is never right.
  start = std::max(start, 0);
  // A start past the end gives an empty string. Otherwise count is clamped to what remains, so
  // with length 5, Mid(2, 10) takes 3 units.
  if (start > length)
    return TString();
  count = std::clamp(count, 0, length - start);
  // Selecting the whole text returns this string itself, sharing its block, rather than a copy.
  if (count == length)
    return *this;
  if (count == 0)
    return TString();
  // This constructor stops at a NUL, so a slice holding an embedded NUL comes back shorter than
  // count.
  return TString(GetBuffer() + start, count);
}

TString TString::SubString(int start, int end) const {
  // A negative end counts back from the length: end -1 on length 5 means 4. An end below start
  // yields an empty string through Mid's clamp.
  if (end < 0)
    end += GetLength();
  if (end == start)
    return kEmptyString;
  return Mid(start, end - start);
}

//===----------------------------------------------------------------------===//
// Searching
//===----------------------------------------------------------------------===//

int TString::FindChar(char16_t unit, bool forward, int start) const {
  std::u16string_view view = View();
  // A start past the end throws. A negative start converts to a huge size and throws too.
  if (static_cast<std::size_t>(start) > view.size())
    throw std::out_of_range("invalid string_view position");
  std::u16string_view rest = view.substr(static_cast<std::size_t>(start));
  // The backward search still only looks at units from start on, so it returns the last match at
  // or after start.
  std::size_t found = forward ? rest.find(unit) : rest.rfind(unit);
  return found == std::u16string_view::npos ? -1 : start + static_cast<int>(found);
}

int TString::FindChar(char16_t unit, int start) const {
  return FindChar(unit, true, start);
}

int TString::Find(std::u16string_view text, int start) const {
  // A negative start finds nothing, and a start past the end also yields -1 through npos.
  if (start < 0)
    return -1;
  return ToIndex(View().find(text, static_cast<std::size_t>(start)));
}

int TString::Find(const TString& text, int start) const {
  return Find(text.View(), start);
}

int TString::Find(const char16_t* text, int start) const {
  return Find(std::u16string_view(text ? text : u""), start);
}

bool TString::Contains(const TString& text) const {
  // An empty text is found at 0, so every string contains it.
  return Find(text, 0) != -1;
}

bool TString::Contains(const char* text) const {
  return Contains(TString(text));
}

bool TString::StartsWith(std::u16string_view prefix) const {
  return View().starts_with(prefix);
}

bool TString::StartsWith(const TString& prefix) const {
  return StartsWith(prefix.View());
}

bool TString::StartsWith(const char16_t* prefix) const {
  return StartsWith(std::u16string_view(prefix ? prefix : u""));
}

bool TString::StartsWith(const char* prefix) const {
  std::string_view bytes = prefix ? prefix : "";
  std::u16string_view view = View();
  // Compares widened bytes, so only as many units of the view as the prefix has are read.
  return view.size() >= bytes.size() &&
         std::equal(bytes.begin(), bytes.end(), view.begin(),
                    [](char byte, char16_t unit) { return Widen(byte) == unit; });
}

bool TString::EndsWith(std::u16string_view suffix) const {
  return View().ends_with(suffix);
}

bool TString::EndsWith(const TString& suffix) const {
  return EndsWith(suffix.View());
}

bool TString::EndsWith(const char16_t* suffix) const {
  return EndsWith(std::u16string_view(suffix ? suffix : u""));
}

//===----------------------------------------------------------------------===//
// Rewriting
//===----------------------------------------------------------------------===//

TString TString::Replace(char16_t unit, const TString& replacement) const {
  std::u16string_view view = View();
  std::size_t found = view.find(unit);
  // With no occurrence, the result is this string itself, sharing its buffer.
  if (found == std::u16string_view::npos)
    return *this;
  std::u16string text;
  std::size_t pos = 0;
  for (; found != std::u16string_view::npos; found = view.find(unit, pos)) {
    // Copies the text before each match, then the replacement: "a b c" with "%20" for each space
    // becomes "a%20b%20c".
    text.append(view.substr(pos, found - pos)).append(replacement.View());
    pos = found + 1;
  }
  text.append(view.substr(pos));
  // Ends at the first NUL, like every text assembled in a TStringBuffer.
  return TString(std::u16string_view(text));
}

TString SEscapeSpaces(const TString& text) {
  // Only spaces are rewritten, and every other character passes through unchanged.
  return text.Replace(u' ', TString("%20"));
}

TString TString::Trimmed() const {
  std::u16string_view view = View();
  std::size_t first = view.find_first_not_of(kTrimSet);
  // Empty text, or text made only of trim characters, gives a fresh empty string.
  if (first == std::u16string_view::npos)
    return TString();
  std::size_t last = view.find_last_not_of(kTrimSet);
  // When there is nothing to strip, this string itself is returned.
  if (last - first + 1 == view.size())
    return *this;
  return TString(view.substr(first, last - first + 1));
}

TString TString::TrimmedRight(std::u16string_view set) const {
  std::u16string_view view = View();
  std::size_t last = view.find_last_not_of(set);
  if (last == std::u16string_view::npos)
    return TString();
  if (last + 1 == view.size())
    return *this;
  return TString(view.substr(0, last + 1));
}

TString TString::ToLower() const {
  // Working through UTF-32 lets a character stored as a surrogate pair be mapped as one code
  // point.
  std::u32string text = ToUtf32();
  for (char32_t& c : text)
    c = quorvan::string::to_lower(c);
  return FromUtf32(text);
}

TString TString::ToUpper() const {
  std::u32string text = ToUtf32();
  for (char32_t& c : text)
    c = quorvan::string::to_upper(c);
  return FromUtf32(text);
}

//===----------------------------------------------------------------------===//
// Splitting
//===----------------------------------------------------------------------===//

std::vector<TString> TString::Split(const TString& separator) const {
  std::vector<TString> parts;
  int length = GetLength();
  // An empty string has no parts, not one empty part.
  if (length <= 0)
    return parts;
  int separatorLength = separator.GetLength();
  // An empty separator matches everywhere without moving on.
  if (separatorLength <= 0) {
    parts.push_back(*this);
    return parts;
  }
  int pos = 0;
  while (pos < length) {
    // Consecutive separators give empty parts: "a,,b" split on "," gives "a", "", "b".
    int found = Find(separator, pos);
    if (found == -1) {
      parts.push_back(Mid(pos, length - pos));
      return parts;
    }
    parts.push_back(Mid(pos, found - pos));
    pos = found + separatorLength;
  }
  // Reached only when a separator ends exactly at the end of the text, which adds a trailing empty
  // part: "a,b," gives "a", "b", "".
  parts.emplace_back();
  return parts;
}

//===----------------------------------------------------------------------===//
// Numbers
//===----------------------------------------------------------------------===//

int TString::ToInt(bool* ok) const {
  const char16_t* p = GetBuffer();
  // Only spaces are skipped, before and after the digits. Tabs and other whitespace make the
  // result not ok.
  while (*p == u' ')
    ++p;
  bool negative = *p == u'-';
  if (*p == u'-' || *p == u'+')
    ++p;
  bool hasDigits = *p >= u'0' && *p <= u'9';
  // The magnitude of INT_MIN is one more than INT_MAX.
  const std::int64_t limit = negative ? -std::int64_t(INT_MIN) : INT_MAX;
  std::int64_t value = 0;
  bool overflow = false;
  for (; *p >= u'0' && *p <= u'9'; ++p) {
    value = value * 10 + (*p - u'0');
    // Past the limit the value sticks at it, so "99999999999" returns INT_MAX with ok false.
    // "-2147483648" reaches exactly the limit and is valid.
    if (value > limit) {
      overflow = true;
      value = limit;
    }
  }
  while (*p == u' ')
    ++p;
  if (ok)
    *ok = *p == 0 && hasDigits && !overflow;
  return static_cast<int>(negative ? -value : value);
}
