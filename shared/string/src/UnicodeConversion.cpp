//===- UnicodeConversion.cpp - UTF-8 / UTF-16 / UTF-32 conversion ---------===//

#include "quorvan/string/UnicodeConversion.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

namespace quorvan::string {

namespace {

using Byte = unsigned char;

constexpr std::array<Byte, 256> makeTrailingBytes() {
  std::array<Byte, 256> table{};
  for (unsigned b = 0; b < 256; ++b)
    table[b] = b < 0xC0 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : b < 0xF8 ? 3 : b < 0xFC ? 4 : 5;
  return table;
}

constexpr std::array<Byte, 256> kTrailingBytes = makeTrailingBytes();

// Subtracting these (mod 2^32) removes the lead and continuation marks left
// in a value accumulated as `value = (value << 6) + byte`.
constexpr std::uint32_t kOffsets[6] = {0x00000000, 0x00003080, 0x000E2080,
                                       0x03C82080, 0xFA082080, 0x82082080};

constexpr Byte kFirstByteMark[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

// Compile-time constants rather than runtime statics, so that conversions
// stay usable from static destructors at process exit.
constexpr std::string_view kReplacement8 = "\xEF\xBF\xBD";
constexpr std::u16string_view kReplacement16 = u"\xFFFD";
constexpr std::u32string_view kReplacement32 = U"\xFFFD";

constexpr bool isSurrogate(std::uint32_t value) {
  return value >= 0xD800 && value <= 0xDFFF;
}
constexpr bool isHighSurrogate(std::uint32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
constexpr bool isLowSurrogate(std::uint32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}
constexpr bool isContinuation(Byte b) {
  return (b & 0xC0) == 0x80;
}

inline const Byte* asBytes(const char* p) {
  return reinterpret_cast<const Byte*>(p);
}

inline std::uint32_t accumulateUtf8(const Byte* p, unsigned trailing) {
  std::uint32_t value = 0;
  for (unsigned i = 0; i < trailing; ++i)
    value = (value + p[i]) << 6;
  return value + p[trailing] - kOffsets[trailing];
}

inline unsigned utf8Length(std::uint32_t cp) {
  return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// Writes the last byte first, as each continuation byte peels six bits off.
inline char* encodeUtf8(std::uint32_t cp, unsigned length, char* out) {
  char* p = out + length;
  switch (length) {
  case 4:
    *--p = static_cast<char>((cp & 0x3F) | 0x80);
    cp >>= 6;
    [[fallthrough]];
  case 3:
    *--p = static_cast<char>((cp & 0x3F) | 0x80);
    cp >>= 6;
    [[fallthrough]];
  case 2:
    *--p = static_cast<char>((cp & 0x3F) | 0x80);
    cp >>= 6;
    [[fallthrough]];
  default:
    *--p = static_cast<char>(cp | kFirstByteMark[length]);
  }
  return out + length;
}

inline char16_t* encodeUtf16Pair(std::uint32_t cp, char16_t* out) {
  cp -= 0x10000;
  out[0] = static_cast<char16_t>((cp >> 10) + 0xD800);
  out[1] = static_cast<char16_t>((cp & 0x3FF) + 0xDC00);
  return out + 2;
}

// One UTF-8 sequence decoded by the strict rules, as shared by the UTF-32
// and UTF-16 steps. On ok, `cp` and `length` describe the sequence; the
// output check sits between decoding and the surrogate check, so the caller
// passes whether a unit of output space is left.
inline ConvertResult decodeUtf8(const Byte* p, const Byte* end, bool hasRoom, std::uint32_t& cp,
                                unsigned& length) {
  unsigned trailing = kTrailingBytes[*p];
  if (trailing >= static_cast<std::size_t>(end - p))
    return ConvertResult::source_exhausted;
  if (!detail::is_legal_utf8(reinterpret_cast<const char*>(p), trailing + 1))
    return ConvertResult::source_illegal;
  cp = accumulateUtf8(p, trailing);
  if (!hasRoom)
    return ConvertResult::target_exhausted;
  if (isSurrogate(cp))
    return ConvertResult::source_illegal;
  length = trailing + 1;
  return ConvertResult::ok;
}

// Widens 16 ASCII bytes; false, storing nothing, if any byte is not ASCII.
inline bool widenAsciiBlock(const Byte* in, char16_t* out) {
#if defined(__SSE2__)
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  if (_mm_movemask_epi8(bytes))
    return false;
  const __m128i zero = _mm_setzero_si128();
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, zero));
#else
  std::uint64_t halves[2];
  std::memcpy(halves, in, 16);
  if ((halves[0] | halves[1]) & 0x8080808080808080u)
    return false;
  for (int i = 0; i < 16; ++i)
    out[i] = in[i];
#endif
  return true;
}

// Narrows 16 units below 0x80; false, storing nothing, if any is not.
inline bool narrowAsciiBlock(const char16_t* in, char* out) {
#if defined(__SSE2__)
  __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8));
  __m128i high = _mm_and_si128(_mm_or_si128(lo, hi), _mm_set1_epi16(static_cast<short>(0xFF80)));
  if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF)
    return false;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(lo, hi));
