/*
 * Turns the options text into entries. Each blank-separated token of the form -name or -name=value
 * becomes one TOption. A '#' at the start of a token makes the rest of the line a comment, and
 * quotes group a token that holds blanks. Tokens are cut in place in a copy of the text, after a
 * leading kByteOrderMark is skipped. The entries are then merged into the first set.
 */
#include "Kestos/diagnostics/OptionsHelper.h"

#include "diagnostics/OptionsState.h"

#include <cstring>
#include <string_view>

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsLineBreak(char c) {
  return c == '\n' || c == '\r';
}

char* SkipBlanksAndComments(char* p) {
  for (;;) {
    while (IsBlank(*p))
      ++p;
    if (*p != '#')
      return p;
    while (*p && !IsLineBreak(*p))
      ++p;
  }
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

} // namespace

LOptionsHelper::TOption::TOption(const char* name, const char* value)
    : mName(name ? name : ""), mRawValue(value ? value : ""), mValues(SplitValues(value)) {}

char* LOptionsHelper::NextToken(char** cursor) {
  char* p = SkipBlanksAndComments(*cursor);
  if (*p == '\0') {
    *cursor = p;
    return nullptr;
  }
  // A quoted token runs to the next matching quote and may contain blanks. If there is no closing
  // quote, the rest of the text is dropped and parsing ends.
  if (*p == '\'' || *p == '"') {
    char* start = p + 1;
    char* close = std::strchr(start, *p);
    if (!close) {
      *cursor = start + std::strlen(start);
      return nullptr;
    }
    *close = '\0';
    *cursor = close + 1;
    return start;
  }
  char* start = p;
  while (*p && !IsBlank(*p))
    ++p;
  if (*p) {
    *p = '\0';
    ++p;
  }
  *cursor = p;
  return start;
}

void LOptionsHelper::SkipLine(char** cursor) {
  char* p = *cursor;
  while (*p && !IsLineBreak(*p))
    ++p;
  while (IsLineBreak(*p))
    ++p;
  *cursor = p;
}

std::vector<std::string> LOptionsHelper::SplitValues(const char* value) {
  std::vector<std::string> values;
  std::string_view rest(value ? value : "");
  // "a,,b" gives "a", "", "b". A trailing comma adds nothing, and an empty value gives no entries.
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    values.emplace_back(rest.substr(0, comma));
    if (comma == std::string_view::npos)
      break;
    rest.remove_prefix(comma + 1);
  }
  return values;
}

void LOptionsHelper::ParseOptions(const char* text) {
  // Tokens are cut out in place, so work on a copy.
  std::string buffer(text ? text : "");
  char* cursor = buffer.data();
  if (std::string_view(buffer).starts_with(kByteOrderMark))
    cursor += kByteOrderMark.size();

  std::vector<TOption> entries;
  while (char* token = NextToken(&cursor)) {
    // Skips tokens without a leading dash, and tokens with an empty name such as "-" or "-=1".
    if (token[0] != '-' || token[1] == '\0' || token[1] == '=')
      continue;
    char* name = token + 1;
    const char* value = nullptr;
    // Splits at the first '=', so "-A=b=c" gives the name A and the value "b=c".
    if (char* equals = std::strchr(name, '=')) {
      *equals = '\0';
      value = equals + 1;
    }
    entries.emplace_back(name, value);
  }
  if (TOptionSet* set = NOptionsState::SFirstSet())
    MergeOptions(entries, *set);
}
