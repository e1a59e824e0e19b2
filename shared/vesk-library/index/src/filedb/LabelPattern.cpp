//===- LabelPattern.cpp - The full-text expression of a search term --------===//

#include "quorvan/vesk_library/LabelPattern.h"

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The bytes the library's tokenizer keeps in words.
bool IsWordByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0x80 || (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

// One word as a quoted phrase. A word without a word byte is left out: a
// phrase without tokens would make the whole expression match nothing.
void AppendPhrase(std::string& expression, std::string_view word) {
  bool prefix = false;
  if (!word.empty() && word.back() == '*') {
    prefix = true;
    word.remove_suffix(1);
  }
  std::string phrase;
  bool hasWordByte = false;
  for (char c : word) {
    if (c == '"')
      continue;
    phrase += c;
    hasWordByte = hasWordByte || IsWordByte(c);
  }
  if (!hasWordByte)
    return;
  if (!expression.empty())
    expression += ' ';
  expression += '"';
  expression += phrase;
  // FTS4 reads a '*' right after a phrase's last token as its prefix mark;
  // after the closing quote it would be a word of its own.
  if (prefix)
    expression += '*';
  expression += '"';
}

} // namespace

std::string SMatchExpressionForSearchTerm(std::string_view term) {
  std::string expression;
  std::size_t position = 0;
  while (position < term.size()) {
    while (position < term.size() && IsBlank(term[position]))
      ++position;
    std::size_t end = position;
    while (end < term.size() && !IsBlank(term[end]))
      ++end;
    if (end > position)
      AppendPhrase(expression, term.substr(position, end - position));
    position = end;
  }
  return expression;
}
