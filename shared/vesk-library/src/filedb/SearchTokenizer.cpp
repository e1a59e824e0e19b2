//===- SearchTokenizer.cpp - Full-text tokenizer --------------------------===//

#include "quorvan/vesk_library/filedb/SearchTokenizer.h"

#include "quorvan/string/CompareLogical.h"
#include "quorvan/string/WordBreak.h"

#include <sqlite3.h>

#include <cstring>

namespace {

enum State : int { kFindRun = 0, kFindPiece = 1, kEmitRest = 2, kDone = 3 };

struct Cursor {
  sqlite3_tokenizer_cursor base;
  const unsigned char* input;
  int length;
  int runEnd;
  int pieceStart;
  int scan;
  int counter;
  char* buffer;
  int capacity;
  int state;
};

bool isUpper(unsigned char b) {
  return (b >= 0x40 && b <= 0x5A) || b == '#';
}
bool isLower(unsigned char b) {
  return b >= 'a' && b <= 'z';
}
bool isDigit(unsigned char b) {
  return b >= '0' && b <= '9';
}
bool isWordByte(unsigned char b) {
  return b >= 0x80 || isDigit(b) || isUpper(b) || isLower(b);
}
bool isContinuation(unsigned char b) {
  return b >= 0x80 && b <= 0xBF;
}

// A boundary that touches a lone digit does not split.
bool touchesLoneDigit(const unsigned char* s, int i, int end) {
  if (i == 1 && isDigit(s[0]) && !isDigit(s[1]))
    return true;
  if (i < end - 1 && isDigit(s[i]) && !isDigit(s[i - 1]) && !isDigit(s[i + 1]))
    return true;
  if (i >= 2 && isDigit(s[i - 1]) && !isDigit(s[i - 2]) && !isDigit(s[i]))
    return true;
  return i == end - 1 && isDigit(s[i]) && !isDigit(s[i - 1]);
}

// A Unicode word boundary before position i of a piece that starts at start.
bool isBoundaryAt(const unsigned char* s, int start, int i, int end) {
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

// The end of the piece that starts at p inside a run that ends at end.
int pieceEnd(const unsigned char* s, int p, int end) {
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

int emit(Cursor& c, int start, int end, const char** token, int* bytes, int* startOffset,
         int* endOffset, int* position) {
  const int size = end - start;
  if (c.capacity < size) {
    const int capacity = size + 20;
    auto* grown = static_cast<char*>(sqlite3_realloc(c.buffer, capacity));
    if (!grown)
      return SQLITE_NOMEM;
    c.buffer = grown;
    c.capacity = capacity;
  }
  for (int i = 0; i < size; ++i) {
    const unsigned char b = c.input[start + i];
    c.buffer[i] = static_cast<char>(isUpper(b) ? b + 0x20 : b);
  }
  *token = c.buffer;
  *bytes = size;
  *startOffset = start;
  *endOffset = end;
  *position = c.counter++;
  return SQLITE_OK;
}

int create(int, const char* const*, sqlite3_tokenizer** tokenizer) {
  auto* created = static_cast<sqlite3_tokenizer*>(sqlite3_malloc(sizeof(sqlite3_tokenizer)));
  if (!created)
    return SQLITE_NOMEM;
  std::memset(created, 0, sizeof *created);
  *tokenizer = created;
  return SQLITE_OK;
}

int destroy(sqlite3_tokenizer* tokenizer) {
  sqlite3_free(tokenizer);
  return SQLITE_OK;
}

int open(sqlite3_tokenizer*, const char* input, int bytes, sqlite3_tokenizer_cursor** cursor) {
  auto* c = static_cast<Cursor*>(sqlite3_malloc(sizeof(Cursor)));
  if (!c)
    return SQLITE_NOMEM;
  std::memset(c, 0, sizeof *c);
  c->input = reinterpret_cast<const unsigned char*>(input);
  if (!input)
    c->length = 0;
  else if (bytes < 0)
    c->length = static_cast<int>(std::strlen(input));
  else
    c->length = bytes;
  c->state = kFindRun;
  *cursor = &c->base;
  return SQLITE_OK;
}

int close(sqlite3_tokenizer_cursor* cursor) {
  auto* c = reinterpret_cast<Cursor*>(cursor);
  sqlite3_free(c->buffer);
  sqlite3_free(c);
  return SQLITE_OK;
}

int next(sqlite3_tokenizer_cursor* cursor, const char** token, int* bytes, int* startOffset,
         int* endOffset, int* position) {
  Cursor& c = *reinterpret_cast<Cursor*>(cursor);
  for (;;) {
    switch (c.state) {
    case kFindRun: {
      int start = c.runEnd;
      while (start < c.length && !isWordByte(c.input[start]))
        ++start;
      int end = start;
      while (end < c.length && isWordByte(c.input[end]))
        ++end;
      c.runEnd = end;
      c.pieceStart = 0;
      c.scan = start;
      c.state = start == end ? kDone : kFindPiece;
      break;
    }
    case kFindPiece: {
      const int end = pieceEnd(c.input, c.scan, c.runEnd);
      c.pieceStart = c.scan;
      c.scan = end;
      c.state = end == c.runEnd ? kFindRun : kEmitRest;
      if (c.pieceStart != c.runEnd)
        return emit(c, c.pieceStart, end, token, bytes, startOffset, endOffset, position);
      break;
    }
    case kEmitRest:
      c.state = kFindPiece;
      return emit(c, c.pieceStart, c.runEnd, token, bytes, startOffset, endOffset, position);
    default:
      return SQLITE_DONE;
    }
  }
}

const sqlite3_tokenizer_module kModule = {0, &create, &destroy, &open, &close, &next, nullptr};

} // namespace

const sqlite3_tokenizer_module* SQuorvanTokenizerModule() {
  return &kModule;
}
