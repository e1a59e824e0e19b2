// Feeds arbitrary bytes to every conversion direction, read as UTF-8, as
// UTF-16 units and as UTF-32 units. Checks that every output is well-formed,
// that well-formed input round-trips exactly, and that the fixed-buffer
// conversions and the steps run in small pieces build what the growing
// conversions build.

#include "FuzzSupport.h"
#include "quorvan/string/UnicodeConversion.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace quorvan::string;

namespace {

using fuzz::check;

// A Unicode scalar value is at most 0x10FFFF and outside the surrogate range, so 0xD800 fails and
// 0x10FFFF passes.
bool isScalar(std::uint32_t cp) {
  return cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

// Written from the definition of well-formed UTF-8, independently of the
// library's tables.
bool isWellFormed(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    std::uint8_t b = byte(i);
    // The lead byte gives the sequence length, so 0xE2 gives 3. Continuation bytes (0x80 to 0xBF)
    // and 0xF8 or above give 0 and fail at once.
    std::size_t length = b < 0x80             ? 1
                         : (b & 0xE0) == 0xC0 ? 2
                         : (b & 0xF0) == 0xE0 ? 3
                         : (b & 0xF8) == 0xF0 ? 4
                                              : 0;
    if (length == 0 || i + length > text.size())
      return false;
    // Shifting 0x7F right by the length keeps the lead's payload bits: 0x1F for two bytes, 0x0F
    // for three, 0x07 for four. For C3 A9 this gives 3, then (3 << 6) | 0x29 = 0xE9.
    std::uint32_t cp = length == 1 ? b : b & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80)
        return false;
      cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // The minimums reject overlong forms: C0 80 decodes to 0, which is below 0x80. isScalar
    // rejects encoded surrogates (ED A0 80 is 0xD800) and values above 0x10FFFF.
    static constexpr std::uint32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[length] || !isScalar(cp))
      return false;
    i += length;
  }
  return true;
}