#else
  char16_t any = 0;
  for (int i = 0; i < 16; ++i)
    any |= in[i];
  if (any & 0xFF80)
    return false;
  for (int i = 0; i < 16; ++i)
    out[i] = static_cast<char>(in[i]);
#endif
  return true;
}

// Stores the UTF-8 bytes packed first-to-last in `word`; all four bytes may
// be written.
inline void storeUtf8Word(char* out, std::uint32_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(out, &word, 4);
#else
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<char>(word >> (8 * i));
#endif
}

// Encodes from `in` up to `end`, or up to the first surrogate that is not
// the high half of a pair lying wholly before `limit`; a pair may take the
// position one past `end`. Needs three bytes of output per unit up to
// `limit`, plus four.
inline void encodeScalar(const char16_t*& in, const char16_t* end, const char16_t* limit,
                         char*& out) {
  const char16_t* p = in;
  char* o = out;
  while (p < end) {
    std::uint32_t cp = *p;
    if (cp < 0x80) {
      if (end - p >= 16 && p[1] < 0x80 && narrowAsciiBlock(p, o)) {
        p += 16;
        o += 16;
        continue;
      }
      *o++ = static_cast<char>(cp);
      ++p;
      continue;
    }
    if (cp < 0x800) {
      storeUtf8Word(o, 0x80C0 | (cp >> 6) | ((cp & 0x3F) << 8));
      o += 2;
      ++p;
      continue;
    }
    if (!isSurrogate(cp)) {
      storeUtf8Word(o, 0x8080E0 | (cp >> 12) | (((cp >> 6) & 0x3F) << 8) | ((cp & 0x3F) << 16));
      o += 3;
      ++p;
      continue;
    }
    if (!isHighSurrogate(cp) || limit - p < 2 || !isLowSurrogate(p[1]))
      break;
    cp = ((cp - 0xD800) << 10) + (p[1] - 0xDC00) + 0x10000;
    storeUtf8Word(o, 0x808080F0 | (cp >> 18) | (((cp >> 12) & 0x3F) << 8) |
                         (((cp >> 6) & 0x3F) << 16) | ((cp & 0x3F) << 24));
    o += 4;
    p += 2;
  }
  in = p;
  out = o;
}

#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QUORVAN_STRING_SSSE3_KERNEL 1

// Mixed scripts make the scalar encoder mispredict at nearly every change of
// sequence length, so with SSSE3 the lengths are chosen per lane instead and
// the bytes compacted with a shuffle picked by the lanes' length pattern.

struct ShuffleTable {
  alignas(16) Byte shuffle[256][16];
  Byte length[256];
};

// Eight 16-bit lanes holding one or two bytes each; bit i of the index set
// when lane i is a single byte.
constexpr ShuffleTable makeTwoByteTable() {
  ShuffleTable table{};
  for (unsigned index = 0; index < 256; ++index) {
    unsigned n = 0;
    for (unsigned lane = 0; lane < 8; ++lane) {
      table.shuffle[index][n++] = static_cast<Byte>(2 * lane);
      if (!(index & (1u << lane)))
        table.shuffle[index][n++] = static_cast<Byte>(2 * lane + 1);
    }
    table.length[index] = static_cast<Byte>(n);
    for (; n < 16; ++n)
      table.shuffle[index][n] = 0x80;
  }
  return table;
}

