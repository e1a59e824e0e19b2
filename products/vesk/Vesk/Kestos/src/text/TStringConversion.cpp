// TString's conversions to and from UTF-8, UTF-32 and the ANSI code page.
// UTF-8 is converted straight into an exactly sized buffer: a quick count
// gives the size for well-formed text, and anything else takes the general
// conversion through a temporary string.

#include "Kestos/text/TString.h"

#include "quorvan/string/UnicodeConversion.h"
#include "quorvan/system/AnsiCodePage.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

char16_t* Units(TBufferBlock* block) {
  return static_cast<char16_t*>(NBufferBlock::Elements(block));
}
char* Bytes(TBufferBlock* block) {
  return static_cast<char*>(NBufferBlock::Elements(block));
}

// UTF-16 units of well-formed UTF-8: one per sequence, two for a four-byte
// one. Counts lead bytes, so it is exact only for well-formed input.
std::size_t Utf16LengthOfValidUtf8(const char* text, std::size_t length) {
  std::size_t units = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i lastContinuation = _mm_set1_epi8(-65); // 0xBF
  const __m128i fourByteLead = _mm_set1_epi8(-16);     // 0xF0
  while (length - i >= 16) {
    // Byte lanes sum at most 2 per round: flush before they can overflow.
    __m128i sums = zero;
    for (int round = 0; round < 127 && length - i >= 16; ++round, i += 16) {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
      __m128i notContinuation = _mm_cmpgt_epi8(bytes, lastContinuation);
      __m128i fourByte = _mm_cmpeq_epi8(_mm_max_epu8(bytes, fourByteLead), bytes);
      sums = _mm_sub_epi8(sums, _mm_add_epi8(notContinuation, fourByte));
    }
    __m128i total = _mm_sad_epu8(sums, zero);
    units += static_cast<std::size_t>(_mm_cvtsi128_si32(total)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(total, total)));
  }
#endif
  for (; i < length; ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    units += ((b & 0xC0) != 0x80) + (b >= 0xF0);
  }
  return units;
}

// UTF-8 bytes of UTF-16 text with every unpaired surrogate as U+FFFD (three
// bytes, as any other unit from U+0800 on); a pair takes four.
std::size_t Utf8LengthOfUtf16(const char16_t* text, std::size_t length) {
  std::size_t bytes = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i three = _mm_set1_epi16(3);
  const __m128i surrogateMask = _mm_set1_epi16(-0x800); // 0xF800
  const __m128i surrogate = _mm_set1_epi16(-0x2800);    // 0xD800
  while (length - i >= 9) {
    // 16-bit lanes sum at most 3 per round.
    __m128i sums = zero;
    for (int round = 0; round < 8192 && length - i >= 9; ++round, i += 8) {
      __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
      __m128i below80 = _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(-0x80)), zero);
      __m128i below800 = _mm_cmpeq_epi16(_mm_and_si128(units, surrogateMask), zero);
      __m128i lane = _mm_add_epi16(three, _mm_add_epi16(below80, below800));
      // A high surrogate followed by a low one: 4 bytes for the two.
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, surrogateMask), surrogate))) {
        __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + 1));
        __m128i high = _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(-0x400)), surrogate);
        __m128i lowNext =
            _mm_cmpeq_epi16(_mm_and_si128(next, _mm_set1_epi16(-0x400)), _mm_set1_epi16(-0x2400));
        __m128i pair = _mm_and_si128(high, lowNext);
        lane = _mm_add_epi16(lane, _mm_add_epi16(pair, pair));
      }
      sums = _mm_add_epi16(sums, lane);
    }
    __m128i total = _mm_madd_epi16(sums, _mm_set1_epi16(1));
    total = _mm_add_epi32(total, _mm_shuffle_epi32(total, 0x4E));
    total = _mm_add_epi32(total, _mm_shuffle_epi32(total, 0xB1));
    bytes += static_cast<std::uint32_t>(_mm_cvtsi128_si32(total));
  }