bool isWellFormed(const std::u16string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t u = text[i];
    // A high surrogate must be followed by a low one, and ++i steps over the pair. A low surrogate
    // reached on its own is rejected below.
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
        return false;
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

bool isWellFormed(const std::u32string& text) {
  for (char32_t cp : text)
    if (!isScalar(cp))
      return false;
  return true;
}

// U+FFFD is one unit in UTF-16 and UTF-32 and the three bytes EF BF BD in UTF-8.
template <class Out> std::basic_string<Out> replacement() {
  if constexpr (sizeof(Out) == 1)
    return "\xEF\xBF\xBD";
  else
    return std::basic_string<Out>(1, Out(0xFFFD));
}

// Runs a step into an output of only `room` units at a time, acting on each
// result as the growing conversion does.
template <class In, class Out>
std::basic_string<Out> convertInPieces(const std::basic_string<In>& input, std::size_t room,
                                       ConvertResult (*step)(const In*&, const In*, Out*&, Out*)) {
  std::basic_string<Out> output;
  std::basic_string<Out> piece(room, Out());
  const In* in = input.data();
  const In* end = in + input.size();
  while (in < end) {
    Out* out = piece.data();
    // The step advances in and out as it goes. Only what it wrote into the piece is appended,
    // whatever the result.
    ConvertResult result = step(in, end, out, piece.data() + room);
    output.append(piece.data(), out);
    if (result == ConvertResult::ok)
      break;
    if (result == ConvertResult::target_exhausted) {
      // A full output with nothing written would loop forever, so each exhausted target must show
      // progress.
      check(out != piece.data());
      continue;
    }
    // After source_exhausted, a truncated tail gets one replacement and ends the loop. Any other
    // failure replaces and skips exactly one input unit.
    output += replacement<Out>();
    if (result == ConvertResult::source_exhausted)
      break;
    ++in;
  }
  return output;
}

// At most two code points plus a terminating zero fit the three-unit buffer. Each call must
// advance, or, as for empty input on the first pass, stand at the end having written nothing.
std::u32string chainUtf8ToUtf32(const std::string& bytes) {
  std::u32string output;
  char32_t buffer[3];
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  do {
    auto [written, reached] = convert_utf8_to_utf32(buffer, p, end);
    check(written <= 2 && buffer[written] == 0);
    check(reached > p || (reached == end && written == 0));
    check(reached <= end);
    output.append(buffer, written);
    p = reached;
  } while (p != end);
  return output;
}

std::string chainUtf16ToUtf8(const std::u16string& units) {
  std::string output;
  char buffer[128];
  const char16_t* p = units.data();
  const char16_t* end = p + units.size();
  do {
    auto [written, reached] = convert_utf16_to_utf8(buffer, p, end);
    check(written <= 127 && buffer[written] == '\0');
    check(reached > p || (reached == end && written == 0));
    check(reached <= end);
    output.append(buffer, written);
    p = reached;
  } while (p != end);
  return output;
}

void fuzzUtf8(const std::string& bytes, std::size_t room) {
  std::u16string utf16 = to_utf16(bytes);
  std::u32string utf32 = to_utf32(bytes);
  check(isWellFormed(utf16));
  check(isWellFormed(utf32));
  // Going through UTF-32 must give the same UTF-16 as the direct path, so both paths replace the
  // same bytes.
  check(utf16 == to_utf16(utf32.data(), utf32.data() + utf32.size()));
  // Replacement loses bytes, so only well-formed input must come back exactly.
  if (isWellFormed(bytes)) {
    check(to_utf8(utf16) == bytes);
    check(to_utf8(utf32) == bytes);
  }
  check(chainUtf8ToUtf32(bytes) == utf32);
  // The extra unit lets one code point's surrogate pair fit, so the progress check can hold even
  // when room is 1.
  check(convertInPieces(bytes, room + 1, detail::utf8_to_utf16_step) == utf16);
  check(convertInPieces(bytes, room, detail::utf8_to_utf32_step) == utf32);
}

void fuzzUtf16(const std::u16string& units, std::size_t room) {
  std::string utf8 = to_utf8(units);
  std::u32string utf32 = to_utf32(units.data(), units.data() + units.size());
  check(isWellFormed(utf8));
  check(isWellFormed(utf32));
  check(utf8 == to_utf8(utf32));
  if (isWellFormed(units)) {
    check(to_utf16(utf8) == units);
    check(to_utf16(utf32.data(), utf32.data() + utf32.size()) == units);
  }
  check(chainUtf16ToUtf8(units) == utf8);
  // Adding three lets a four-byte sequence fit in the smallest room.
  check(convertInPieces(units, room + 3, detail::utf16_to_utf8_step) == utf8);
  check(convertInPieces(units, room, detail::utf16_to_utf32_step) == utf32);

  std::u16string copy = to_utf16(units);
  check(copy.size() == units.size());
  // The copy matches up to and including the first NUL and is zero after it. For "ab\0cd", kept is
  // 3 and the copy is "ab\0\0\0".
  std::size_t nul = units.find(u'\0');
  std::size_t kept = nul == std::u16string::npos ? units.size() : nul + 1;
  check(copy.compare(0, kept, units, 0, kept) == 0);
  check(copy.find_first_not_of(u'\0', kept) == std::u16string::npos);
}

void fuzzUtf32(const std::u32string& points, std::size_t room) {
  std::string utf8 = to_utf8(points);
  std::u16string utf16 = to_utf16(points.data(), points.data() + points.size());
  check(isWellFormed(utf8));
  check(isWellFormed(utf16));
  check(to_utf16(utf8) == utf16);
  if (isWellFormed(points)) {
    check(to_utf32(utf8) == points);
    check(to_utf32(utf16.data(), utf16.data() + utf16.size()) == points);
  }
  check(convertInPieces(points, room + 3, detail::utf32_to_utf8_step) == utf8);
  check(convertInPieces(points, room + 1, detail::utf32_to_utf16_step) == utf16);
}

template <class Unit> std::basic_string<Unit> unitsOf(const std::string& bytes) {
  // The bytes are read in host order, and a tail too short for a unit is dropped: 7 bytes give
  // three char16_t and one char32_t.
  std::basic_string<Unit> units(bytes.size() / sizeof(Unit), Unit());
  std::memcpy(units.data(), bytes.data(), units.size() * sizeof(Unit));
  return units;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  // The first byte sets the output room of the piecewise steps.
  std::size_t room = 1 + data[0] % 40;
  // The first byte is not converted, so an empty remainder still runs every direction.
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  fuzzUtf8(bytes, room);
  fuzzUtf16(unitsOf<char16_t>(bytes), room);
  fuzzUtf32(unitsOf<char32_t>(bytes), room);
  return 0;
}