// Four 32-bit lanes of one to three bytes; bit i of the index set when lane
// i has at least two bytes, bit i + 4 when it has three.
constexpr ShuffleTable makeThreeByteTable() {
  ShuffleTable table{};
  for (unsigned index = 0; index < 256; ++index) {
    unsigned n = 0;
    for (unsigned lane = 0; lane < 4; ++lane) {
      unsigned bytes = 1 + ((index >> lane) & 1) + ((index >> (lane + 4)) & 1);
      for (unsigned b = 0; b < bytes; ++b)
        table.shuffle[index][n++] = static_cast<Byte>(4 * lane + b);
    }
    table.length[index] = static_cast<Byte>(n);
    for (; n < 16; ++n)
      table.shuffle[index][n] = 0x80;
  }
  return table;
}

constexpr ShuffleTable kTwoByteTable = makeTwoByteTable();
constexpr ShuffleTable kThreeByteTable = makeThreeByteTable();

bool hasSsse3() {
  static const bool supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return supported;
}

__attribute__((target("ssse3"))) inline char* encodeFourSsse3(__m128i units, char* out) {
  const __m128i low6 = _mm_set1_epi32(0x3F);
  const __m128i mark = _mm_set1_epi32(0x80);
  __m128i atLeast2 = _mm_cmpgt_epi32(units, _mm_set1_epi32(0x7F));
  __m128i atLeast3 = _mm_cmpgt_epi32(units, _mm_set1_epi32(0x7FF));
  __m128i last = _mm_or_si128(_mm_and_si128(units, low6), mark);
  __m128i middle = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(units, 6), low6), mark);
  __m128i two = _mm_or_si128(_mm_or_si128(_mm_srli_epi32(units, 6), _mm_set1_epi32(0xC0)),
                             _mm_slli_epi32(last, 8));
  __m128i three = _mm_or_si128(_mm_or_si128(_mm_srli_epi32(units, 12), _mm_set1_epi32(0xE0)),
                               _mm_or_si128(_mm_slli_epi32(middle, 8), _mm_slli_epi32(last, 16)));
  __m128i lanes =
      _mm_or_si128(_mm_andnot_si128(atLeast2, units),
                   _mm_or_si128(_mm_and_si128(_mm_andnot_si128(atLeast3, atLeast2), two),
                                _mm_and_si128(atLeast3, three)));
  unsigned index = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(atLeast2))) |
                   static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(atLeast3))) << 4;
  __m128i shuffle =
      _mm_load_si128(reinterpret_cast<const __m128i*>(kThreeByteTable.shuffle[index]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(lanes, shuffle));
  return out + kThreeByteTable.length[index];
}

// Encodes eight units at a time up to `end` or the first group holding a
// surrogate. Needs three bytes of output per unit plus four.
__attribute__((target("ssse3"))) void encodeBmpSsse3(const char16_t*& in, const char16_t* end,
                                                     char*& out) {
  const char16_t* p = in;
  char* o = out;
  const __m128i zero = _mm_setzero_si128();
  const __m128i top5 = _mm_set1_epi16(static_cast<short>(0xF800));
  while (end - p >= 8) {
    __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i high = _mm_and_si128(units, top5);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_set1_epi16(static_cast<short>(0xD800)))))
      break;
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, zero)) != 0xFFFF) {
      o = encodeFourSsse3(_mm_unpacklo_epi16(units, zero), o);
      o = encodeFourSsse3(_mm_unpackhi_epi16(units, zero), o);
      p += 8;
      continue;
    }
    // All below U+0800: one or two bytes per 16-bit lane.
    __m128i single = _mm_cmplt_epi16(units, _mm_set1_epi16(0x80));
    unsigned index =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(single, single))) & 0xFF;
    if (index == 0xFF) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(units, units));
      p += 8;
      o += 8;
      while (end - p >= 16 && narrowAsciiBlock(p, o)) {
        p += 16;
        o += 16;
      }
      continue;
    }
    __m128i two = _mm_or_si128(
        _mm_or_si128(_mm_srli_epi16(units, 6), _mm_set1_epi16(0xC0)),
        _mm_slli_epi16(
            _mm_or_si128(_mm_and_si128(units, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80)), 8));
    __m128i lanes = _mm_or_si128(_mm_and_si128(single, units), _mm_andnot_si128(single, two));
    __m128i shuffle =
        _mm_load_si128(reinterpret_cast<const __m128i*>(kTwoByteTable.shuffle[index]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(lanes, shuffle));
    o += kTwoByteTable.length[index];
    p += 8;
  }
  in = p;
  out = o;
}
#endif

} // namespace

