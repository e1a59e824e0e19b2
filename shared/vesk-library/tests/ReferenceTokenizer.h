// The search tokenizer as first written (one Unicode word-boundary test at
// every byte), kept as the reference that the library's tokenizer must match
// token for token: FTS4 removes a row's tokens by tokenizing its stored text
// again, so stored libraries depend on the exact stream of texts, offsets
// and positions. Used by the tokenizer's tests and by the library SQL fuzzer.
//
// Thread-safety: pure functions.
#pragma once

#include "quorvan/string/CompareLogical.h"
#include "quorvan/string/WordBreak.h"

#include <string>
#include <string_view>
#include <vector>

namespace tokenizertest {

struct Token {
  std::string text;
  int start = 0;
  int end = 0;
  int position = 0;
  bool operator==(const Token&) const = default;
};

namespace reference {

inline bool isUpper(unsigned char b) {
  return (b >= 0x40 && b <= 0x5A) || b == '#';
}
inline bool isLower(unsigned char b) {
  return b >= 'a' && b <= 'z';
}
inline bool isDigit(unsigned char b) {
  return b >= '0' && b <= '9';
}
inline bool isWordByte(unsigned char b) {
  return b >= 0x80 || isDigit(b) || isUpper(b) || isLower(b);
}
inline bool isContinuation(unsigned char b) {
  return b >= 0x80 && b <= 0xBF;
}

inline bool touchesLoneDigit(const unsigned char* s, int i, int end) {
  if (i == 1 && isDigit(s[0]) && !isDigit(s[1]))
    return true;
  if (i < end - 1 && isDigit(s[i]) && !isDigit(s[i - 1]) && !isDigit(s[i + 1]))
    return true;
  if (i >= 2 && isDigit(s[i - 1]) && !isDigit(s[i - 2]) && !isDigit(s[i]))
    return true;
  return i == end - 1 && isDigit(s[i]) && !isDigit(s[i - 1]);
}

inline bool isBoundaryAt(const unsigned char* s, int start, int i, int end) {
  if (isContinuation(s[i]))
    return false;
  int before = i - 1;
  while (before > start && isContinuation(s[before]))
    --before;
  if (isContinuation(s[before]))
    return false;
  const char* text = reinterpret_cast<const char*>(s);
  const char32_t previous = SDecodeUtf8CodePoint(text + before, text + i).first;
  const char32_t current = SDecodeUtf8CodePoint(text + i, text + end).first;
  return quorvan::string::is_word_boundary(previous, current) && !touchesLoneDigit(s, i, end);
}

inline int pieceEnd(const unsigned char* s, int p, int end) {
  if (p >= end)
    return p;
  for (int i = p + 1; i < end; ++i) {
    if (i < end - 1 && isUpper(s[i]) && isLower(s[i - 1]) && isLower(s[i + 1]))
      return i;
    if (i >= 2 && isDigit(s[i - 2]) && isDigit(s[i - 1]) && !isDigit(s[i]))
      return i;
    if (i < end - 1 && !isDigit(s[i - 1]) && isDigit(s[i]) && isDigit(s[i + 1]))
      return i;
    if (isBoundaryAt(s, p, i, end))
      return i;
  }
  return end;
}

} // namespace reference

/// Every token of \p input: each piece of a run and, after each piece but
/// the last, the rest of the run; ASCII upper case and '@', '#' lowered.
inline std::vector<Token> referenceTokens(std::string_view input) {
  using namespace reference;
  const auto* s = reinterpret_cast<const unsigned char*>(input.data());
  const int length = static_cast<int>(input.size());
  std::vector<Token> tokens;
  const auto emit = [&](int start, int end) {
    std::string text;
    for (int i = start; i < end; ++i)
      text += static_cast<char>(isUpper(s[i]) ? s[i] + 0x20 : s[i]);
    tokens.push_back({text, start, end, static_cast<int>(tokens.size())});
  };
  for (int runEnd = 0;;) {
    int start = runEnd;
    while (start < length && !isWordByte(s[start]))
      ++start;
    runEnd = start;
    while (runEnd < length && isWordByte(s[runEnd]))
      ++runEnd;
    if (start == runEnd)
      return tokens;
    for (int piece = start; piece != runEnd;) {
      const int end = pieceEnd(s, piece, runEnd);
      emit(piece, end);
      if (end != runEnd)
        emit(piece, runEnd);
      piece = end;
    }
  }
}

} // namespace tokenizertest