#endif
  for (; i < length; ++i) {
    char16_t unit = text[i];
    bytes += 1 + (unit >= 0x80) + (unit >= 0x800);
    // A high surrogate and a low one after it: four bytes for the two.
    if ((unit & 0xFC00) == 0xD800 && i + 1 < length && (text[i + 1] & 0xFC00) == 0xDC00)
      bytes -= 2;
  }
  return bytes;
}

} // namespace

//===----------------------------------------------------------------------===//
// Factories
//===----------------------------------------------------------------------===//

TString TString::FromUtf8(const char* bytes, std::size_t length) {
  if (!bytes || length == 0)
    return TString();
  const char* end = bytes + length;
  const char* nul = static_cast<const char*>(std::memchr(bytes, 0, length));
  if (!nul) {
    std::size_t units = Utf16LengthOfValidUtf8(bytes, length);
    TString text(AllocateUnits(units));
    char16_t* out = Units(text.mBlock);
    if (quorvan::string::convert_into(bytes, end, out, out + units) == units)
      return text;
  }
  // A lead byte looks at most five bytes ahead, so what follows a NUL by
  // more than that cannot change the text before it.
  if (nul)
    end = std::min(end, nul + 5);
  return TString(std::u16string_view(quorvan::string::to_utf16(bytes, end)));
}

TString TString::FromUtf8(const char* text) {
  return text ? FromUtf8(text, std::strlen(text)) : TString();
}

TString TString::FromUtf8(std::string_view bytes) {
  return FromUtf8(bytes.data(), bytes.size());
}

TString TString::FromUtf8(const std::string& bytes) {
  return FromUtf8(bytes.data(), bytes.size());
}

TString TString::FromUtf32(const std::u32string& text) {
  const char32_t* begin = text.data();
  return TString(std::u16string_view(quorvan::string::to_utf16(begin, begin + text.size())));
}

TString TString::FromAnsi(const char* bytes, std::size_t length) {
  // The count and the conversion differ only when the code page changed in
  // between: then convert again.
  for (;;) {
    std::size_t units = quorvan::system::AnsiToUtf16(bytes, length, nullptr, 0);
    if (units == 0)
      return TString();
    TString text(AllocateUnits(units));
    if (quorvan::system::AnsiToUtf16(bytes, length, Units(text.mBlock), units) == units)
      return text;
  }
}

TString TString::FromAnsi(const char* text) {
  return text ? FromAnsi(text, std::strlen(text)) : TString();
}

//===----------------------------------------------------------------------===//
// Conversions out
//===----------------------------------------------------------------------===//

TArray<char> TString::ToUtf8() const {
  auto length = static_cast<std::size_t>(GetLength());
  std::size_t bytes = Utf8LengthOfUtf16(GetBuffer(), length);
  TArray<char> utf8(NBufferBlock::Allocate(static_cast<std::int64_t>(bytes) + 1));
  char* out = Bytes(utf8.mBlock);
  quorvan::string::convert_into(GetBuffer(), GetBuffer() + length, out, out + bytes);
  out[bytes] = 0;
  return utf8;
}

std::string TString::ToUtf8String() const {
  auto length = static_cast<std::size_t>(GetLength());
  std::string utf8(Utf8LengthOfUtf16(GetBuffer(), length), '\0');
  quorvan::string::convert_into(GetBuffer(), GetBuffer() + length, utf8.data(),
                                utf8.data() + utf8.size());
  return utf8;
}

std::u32string TString::ToUtf32() const {
  return quorvan::string::to_utf32(GetBuffer(), GetBuffer() + GetLength());
}

TArray<char> TString::ToAnsi() const {
  // The terminator is converted with the text.
  auto units = static_cast<std::size_t>(GetLength()) + 1;
  for (;;) {
    std::size_t bytes = quorvan::system::Utf16ToAnsi(GetBuffer(), units, nullptr, 0);
    if (bytes < 2) {
      TArray<char> empty(1);
      *empty.MakeUnique() = 0;
      return empty;
    }
    TArray<char> ansi(NBufferBlock::Allocate(static_cast<std::int64_t>(bytes)));
    if (quorvan::system::Utf16ToAnsi(GetBuffer(), units, Bytes(ansi.mBlock), bytes) == bytes)
      return ansi;
  }
}