//===----------------------------------------------------------------------===//
// Step functions
//===----------------------------------------------------------------------===//

namespace detail {

bool is_legal_utf8(const char* lead, std::size_t length) {
  if (length < 1 || length > 4)
    return false;
  const Byte* p = asBytes(lead);
  Byte first = p[0];
  if (length >= 2) {
    for (std::size_t i = 2; i < length; ++i)
      if (!isContinuation(p[i]))
        return false;
    Byte second = p[1];
    if (!isContinuation(second))
      return false;
    if ((first == 0xE0 && second < 0xA0) || (first == 0xED && second > 0x9F) ||
        (first == 0xF0 && second < 0x90) || (first == 0xF4 && second > 0x8F))
      return false;
  }
  return !((first >= 0x80 && first <= 0xC1) || first > 0xF4);
}

ConvertResult utf8_to_utf32_step(const char*& in, const char* in_end, char32_t*& out,
                                 char32_t* out_end) {
  const Byte* p = asBytes(in);
  const Byte* end = asBytes(in_end);
  char32_t* o = out;
  ConvertResult result = ConvertResult::ok;
  while (p < end) {
    if (*p < 0x80 && o < out_end) {
      *o++ = *p++;
      continue;
    }
    std::uint32_t cp = 0;
    unsigned length = 0;
    result = decodeUtf8(p, end, o < out_end, cp, length);
    if (result != ConvertResult::ok)
      break;
    *o++ = cp;
    p += length;
  }
  in = reinterpret_cast<const char*>(p);
  out = o;
  return result;
}

ConvertResult utf8_to_utf16_step(const char*& in, const char* in_end, char16_t*& out,
                                 char16_t* out_end) {
  const Byte* p = asBytes(in);
  const Byte* end = asBytes(in_end);
  char16_t* o = out;
  ConvertResult result = ConvertResult::ok;
  while (p < end) {
    // Fast loop: no read reaches `safeEnd + 3`, and `room` bytes never
    // yield more than `room` units, so neither end needs a check per
    // sequence. Branches on the length are left to the predictor:
    // deciding without them makes each position wait on the previous load.
    std::ptrdiff_t room = std::min(end - p, out_end - o);
    const Byte* safeEnd = p + std::max<std::ptrdiff_t>(room - 3, 0);
    while (p < safeEnd) {
      Byte b = *p;
      if (b < 0x80) {
        if (safeEnd - p >= 16 && p[1] < 0x80 && widenAsciiBlock(p, o)) {
          p += 16;
          o += 16;
          continue;
        }
        *o++ = b;
        ++p;
        continue;
      }
      Byte c1 = p[1];
      if (b >= 0xC2 && b <= 0xDF) {
        if (!isContinuation(c1))
          break;
        *o++ = static_cast<char16_t>(((b & 0x1F) << 6) | (c1 & 0x3F));
        p += 2;
        continue;
      }
      Byte c2 = p[2];
      if ((b & 0xF0) == 0xE0) {
        std::uint32_t cp = ((b & 0x0F) << 12) | ((c1 & 0x3F) << 6) | (c2 & 0x3F);
        // Overlong, surrogate and out-of-range forms are what the
        // lead-specific second-byte ranges exclude.
        if (!isContinuation(c1) || !isContinuation(c2) || cp < 0x800 || isSurrogate(cp))
          break;
        *o++ = static_cast<char16_t>(cp);
        p += 3;
        continue;
      }
      if ((b & 0xF8) == 0xF0) {
        Byte c3 = p[3];
        std::uint32_t cp =
            ((b & 0x07) << 18) | ((c1 & 0x3F) << 12) | ((c2 & 0x3F) << 6) | (c3 & 0x3F);
        if (!isContinuation(c1) || !isContinuation(c2) || !isContinuation(c3) || cp < 0x10000 ||
            cp > 0x10FFFF)
          break;
        o = encodeUtf16Pair(cp, o);
        p += 4;
        continue;
      }
      break;
    }
    if (p == end)
      break;
    // One sequence by the general rules.
    std::uint32_t cp = 0;
    unsigned length = 0;
    result = decodeUtf8(p, end, o < out_end, cp, length);
    if (result != ConvertResult::ok)
      break;
    if (cp <= 0xFFFF) {
      *o++ = static_cast<char16_t>(cp);
    } else {
      if (out_end - o < 2) {
        result = ConvertResult::target_exhausted;
        break;
      }
      o = encodeUtf16Pair(cp, o);
    }
    p += length;
  }
  in = reinterpret_cast<const char*>(p);
  out = o;
  return result;
}

ConvertResult utf16_to_utf8_step(const char16_t*& in, const char16_t* in_end, char*& out,
                                 char* out_end) {
  const char16_t* p = in;
  char* o = out;
  ConvertResult result = ConvertResult::ok;
  while (p < in_end) {
    // Fast loops over as many units as surely fit: three bytes each, plus
    // the four that a wide store may touch. They stop at a surrogate that is
    // not part of a pair.
    std::ptrdiff_t units = std::min(in_end - p, std::max<std::ptrdiff_t>(out_end - o - 4, 0) / 3);
    for (const char16_t* fastEnd = p + units; p < fastEnd;) {
#if defined(QUORVAN_STRING_SSSE3_KERNEL)
      if (hasSsse3()) {
        encodeBmpSsse3(p, fastEnd, o);
        // The group it refused, or the last few units.
        const char16_t* groupEnd = p + std::min<std::ptrdiff_t>(8, fastEnd - p);
        encodeScalar(p, groupEnd, fastEnd, o);
        if (p < groupEnd)
          break;
        continue;
      }
#endif
      encodeScalar(p, fastEnd, fastEnd, o);
      break;
    }
    if (p == in_end)
      break;
    // One code point by the general rules.
    std::uint32_t cp = *p;
    unsigned consumed = 1;
    if (isHighSurrogate(cp)) {
      if (in_end - p < 2) {
        result = ConvertResult::source_exhausted;
        break;
      }
      std::uint32_t next = p[1];
      if (!isLowSurrogate(next)) {
        result = ConvertResult::source_illegal;
        break;
      }
      cp = ((cp - 0xD800) << 10) + (next - 0xDC00) + 0x10000;
      consumed = 2;
    } else if (isLowSurrogate(cp)) {
      result = ConvertResult::source_illegal;
      break;
    }
    unsigned length = utf8Length(cp);
    if (out_end - o < static_cast<std::ptrdiff_t>(length)) {
      result = ConvertResult::target_exhausted;
      break;
    }
    o = encodeUtf8(cp, length, o);
    p += consumed;
  }
  in = p;
  out = o;
  return result;
}

ConvertResult utf16_to_utf32_step(const char16_t*& in, const char16_t* in_end, char32_t*& out,
                                  char32_t* out_end) {
  const char16_t* p = in;
  char32_t* o = out;
  ConvertResult result = ConvertResult::ok;
  while (p < in_end) {
    std::uint32_t cp = *p;
    unsigned consumed = 1;
    if (isHighSurrogate(cp)) {
      if (in_end - p < 2) {
        result = ConvertResult::source_exhausted;
        break;
      }
      std::uint32_t next = p[1];
      if (!isLowSurrogate(next)) {
        result = ConvertResult::source_illegal;
        break;
      }
      cp = ((cp - 0xD800) << 10) + (next - 0xDC00) + 0x10000;
      consumed = 2;
    } else if (isLowSurrogate(cp)) {
      result = ConvertResult::source_illegal;
      break;
    }
    if (o >= out_end) {
      result = ConvertResult::target_exhausted;
      break;
    }
    *o++ = cp;
    p += consumed;
  }
  in = p;
  out = o;
  return result;
}

ConvertResult utf32_to_utf8_step(const char32_t*& in, const char32_t* in_end, char*& out,
                                 char* out_end) {
  const char32_t* p = in;
  char* o = out;
  ConvertResult result = ConvertResult::ok;
  while (p < in_end) {
    std::uint32_t cp = *p;
    if (isSurrogate(cp)) {
      result = ConvertResult::source_illegal;
      break;
    }
    if (cp > 0x10FFFF)
      cp = 0xFFFD;
    unsigned length = utf8Length(cp);
    if (out_end - o < static_cast<std::ptrdiff_t>(length)) {
      result = ConvertResult::target_exhausted;
      break;
    }
    o = encodeUtf8(cp, length, o);
    ++p;
  }
  in = p;
  out = o;
  return result;
}

ConvertResult utf32_to_utf16_step(const char32_t*& in, const char32_t* in_end, char16_t*& out,
                                  char16_t* out_end) {
  const char32_t* p = in;
  char16_t* o = out;
  ConvertResult result = ConvertResult::ok;
  while (p < in_end) {
    std::uint32_t cp = *p;
    if (isSurrogate(cp)) {
      result = ConvertResult::source_illegal;
      break;
    }
    if (cp > 0x10FFFF)
      cp = 0xFFFD;
    std::ptrdiff_t needed = cp <= 0xFFFF ? 1 : 2;
    if (out_end - o < needed) {
      result = ConvertResult::target_exhausted;
      break;
    }
    if (needed == 1)
      *o++ = static_cast<char16_t>(cp);
    else
      o = encodeUtf16Pair(cp, o);
    ++p;
  }
  in = p;
  out = o;
  return result;
}

} // namespace detail

