//===- CompareLogical.cpp - Natural order of texts ------------------------===//
//
// Both encodings share one comparison over a decoder that yields code points;
// the digit runs are read as unsigned 64-bit numbers that wrap, so leading
// zeros never decide.
//
//===----------------------------------------------------------------------===//

#include "quorvan/string/CompareLogical.h"

#include "quorvan/string/CaseMapping.h"

#include <cstdint>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isDigit(char32_t c) {
  return c >= U'0' && c <= U'9';
}

char32_t lower(char32_t c) {
  if (c < 0x80)
    return c >= U'A' && c <= U'Z' ? c + 0x20 : c;
  return quorvan::string::to_lower(c);
}

char32_t unitValue(char unit) {
  return static_cast<unsigned char>(unit);
}
char32_t unitValue(char16_t unit) {
  return unit;
}

// Whether the unit is a code point by itself rather than part of a sequence.
bool isWholeCodePoint(char unit) {
  return static_cast<unsigned char>(unit) < 0x80;
}
bool isWholeCodePoint(char16_t unit) {
  return unit < 0xD800 || unit > 0xDFFF;
}

// The code points of UTF-8 (char) or UTF-16 (char16_t) text.
template <typename CharT> class Decoder {
public:
  explicit Decoder(std::basic_string_view<CharT> text)
      : mPosition(text.data()), mEnd(text.data() + text.size()) {}

  bool done() const { return mPosition == mEnd; }

  char32_t next();

  // Consumes the next code point only when it is an ASCII digit.
  bool nextDigit(char32_t& c) {
    if (done() || !isDigit(unitValue(*mPosition)))
      return false;
    c = unitValue(*mPosition++);
    return true;
  }

  // Skips the units both texts share that are whole code points of their own
  // and outside digit runs, which compare equal whatever follows.
  void skipCommon(Decoder& other) {
    while (!done() && !other.done() && *mPosition == *other.mPosition &&
           isWholeCodePoint(*mPosition) && !isDigit(unitValue(*mPosition))) {
      ++mPosition;
      ++other.mPosition;
    }
  }

private:
  const CharT* mPosition;
  const CharT* mEnd;
};

template <> inline char32_t Decoder<char>::next() {
  auto [c, after] = SDecodeUtf8CodePoint(mPosition, mEnd);
  mPosition = after;
  return c;
}

// Only a real surrogate pair combines; a lone surrogate is U+FFFD.
template <> inline char32_t Decoder<char16_t>::next() {
  char32_t unit = *mPosition++;
  if (unit < 0xD800 || unit > 0xDFFF)
    return unit;
  if (unit <= 0xDBFF && mPosition != mEnd && *mPosition >= 0xDC00 && *mPosition <= 0xDFFF)
    return 0x10000 + ((unit - 0xD800) << 10) + (*mPosition++ - 0xDC00);
  return kReplacement;
}

template <typename Decoder> std::uint64_t readNumber(Decoder& decoder, char32_t firstDigit) {
  std::uint64_t value = firstDigit - U'0';
  for (char32_t c; decoder.nextDigit(c);)
    value = value * 10 + (c - U'0');
  return value;
}

template <typename Decoder> int compareLogical(Decoder a, Decoder b) {
  for (;;) {
    a.skipCommon(b);
    if (a.done())
      break;
    if (b.done())
      return 1;
    char32_t ca = a.next();
    char32_t cb = b.next();
    if (!isDigit(ca) || !isDigit(cb)) {
      ca = lower(ca);
      cb = lower(cb);
      if (ca != cb)
        return ca < cb ? -1 : 1;
      continue;
    }
    std::uint64_t na = readNumber(a, ca);
    std::uint64_t nb = readNumber(b, cb);
    if (na != nb)
      return na < nb ? -1 : 1;
  }
  return b.done() ? 0 : -1;
}

} // namespace

namespace quorvan::string {

int compare_logical(std::string_view a, std::string_view b) {
  return compareLogical(Decoder<char>(a), Decoder<char>(b));
}

int compare_logical(std::u16string_view a, std::u16string_view b) {
  return compareLogical(Decoder<char16_t>(a), Decoder<char16_t>(b));
}

} // namespace quorvan::string

std::pair<char32_t, const char*> SDecodeUtf8CodePoint(const char* position, const char* end) {
  if (position >= end)
    return {kReplacement, end};
  auto lead = static_cast<unsigned char>(*position);
  if (lead < 0x80)
    return {lead, position + 1};
  int more;
  char32_t c;
  if ((lead & 0xE0) == 0xC0) {
    more = 1;
    c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    more = 2;
    c = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    more = 3;
    c = lead & 0x07;
  } else {
    return {kReplacement, end};
  }
  if (end - position <= more)
    return {kReplacement, end};
  for (int i = 1; i <= more; ++i)
    c = (c << 6) | (static_cast<unsigned char>(position[i]) & 0x3F);
  return {c, position + more + 1};
}
