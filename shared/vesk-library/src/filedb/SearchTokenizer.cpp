//===- SearchTokenizer.cpp - Full-text tokenizer --------------------------===//
//
// Stored libraries depend on every token this tokenizer gives (FTS4 removes a
// row's tokens by tokenizing its stored text again), so what makes it fast
// leaves the stream as it was: pairs of ASCII bytes are decided by tables
// made with the same word-boundary test, a run is lowered once and its tokens
// are parts of that copy, a run that no rule can split is seen to be one
// piece while it is copied, each code point of other text is decoded once,
// and a closed cursor waits for the next text instead of being freed.
//
//===----------------------------------------------------------------------===//

#include "quorvan/vesk_library/filedb/SearchTokenizer.h"

#include "quorvan/string/CompareLogical.h"
#include "quorvan/string/WordBreak.h"

#include <sqlite3.h>

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace {

enum State : int { kFindRun = 0, kFindPiece = 1, kEmitRest = 2, kDone = 3 };

// A name and the other short texts of a row fit the buffer that comes with
// the cursor, so that most texts cost one allocation.
constexpr int kInlineCapacity = 128;

struct Cursor;

// FTS4 opens a cursor for every column value it tokenizes, always on the
// tokenizer of the table; the last cursor closed waits for the next text.
struct Tokenizer {
  sqlite3_tokenizer base;
  Cursor* spare;
};

struct Cursor {
  sqlite3_tokenizer_cursor base;
  Tokenizer* owner;
  const unsigned char* input;
  int length;
  int runEnd;
  int pieceStart;
  int scan;
  int counter;
  // The current run, lowered; every token of the run is a part of it.
  char* buffer;
  int capacity;
  int state;
  int runStart;
  char inlineBuffer[kInlineCapacity];
};

enum ByteClass : std::uint8_t {
  kWordByte = 1,
  kUpper = 2,
  kLower = 4,
  kDigit = 8,
  kContinuation = 16,
};

// Word bytes in a few kinds, for the question whether two neighbours in a run
// may split it.
enum PairKind : std::uint8_t {
  kNoKind,
  kLowerKind,
  kLetterKind,
  kDigitKind,
  kAtOrHashKind,
  kHighKind,
  kPairKinds
};

struct ByteInfo {
  std::uint8_t classes;
  PairKind kind;
};

constexpr std::array<ByteInfo, 256> kBytes = [] {
  std::array<ByteInfo, 256> bytes{};
  for (int b = 0; b < 256; ++b) {
    ByteInfo& info = bytes[b];
    if ((b >= 0x40 && b <= 0x5A) || b == '#') {
      info.classes |= kUpper;
      info.kind = b >= 'A' ? kLetterKind : kAtOrHashKind;
    } else if (b >= 'a' && b <= 'z') {
      info.classes |= kLower;
      info.kind = kLowerKind;
    } else if (b >= '0' && b <= '9') {
      info.classes |= kDigit;
      info.kind = kDigitKind;
    } else if (b >= 0x80) {
      info.kind = kHighKind;
    }
    if (b >= 0x80 && b <= 0xBF)
      info.classes |= kContinuation;
    if (info.kind != kNoKind)
      info.classes |= kWordByte;
  }
  return bytes;
}();

bool is(unsigned char b, ByteClass byteClass) {
  return (kBytes[b].classes & byteClass) != 0;
}

constexpr char32_t kReplacement = 0xFFFD;

// The Unicode word boundaries between two ASCII bytes, the pairs of ASCII
// bytes between which any rule may split a run, and the same by kinds of
// bytes (any pair with a byte from 0x80 may split), all made with the
// word-boundary test that decides every other pair.
class SplitTables {
public:
  SplitTables() {
    for (unsigned a = 0; a < 128; ++a)
      for (unsigned b = 0; b < 128; ++b) {
        const bool boundary = quorvan::string::is_word_boundary(a, b);
        const bool maySplit =
            boundary || (is(a, kLower) && is(b, kUpper)) || is(a, kDigit) != is(b, kDigit);
        mBoundary[a << 7 | b] = boundary;
        mMaySplit[a << 7 | b] = maySplit;
        mKindsMaySplit[kBytes[a].kind][kBytes[b].kind] |= maySplit;
      }
    for (int kind = kLowerKind; kind < kPairKinds; ++kind)
      mKindsMaySplit[kind][kHighKind] = mKindsMaySplit[kHighKind][kind] = true;
    // A run's first byte has nothing before it.
    for (bool& maySplit : mKindsMaySplit[kNoKind])
      maySplit = false;
  }
  bool boundary(unsigned a, unsigned b) const { return mBoundary[a << 7 | b]; }
  bool maySplit(unsigned a, unsigned b) const { return mMaySplit[a << 7 | b]; }
  bool kindsMaySplit(PairKind before, PairKind after) const {
    return mKindsMaySplit[before][after];
  }

private:
  std::bitset<128 * 128> mBoundary;
  std::bitset<128 * 128> mMaySplit;
  bool mKindsMaySplit[kPairKinds][kPairKinds] = {};
};

const SplitTables& splitTables() {
  static const SplitTables tables;
  return tables;
}

// A boundary that touches a lone digit does not split.
bool touchesLoneDigit(const unsigned char* s, int i, int end) {
  if (i == 1 && is(s[0], kDigit) && !is(s[1], kDigit))
    return true;
  if (i < end - 1 && is(s[i], kDigit) && !is(s[i - 1], kDigit) && !is(s[i + 1], kDigit))
    return true;
  if (i >= 2 && is(s[i - 1], kDigit) && !is(s[i - 2], kDigit) && !is(s[i], kDigit))
    return true;
  return i == end - 1 && is(s[i], kDigit) && !is(s[i - 1], kDigit);
}

// A case change, the end or the start of a digit run before position i.
bool splitsByCaseOrDigits(const unsigned char* s, int i, int end) {
  if (i < end - 1 && is(s[i], kUpper) && is(s[i - 1], kLower) && is(s[i + 1], kLower))
    return true;
  if (i >= 2 && is(s[i - 2], kDigit) && is(s[i - 1], kDigit) && !is(s[i], kDigit))
    return true;
  return i < end - 1 && !is(s[i - 1], kDigit) && is(s[i], kDigit) && is(s[i + 1], kDigit);
}

// The code point that ends before a position of a piece, as the word-boundary
// rule reads it: decoded from the last byte before the position that is not
// a continuation byte (none when the piece so far is continuation bytes) up
// to the position; U+FFFD when its sequence does not end before it.
class CodePointBefore {
public:
  CodePointBefore(const unsigned char* s, int pieceStart, int end) {
    if (!is(s[pieceStart], kContinuation))
      decodedAt(s, pieceStart, end);
  }
  bool exists() const { return mEnd >= 0; }
  char32_t at(int i) const { return i >= mEnd ? mCodePoint : kReplacement; }
  void asciiAt(unsigned char b, int i) {
    mCodePoint = b;
    mEnd = i + 1;
  }
  // Decodes the code point at i (up to the run's end) and keeps it.
  char32_t decodedAt(const unsigned char* s, int i, int end) {
    const char* text = reinterpret_cast<const char*>(s);
    const auto [codePoint, after] = SDecodeUtf8CodePoint(text + i, text + end);
    mCodePoint = codePoint;
    mEnd = static_cast<int>(after - text);
    return codePoint;
  }

private:
  char32_t mCodePoint = kReplacement;
  int mEnd = -1;
};

// The end of the piece that starts at p inside a run that ends at end.
int pieceEnd(const unsigned char* s, int p, int end) {
  const SplitTables& tables = splitTables();
  CodePointBefore before(s, p, end);
  for (int i = p + 1; i < end; ++i) {
    const unsigned char a = s[i - 1];
    const unsigned char b = s[i];
    if ((a | b) < 0x80) {
      if (tables.maySplit(a, b) && (splitsByCaseOrDigits(s, i, end) ||
                                    (tables.boundary(a, b) && !touchesLoneDigit(s, i, end))))
        return i;
      before.asciiAt(b, i);
      continue;
    }
    if (splitsByCaseOrDigits(s, i, end))
      return i;
    if (is(b, kContinuation))
      continue;
    const bool hadBefore = before.exists();
    const char32_t previous = before.at(i);
    const char32_t current = before.decodedAt(s, i, end);
    if (hadBefore && quorvan::string::is_word_boundary(previous, current) &&
        !touchesLoneDigit(s, i, end))
      return i;
  }
  return end;
}

// Makes the buffer hold any run from start on: at most the rest of the
// input, so that it grows at most once per text.
int reserve(Cursor& c, int start) {
  const int size = c.length - start;
  if (c.capacity >= size)
    return SQLITE_OK;
  auto* grown = static_cast<char*>(sqlite3_malloc(size));
  if (!grown)
    return SQLITE_NOMEM;
  if (c.buffer != c.inlineBuffer)
    sqlite3_free(c.buffer);
  c.buffer = grown;
  c.capacity = size;
  return SQLITE_OK;
}

// The run that starts at start, copied into the buffer with upper bytes
// lowered: 0x20 added, so that 'A'-'Z' become 'a'-'z', '@' '`' and '#' 'C'.
// Answers the run's end; \p maySplit tells whether two neighbours in it may
// split it into pieces.
int lowerRun(Cursor& c, int start, bool& maySplit) {
  const SplitTables& tables = splitTables();
  const unsigned char* const input = c.input;
  const int length = c.length;
  char* const out = c.buffer;
  bool split = false;
  PairKind previous = kNoKind;
  int end = start;
  for (; end < length && is(input[end], kWordByte); ++end) {
    const unsigned char b = input[end];
    out[end - start] = static_cast<char>(is(b, kUpper) ? b + 0x20 : b);
    split |= tables.kindsMaySplit(previous, kBytes[b].kind);
    previous = kBytes[b].kind;
  }
  maySplit = split;
  return end;
}

int emit(Cursor& c, int start, int end, const char** token, int* bytes, int* startOffset,
         int* endOffset, int* position) {
  *token = c.buffer + (start - c.runStart);
  *bytes = end - start;
  *startOffset = start;
  *endOffset = end;
  *position = c.counter++;
  return SQLITE_OK;
}

int create(int, const char* const*, sqlite3_tokenizer** tokenizer) {
  auto* created = static_cast<Tokenizer*>(sqlite3_malloc(sizeof(Tokenizer)));
  if (!created)
    return SQLITE_NOMEM;
  std::memset(created, 0, sizeof *created);
  *tokenizer = &created->base;
  return SQLITE_OK;
}

int destroy(sqlite3_tokenizer* tokenizer) {
  auto* t = reinterpret_cast<Tokenizer*>(tokenizer);
  sqlite3_free(t->spare);
  sqlite3_free(t);
  return SQLITE_OK;
}

int open(sqlite3_tokenizer* tokenizer, const char* input, int bytes,
         sqlite3_tokenizer_cursor** cursor) {
  auto* t = reinterpret_cast<Tokenizer*>(tokenizer);
  Cursor* c = std::exchange(t->spare, nullptr);
  if (!c)
    c = static_cast<Cursor*>(sqlite3_malloc(sizeof(Cursor)));
  if (!c)
    return SQLITE_NOMEM;
  std::memset(c, 0, offsetof(Cursor, inlineBuffer));
  c->owner = t;
  c->buffer = c->inlineBuffer;
  c->capacity = kInlineCapacity;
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
  if (c->buffer != c->inlineBuffer)
    sqlite3_free(c->buffer);
  if (c->owner->spare)
    sqlite3_free(c);
  else
    c->owner->spare = c;
  return SQLITE_OK;
}

int next(sqlite3_tokenizer_cursor* cursor, const char** token, int* bytes, int* startOffset,
         int* endOffset, int* position) {
  Cursor& c = *reinterpret_cast<Cursor*>(cursor);
  for (;;) {
    switch (c.state) {
    case kFindRun: {
      int start = c.runEnd;
      while (start < c.length && !is(c.input[start], kWordByte))
        ++start;
      if (const int rc = reserve(c, start); rc != SQLITE_OK)
        return rc;
      bool maySplit = false;
      const int end = lowerRun(c, start, maySplit);
      c.runStart = start;
      c.runEnd = end;
      c.pieceStart = 0;
      c.scan = start;
      if (start == end) {
        c.state = kDone;
      } else if (!maySplit) {
        // One piece: the whole run.
        return emit(c, start, end, token, bytes, startOffset, endOffset, position);
      } else {
        c.state = kFindPiece;
      }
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

bool SIsSearchWordByte(unsigned char b) {
  return is(b, kWordByte);
}

std::size_t SSearchWordCut(std::string_view text, std::size_t start) {
  std::size_t cut = start + kMaxSearchWordBytes;
  while (cut > start + kMaxSearchWordBytes - 3 && is(text[cut], kContinuation))
    --cut;
  return cut;
}

bool SCutLongSearchWords(std::string& text) {
  std::string cut;
  std::size_t kept = 0;
  for (std::size_t start = 0; start < text.size();) {
    if (!is(text[start], kWordByte)) {
      ++start;
      continue;
    }
    std::size_t end = start;
    while (end < text.size() && is(text[end], kWordByte))
      ++end;
    if (end - start > kMaxSearchWordBytes) {
      cut.append(text, kept, SSearchWordCut(text, start) - kept);
      kept = end;
    }
    start = end;
  }
  if (kept == 0)
    return false;
  cut.append(text, kept);
  text = std::move(cut);
  return true;
}