//===----------------------------------------------------------------------===//
// Growing conversions
//===----------------------------------------------------------------------===//

namespace {

template <class Out> void doubleSize(std::basic_string<Out>& output) {
  output.resize(std::max<std::size_t>(output.size() * 2, 4));
}

// Runs `step` over the input into a string first sized to `estimate`,
// replacing what cannot be converted; see the header for the rules.
template <class In, class Out, class Step>
std::basic_string<Out> convertGrowing(const In* in, const In* end, std::size_t estimate, Step step,
                                      std::basic_string_view<Out> replacement) {
  std::basic_string<Out> output;
  if (!(in < end))
    return output;
  output.resize(std::max<std::size_t>(estimate, 1));
  std::size_t written = 0;
  auto appendReplacement = [&] {
    while (written + replacement.size() >= output.size())
      doubleSize(output);
    std::copy(replacement.begin(), replacement.end(), output.data() + written);
    written += replacement.size();
  };
  while (in < end) {
    Out* out = output.data() + written;
    ConvertResult result = step(in, end, out, output.data() + output.size());
    written = static_cast<std::size_t>(out - output.data());
    if (result == ConvertResult::ok)
      break;
    if (result == ConvertResult::target_exhausted) {
      doubleSize(output);
    } else if (result == ConvertResult::source_exhausted) {
      appendReplacement();
      break;
    } else {
      appendReplacement();
      ++in;
    }
  }
  output.resize(written);
  return output;
}

} // namespace

