//===- LabelPattern.cpp - The full-text expression of a search term --------===//

#include "quorvan/vesk_library/LabelPattern.h"

#include "quorvan/vesk_library/filedb/SearchTokenizer.h"

namespace {

// Control bytes, NUL included, separate words as blanks do: inside a phrase
// the query parser would stop at a NUL.
bool IsBlank(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b <= 0x20 || b == 0x7F;
}

// What still acts inside a quoted phrase: '"' ends it, '^' anchors the word
// after it to the start of a column. The search text splits words at both,
// so each becomes a blank inside the phrase: the words on either side stay
// adjacent, as the writer stored them.
bool IsPhraseSyntax(char c) {
  return c == '"' || c == '^';
}

// The word with its phrase syntax turned into blanks, none at either end: a
// blank before the prefix mark would leave the mark without its token.
std::string WithoutPhraseSyntax(std::string_view word) {
  std::string text;
  for (char c : word)
    text += IsPhraseSyntax(c) ? ' ' : c;
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos)
    return {};
  return text.substr(first, text.find_last_not_of(' ') + 1 - first);
}

bool IsWordByte(char c) {
  return SIsSearchWordByte(static_cast<unsigned char>(c));
}

// The end of the run of word bytes that starts at start.
std::size_t RunEnd(std::string_view word, std::size_t start) {
  while (start < word.size() && IsWordByte(word[start]))
    ++start;
  return start;
}

// A word of at most kMaxSearchWordBytes, as the written search text bounds
// its runs: from its first word byte, whole runs while they fit; a longer
// first run is cut where the writer cuts it, so that it still finds the text
// written from the same word.
std::string_view BoundedWord(std::string_view word) {
  if (word.size() <= kMaxSearchWordBytes)
    return word;
  std::size_t start = 0;
  while (start < word.size() && !IsWordByte(word[start]))
    ++start;
  word.remove_prefix(start);
  std::size_t end = RunEnd(word, 0);
  if (end > kMaxSearchWordBytes)
    return word.substr(0, SSearchWordCut(word, 0));
  for (std::size_t kept = end;; kept = end) {
    std::size_t next = kept;
    while (next < word.size() && !IsWordByte(word[next]))
      ++next;
    end = RunEnd(word, next);
    if (end == next || end > kMaxSearchWordBytes)
      return word.substr(0, kept);
  }
}

// One word as the text of a quoted phrase; empty when it has no word byte,
// since a phrase without tokens would make the whole expression match
// nothing.
std::string PhraseText(std::string_view word) {
  bool prefix = false;
  if (!word.empty() && word.back() == '*') {
    prefix = true;
    word.remove_suffix(1);
  }
  std::string phrase(BoundedWord(WithoutPhraseSyntax(word)));
  bool hasWordByte = false;
  for (char c : phrase)
    hasWordByte = hasWordByte || IsWordByte(c);
  if (!hasWordByte)
    return {};
  // FTS4 reads a '*' right after a phrase's last token as its prefix mark;
  // after the closing quote it would be a word of its own.
  if (prefix)
    phrase += '*';
  return phrase;
}

} // namespace

std::string SMatchExpressionForSearchTerm(std::string_view term) {
  std::string expression;
  std::size_t words = 0;
  std::size_t bytes = 0;
  std::size_t position = 0;
  while (position < term.size() && words < kMaxSearchTermWords) {
    while (position < term.size() && IsBlank(term[position]))
      ++position;
    std::size_t end = position;
    while (end < term.size() && !IsBlank(term[end]))
      ++end;
    const std::string phrase = PhraseText(term.substr(position, end - position));
    position = end;
    if (phrase.empty())
      continue;
    bytes += phrase.size();
    if (bytes > kMaxSearchTermBytes)
      break;
    if (!expression.empty())
      expression += ' ';
    expression += '"' + phrase + '"';
    ++words;
  }
  return expression;
}