// UTF-8 never yields more UTF-16 units than it has bytes, so sizing to the
// byte count converts in one pass without ever growing.
std::u16string to_utf16(const char* begin, const char* end) {
  return convertGrowing(begin, end, static_cast<std::size_t>(end - begin),
                        detail::utf8_to_utf16_step, kReplacement16);
}

std::u16string to_utf16(std::string_view text) {
  return to_utf16(text.data(), text.data() + text.size());
}

std::u16string to_utf16(const std::string& text) {
  return to_utf16(std::string_view(text));
}

std::u16string to_utf16(const char* c_string) {
  if (!c_string)
    return {};
  return to_utf16(std::string_view(c_string));
}

std::string to_utf8(const char16_t* begin, const char16_t* end) {
  return convertGrowing(begin, end, static_cast<std::size_t>(end - begin) * 2,
                        detail::utf16_to_utf8_step, kReplacement8);
}

std::string to_utf8(std::u16string_view text) {
  return to_utf8(text.data(), text.data() + text.size());
}

std::string to_utf8(std::u32string_view text) {
  return convertGrowing(text.data(), text.data() + text.size(), text.size() * 3,
                        detail::utf32_to_utf8_step, kReplacement8);
}

std::u16string to_utf16(const char32_t* begin, const char32_t* end) {
  return convertGrowing(begin, end, static_cast<std::size_t>(end - begin),
                        detail::utf32_to_utf16_step, kReplacement16);
}

std::u16string to_utf16(const char16_t* begin, const char16_t* end) {
  if (!(begin < end))
    return {};
  std::u16string copy(static_cast<std::size_t>(end - begin), u'\0');
  const char16_t* nul = std::find(begin, end, u'\0');
  std::copy(begin, nul == end ? end : nul + 1, copy.data());
  return copy;
}

std::u16string to_utf16(const std::u16string& text) {
  return to_utf16(text.data(), text.data() + text.size());
}

std::u32string to_utf32(std::string_view text) {
  return convertGrowing(text.data(), text.data() + text.size(), text.size() / 2 + 1,
                        detail::utf8_to_utf32_step, kReplacement32);
}

std::u32string to_utf32(const char16_t* begin, const char16_t* end) {
  return convertGrowing(begin, end, static_cast<std::size_t>(end - begin),
                        detail::utf16_to_utf32_step, kReplacement32);
}

//===----------------------------------------------------------------------===//
// Fixed-buffer conversions
//===----------------------------------------------------------------------===//

namespace {

// Converts into `space` units of `buffer` and terminates it; see the header.
template <class In, class Out, class Step>
std::pair<std::size_t, const In*> convertFixed(Out* buffer, std::size_t space, const In* in,
                                               const In* end, Step step,
                                               std::basic_string_view<Out> replacement) {
  Out* out = buffer;
  Out* const outEnd = buffer + space;
  auto finish = [&](const In* reached) {
    *out = Out();
    return std::pair<std::size_t, const In*>(static_cast<std::size_t>(out - buffer), reached);
  };
  auto replacementFits = [&] {
    return static_cast<std::size_t>(outEnd - out) >= replacement.size();
  };
  auto writeReplacement = [&] { out = std::copy(replacement.begin(), replacement.end(), out); };
  while (in < end) {
    switch (step(in, end, out, outEnd)) {
    case ConvertResult::ok:
      return finish(end);
    case ConvertResult::target_exhausted:
      return finish(in);
    case ConvertResult::source_illegal:
      if (!replacementFits())
        return finish(in);
      writeReplacement();
      ++in;
      break;
    case ConvertResult::source_exhausted:
      if (!replacementFits())
        return finish(in);
      writeReplacement();
      return finish(end);
    }
  }
  return finish(end);
}

} // namespace

namespace {

// Runs `step` over the whole input with the replacement rules of
// convertGrowing, into a buffer that cannot grow.
template <class In, class Out, class Step>
std::size_t convertAll(const In* in, const In* end, Out* out, Out* outEnd, Step step,
                       std::basic_string_view<Out> replacement) {
  Out* const start = out;
  while (in < end) {
    ConvertResult result = step(in, end, out, outEnd);
    if (result == ConvertResult::ok)
      break;
    if (result == ConvertResult::target_exhausted ||
        static_cast<std::size_t>(outEnd - out) < replacement.size())
      return no_room;
    out = std::copy(replacement.begin(), replacement.end(), out);
    if (result == ConvertResult::source_exhausted)
      break;
    ++in;
  }
  return static_cast<std::size_t>(out - start);
}

} // namespace

std::size_t convert_into(const char* begin, const char* end, char16_t* out, char16_t* out_end) {
  return convertAll(begin, end, out, out_end, detail::utf8_to_utf16_step, kReplacement16);
}

std::size_t convert_into(const char16_t* begin, const char16_t* end, char* out, char* out_end) {
  return convertAll(begin, end, out, out_end, detail::utf16_to_utf8_step, kReplacement8);
}

bool is_valid_utf8(std::string_view text) {
  const char* in = text.data();
  const char* const end = in + text.size();
  while (in != end) {
    char16_t units[64];
    char16_t* out = units;
    const ConvertResult result = detail::utf8_to_utf16_step(in, end, out, units + std::size(units));
    if (result == ConvertResult::source_illegal || result == ConvertResult::source_exhausted)
      return false;
  }
  return true;
}

std::pair<std::size_t, const char*> convert_utf8_to_utf32(char32_t (&buffer)[3], const char* begin,
                                                          const char* end) {
  return convertFixed(buffer, 2, begin, end, detail::utf8_to_utf32_step, kReplacement32);
}

std::pair<std::size_t, const char16_t*>
convert_utf16_to_utf8(char (&buffer)[128], const char16_t* begin, const char16_t* end) {
  return convertFixed(buffer, 127, begin, end, detail::utf16_to_utf8_step, kReplacement8);
}

} // namespace quorvan::string
