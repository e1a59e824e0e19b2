/*
 * Checks the conversions among UTF-8, UTF-16 and UTF-32. It covers the growing to_utf8, to_utf16
 * and to_utf32 forms, the detail step functions that stop at the first sequence they cannot
 * convert, and the fixed-buffer convert_utf8_to_utf32 and convert_utf16_to_utf8, which return a
 * count and the position reached. It also covers convert_into with its no_room result, and the
 * validity checks. Hand-written tables fix how each kind of malformed input becomes U+FFFD. Seeded
 * random text then compares valid input and lone surrogates with ICU, and checks the fixed buffers
 * and block paths against the growing forms.
 */
#include "quorvan/string/UnicodeConversion.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <random>

using namespace quorvan::string;
using detail::is_legal_utf8;

namespace {

// Expected code points to UTF-16; test data holds only Unicode scalars.
std::u16string utf16Of(const std::u32string& points) {
  std::u16string units;
  for (char32_t cp : points) {
    // A code point below 0x10000 is one unit. Above it, for 0x1F600 the offset 0xF600 splits into
    // 0x3D and 0x200, giving the pair 0xD83D, 0xDE00 used in the tables below.
    if (cp < 0x10000) {
      units += static_cast<char16_t>(cp);
    } else {
      units += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
  return units;
}

// Expected output is given as code points; utf16Of derives the UTF-16 expectation, so one table
// checks both to_utf32 and to_utf16.
struct Utf8Case {
  std::string input;
  std::u32string expected;
};

TEST(UnicodeConversionTest, Utf8InputReplacesEachMalformedByte) {
  // When enough bytes remain, an illegal sequence gives one U+FFFD for its lead, and each byte
  // after it is read afresh. So 0xC3 followed by 'A' keeps the 'A', and the overlong 0xC0 0x80
  // gives two replacements.
  const Utf8Case cases[] = {
      {"", U""},
      {std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
      {"\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF", U"\x7F\x80\x7FF\x800\xFFFF"},
      {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", U"\x10000\x10FFFF"},
      {"\xF0\x9F\x98\x80", U"\x1F600"},
      {"\xC3", U"\xFFFD"},
      {"\xC3\x41", U"\xFFFD"
                   U"A"},
      {"\xE2\x82", U"\xFFFD"},
      {"a\xE2\x82", U"a\xFFFD"},
      // A lead byte near the end takes the bytes it announces with it.
      {"\xE2\x41", U"\xFFFD"},
      {"\xE2\x82\x41", U"\xFFFD\xFFFD"
                       U"A"},
      {"\xC0\x80", U"\xFFFD\xFFFD"},
      {"\xE0\x80\x80", U"\xFFFD\xFFFD\xFFFD"},
      {"\xED\xA0\x80", U"\xFFFD\xFFFD\xFFFD"},
      {"\xED\x9F\xBF", U"\xD7FF"},
      {"\xF4\x90\x80\x80", U"\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"\xF5\x80\x80\x80", U"\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"\x80\xBF", U"\xFFFD\xFFFD"},
      {"\xFF\x61\x62\x63", U"\xFFFD"},
      {"\xFF\x61\x62\x63\x64\x65", U"\xFFFD"
                                   U"abcde"},
      {"\xF8\x88\x80\x80", U"\xFFFD"},
      {"\xF8\x88\x80\x80\x80", U"\xFFFD\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"\xFC\x84\x80\x80\x80\x80", U"\xFFFD\xFFFD\xFFFD\xFFFD\xFFFD\xFFFD"},
  };
  for (const Utf8Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    EXPECT_EQ(to_utf32(c.input), c.expected);
    EXPECT_EQ(to_utf16(c.input), utf16Of(c.expected));
    // Behind a long ASCII run, through the block path.
    const std::string pad(40, 'x');
    // The expected text is 40 units of 'x' followed by the unpadded result, so the case bytes must
    // convert the same way after a long ASCII run as they do at the start.
    EXPECT_EQ(to_utf16(pad + c.input), std::u16string(40, u'x') + utf16Of(c.expected));
  }
}

struct Utf16Case {
  std::u16string input;
  std::string expected;
};

// A surrogate of either kind without its partner becomes U+FFFD. With two high surrogates before a
// low one, only the first is replaced; the second pairs and gives the four bytes the UTF-8 table
// shows for 0x10000.
TEST(UnicodeConversionTest, Utf16InputReplacesUnpairedSurrogates) {
  const Utf16Case cases[] = {
      {u"", ""},
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
      {u"\x7F\x80\x7FF\x800\xFFFF", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
      {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {{0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
      {{0xD800}, "\xEF\xBF\xBD"},
      {{0xD800, u'A'},
       "\xEF\xBF\xBD"
       "A"},
      {{0xDC00}, "\xEF\xBF\xBD"},
      {{0xDC00, 0xD800}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {{0xD800, 0xD800, 0xDC00}, "\xEF\xBF\xBD\xF0\x90\x80\x80"},
  };
  for (const Utf16Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    EXPECT_EQ(to_utf8(c.input), c.expected);
    // The UTF-32 result from the units must equal the decoded expected UTF-8, so both routes
    // replace the same units.
    EXPECT_EQ(to_utf32(c.input.data(), c.input.data() + c.input.size()), to_utf32(c.expected));
    const std::u16string pad(40, u'x');
    EXPECT_EQ(to_utf8(pad + c.input), std::string(40, 'x') + c.expected);
  }
}

// Surrogate code points and values above 0x10FFFF, up to 0xFFFFFFFF, each become one U+FFFD, while
// the top of each valid range passes unchanged.
TEST(UnicodeConversionTest, Utf32InputReplacesSurrogatesAndOutOfRange) {
  const struct {
    std::u32string input;
    std::u32string expected;
  } cases[] = {
      {U"", U""},
      {std::u32string(U"\0", 1), std::u32string(U"\0", 1)},
      {{0xD800}, U"\xFFFD"},
      {{0xDFFF, 0xD800, 0x41},
       U"\xFFFD\xFFFD"
       U"A"},
      {{0x110000, 0x41},
       U"\xFFFD"
       U"A"},
      {{0xFFFFFFFF}, U"\xFFFD"},
      {{0x10FFFF, 0xFFFF, 0x7FF, 0x7F}, {0x10FFFF, 0xFFFF, 0x7FF, 0x7F}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    EXPECT_EQ(to_utf16(c.input.data(), c.input.data() + c.input.size()), utf16Of(c.expected));
    // Going to UTF-8 and back checks that the UTF-8 writer replaces the same values as the UTF-16
    // writer.
    EXPECT_EQ(to_utf32(to_utf8(c.input)), c.expected);
  }
}

TEST(UnicodeConversionTest, Utf16CopyClearsEverythingAfterFirstNul) {
  const std::u16string input(u"ab\0cd", 5);
  // The length stays 5, but each unit after the first NUL comes out as NUL.
  EXPECT_EQ(to_utf16(input), std::u16string(u"ab\0\0\0", 5));
  const std::u16string plain = {u'x', 0xD800, u'y'};
  // The pointer-range form copies units as they are, lone surrogate included, with no replacement.
  EXPECT_EQ(to_utf16(plain.data(), plain.data() + plain.size()), plain);
}

TEST(UnicodeConversionTest, ArgumentForms) {
  const char* nullText = nullptr;
  // A null const char* gives an empty result.
  EXPECT_EQ(to_utf16(nullText), u"");
  EXPECT_EQ(to_utf16("\xC3\xA9t\xC3\xA9"), u"\xE9t\xE9");
  EXPECT_EQ(to_utf16(std::string("x\xC3")), u"x\xFFFD");
  // The string_view form takes only its two bytes, not everything up to the NUL.
  EXPECT_EQ(to_utf16(std::string_view("abc", 2)), u"ab");
  const std::string bytes = "\xE2\x82\xAC";
  EXPECT_EQ(to_utf16(bytes.data(), bytes.data() + bytes.size()), u"\x20AC");
  EXPECT_EQ(to_utf32(bytes), U"\x20AC");
  EXPECT_EQ(to_utf8(std::u16string(u"\x20AC")), bytes);
  const std::u16string units = u"\x20AC";
  EXPECT_EQ(to_utf8(units.data(), units.data() + units.size()), bytes);
  EXPECT_EQ(to_utf8(std::u32string(U"\x20AC")), bytes);
  EXPECT_EQ(to_utf8(std::u32string_view(U"\x20AC")), bytes);
}

TEST(UnicodeConversionTest, IsLegalUtf8) {
  const struct {
    std::string bytes;
    bool legal;
  } cases[] = {
      {"\x00", true},
      {"\x7F", true},
      {"\x80", false},
      {"\xC1", false},
      {"\xC2\x80", true},
      {"\xC2\x7F", false},
      {"\xC2\xC0", false},
      {"\xE0\x9F\x80", false},
      {"\xE0\xA0\x80", true},
      {"\xED\x9F\xBF", true},
      {"\xED\xA0\x80", false},
      {"\xEE\x80\x80", true},
      {"\xF0\x8F\x80\x80", false},
      {"\xF0\x90\x80\x80", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"\xF4\x90\x80\x80", false},
      {"\xF5\x80\x80\x80", false},
      {"\xE1\x80\x7F", false},
      {"\xF1\x80\x80\xC0", false},
  };
  for (const auto& c : cases) {
    // A std::string built from the first case's literal stops at its NUL and is empty, so that
    // case is rebuilt as one NUL byte.
    std::string bytes = c.bytes.empty() ? std::string(1, '\0') : c.bytes;
    // The length passed is the whole case, so each case is one complete sequence and the later
    // bytes are checked too, as 0xE1 0x80 0x7F shows.
    EXPECT_EQ(is_legal_utf8(bytes.data(), bytes.size()), c.legal) << testing::PrintToString(bytes);
  }
  // The six-byte form is rejected at length 0 as well as at 5 and 6.
  const char six[] = "\xFC\x84\x80\x80\x80\x80";
  EXPECT_FALSE(is_legal_utf8(six, 0));
  EXPECT_FALSE(is_legal_utf8(six, 5));
  EXPECT_FALSE(is_legal_utf8(six, 6));
}

// Each step leaves both positions at the first unit it did not convert.
TEST(UnicodeConversionTest, StepsStopOnTheUnconvertedSequence) {
  {
    // 'a' takes one unit. The four-byte sequence needs two units and only one is left, so the step
    // stops at its lead byte with target_exhausted.
    const std::string in = "a\xF0\x9F\x98\x80";
    const char* p = in.data();
    char16_t buffer[2];
    char16_t* o = buffer;
    EXPECT_EQ(detail::utf8_to_utf16_step(p, in.data() + in.size(), o, buffer + 2),
              ConvertResult::target_exhausted);
    EXPECT_EQ(p, in.data() + 1);
    EXPECT_EQ(o, buffer + 1);
  }
  {
    // The sequence cut off at the end is left unread and reported as source_exhausted, not
    // replaced.
    const std::string in = "ab\xE2\x82";
    const char* p = in.data();
    char32_t buffer[4];
    char32_t* o = buffer;
    EXPECT_EQ(detail::utf8_to_utf32_step(p, in.data() + in.size(), o, buffer + 4),
              ConvertResult::source_exhausted);
    EXPECT_EQ(p, in.data() + 2);
    EXPECT_EQ(o, buffer + 2);
  }
  {
    // A lone low surrogate stops the step at its position with source_illegal; the step writes no
    // replacement.
    const std::u16string in = {u'a', 0xDC00, u'b'};
    const char16_t* p = in.data();
    char buffer[8];
    char* o = buffer;
    EXPECT_EQ(detail::utf16_to_utf8_step(p, in.data() + 3, o, buffer + 8),
              ConvertResult::source_illegal);
    EXPECT_EQ(p, in.data() + 1);
    EXPECT_EQ(o, buffer + 1);
  }
  {
    // 0x20AC takes three bytes, but only two remain after 'a'.
    const std::u16string in = u"a\x20AC";
    const char16_t* p = in.data();
    char buffer[3];
    char* o = buffer;
    EXPECT_EQ(detail::utf16_to_utf8_step(p, in.data() + 2, o, buffer + 3),
              ConvertResult::target_exhausted);
    EXPECT_EQ(p, in.data() + 1);
    EXPECT_EQ(o, buffer + 1);
  }
  {
    // 0x1F600 needs a surrogate pair of two units, and only one unit is left.
    const std::u32string in = {0x41, 0x1F600};
    const char32_t* p = in.data();
    char16_t buffer[2];
    char16_t* o = buffer;
    EXPECT_EQ(detail::utf32_to_utf16_step(p, in.data() + 2, o, buffer + 2),
              ConvertResult::target_exhausted);
    EXPECT_EQ(p, in.data() + 1);
  }
  {
    // A high surrogate as the last unit reports source_exhausted, unlike the lone low surrogate
    // above, which reports source_illegal.
    const std::u16string in = {u'a', 0xD800};
    const char16_t* p = in.data();
    char32_t buffer[4];
    char32_t* o = buffer;
    EXPECT_EQ(detail::utf16_to_utf32_step(p, in.data() + 2, o, buffer + 4),
              ConvertResult::source_exhausted);
    EXPECT_EQ(p, in.data() + 1);
  }
}

// The buffer holds two code points plus a NUL. Each call returns how many it wrote and where in
// the input it stopped, and the same buffer is reused across calls.
TEST(UnicodeConversionTest, Utf8ToUtf32FixedBufferTakesTwoCodePoints) {
  char32_t buffer[3] = {9, 9, 9};
  auto convert = [&](const std::string& in, std::size_t from) {
    return convert_utf8_to_utf32(buffer, in.data() + from, in.data() + in.size());
  };

  const std::string abc = "abc";
  // 'abc' fills both slots, so 'c' is left and reached points at it.
  auto [written, reached] = convert(abc, 0);
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(reached, abc.data() + 2);
  EXPECT_EQ(std::u32string(buffer, 3), std::u32string(U"ab\0", 3));

  // The cut lead at the end becomes U+FFFD as the second code point, and the input is used up.
  const std::string aCut = "a\xC3";
  std::tie(written, reached) = convert(aCut, 0);
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(reached, aCut.data() + 2);
  EXPECT_EQ(std::u32string(buffer, 3), std::u32string(U"a\xFFFD\0", 3));

  const std::string abCut = "ab\xC3";
  std::tie(written, reached) = convert(abCut, 0);
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(reached, abCut.data() + 2);
  // With 'a' and 'b' filling the buffer, the cut lead waits for this call, which starts at offset
  // 2 and writes one U+FFFD.
  std::tie(written, reached) = convert(abCut, 2);
  EXPECT_EQ(written, 1u);
  EXPECT_EQ(reached, abCut.data() + 3);
  EXPECT_EQ(std::u32string(buffer, 2), std::u32string(U"\xFFFD\0", 2));

  // Starting at the end writes nothing but still stores the NUL.
  std::tie(written, reached) = convert(abc, 3);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(reached, abc.data() + 3);
  EXPECT_EQ(buffer[0], U'\0');

  // Three stray bytes give three replacements, but only two fit, so the third byte is left.
  const std::string twoIllegal = "\x80\x80\x80";
  std::tie(written, reached) = convert(twoIllegal, 0);
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(reached, twoIllegal.data() + 2);
}

TEST(UnicodeConversionTest, Utf16ToUtf8FixedBufferNeverSplitsACodePoint) {
  char buffer[128];
  std::u16string in(126, u'a');
  in += u"\x20AC";
  // 126 'a's fit, but 126 plus 3 bytes for 0x20AC would pass the 127 available, so the call stops
  // before 0x20AC.
  auto [written, reached] = convert_utf16_to_utf8(buffer, in.data(), in.data() + in.size());
  EXPECT_EQ(written, 126u);
  EXPECT_EQ(reached, in.data() + 126);
  EXPECT_EQ(buffer[126], '\0');
  std::tie(written, reached) = convert_utf16_to_utf8(buffer, reached, in.data() + in.size());
  EXPECT_EQ(std::string(buffer, written + 1), std::string("\xE2\x82\xAC\0", 4));
  EXPECT_EQ(reached, in.data() + in.size());

  // A replacement that does not fit is left for the next call as well.
  std::u16string cut(125, u'a');
  cut += char16_t(0xDC00);
  cut += char16_t(0xD800);
  // 125 plus 3 bytes for the first replacement is 128, one more than fits, so the call stops after
  // the 'a's. The next call writes both replacements, 6 bytes.
  std::tie(written, reached) = convert_utf16_to_utf8(buffer, cut.data(), cut.data() + cut.size());
  EXPECT_EQ(written, 125u);
  EXPECT_EQ(reached, cut.data() + 125);
  std::tie(written, reached) = convert_utf16_to_utf8(buffer, reached, cut.data() + cut.size());
  EXPECT_EQ(std::string(buffer, written), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(reached, cut.data() + cut.size());

  // An empty range writes nothing and still ends the buffer with a NUL.
  std::tie(written, reached) = convert_utf16_to_utf8(buffer, in.data(), in.data());
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(reached, in.data());
  EXPECT_EQ(buffer[0], '\0');
}

//===----------------------------------------------------------------------===//
// Random input, checked against ICU and against the growing forms.
//===----------------------------------------------------------------------===//

class RandomText {
public:
  // The engine is seeded, so each test sees the same text on every run.
  explicit RandomText(unsigned seed) : engine(seed) {}

  // Scalars from every UTF-8 length, with runs of ASCII.
  std::u32string validPoints(std::size_t count) {
    // One range per UTF-8 length, with the surrogate block left out so each value is a scalar.
    // ASCII runs are 1 to 40 long, the others 1 to 4.
    static constexpr char32_t ranges[][2] = {
        {0x0, 0x7F}, {0x80, 0x7FF}, {0x800, 0xD7FF}, {0xE000, 0xFFFF}, {0x10000, 0x10FFFF}};
    std::u32string points;
    // Whole runs are appended, so the result can be longer than count.
    while (points.size() < count) {
      const auto& range = ranges[pick(0, 4)];
      std::size_t run = pick(1, range[0] == 0 ? 40 : 4);
      for (std::size_t i = 0; i < run; ++i)
        points += static_cast<char32_t>(pick(range[0], range[1]));
    }
    return points;
  }

  // Units with ASCII runs and a fair share of unpaired and paired surrogates.
  std::u16string anyUnits(std::size_t count) {
    std::u16string units;
    while (units.size() < count) {
      switch (pick(0, 4)) {
      case 0:
        // append repeats one ASCII unit, so each such run is a single character repeated.
        units.append(pick(1, 40), static_cast<char16_t>(pick(0, 0x7F)));
        break;
      case 1:
        // Any surrogate, high or low, so a real pair forms only when a high one happens to come
        // before a low one.
        units += static_cast<char16_t>(pick(0xD800, 0xDFFF));
        break;
      case 2:
        units += static_cast<char16_t>(pick(0x80, 0x7FF));
        break;
      default:
        units += static_cast<char16_t>(pick(0, 0xFFFF));
      }
    }
    return units;
  }

  // ASCII runs, well-formed sequences and stray bytes.
  std::string anyBytes(std::size_t count) {
    std::string bytes;
    while (bytes.size() < count) {
      switch (pick(0, 3)) {
      case 0:
        bytes.append(pick(1, 40), static_cast<char>(pick(0, 0x7F)));
        break;
      case 1:
        // validPoints(1) returns at least one whole run, so this can add up to 40 well-formed code
        // points.
        bytes += to_utf8(validPoints(1));
        break;
      default:
        // A single byte from 0x80 to 0xFF: a stray continuation byte, or a lead that may lack its
        // continuation bytes.
        bytes += static_cast<char>(pick(0x80, 0xFF));
      }
    }
    return bytes;
  }

  // Both bounds are inclusive.
  std::size_t pick(std::size_t low, std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(low, high)(engine);
  }

private:
  std::mt19937 engine;
};

std::u16string icuUtf16FromUtf32(const std::u32string& points) {
  // Two units per code point is the most UTF-16 can need; ICU reports the real length, and the
  // string is cut to it.
  std::u16string out(points.size() * 2, u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF32(out.data(), static_cast<int32_t>(out.size()), &length,
                 reinterpret_cast<const UChar32*>(points.data()),
                 static_cast<int32_t>(points.size()), &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::string icuUtf8FromUtf16(const std::u16string& units) {
  // Three bytes per unit covers a BMP unit and a lone surrogate's replacement, and a pair takes
  // four bytes for two units.
  std::string out(units.size() * 3, '\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  // With 0xFFFD as the substitute, ICU replaces unpaired surrogates instead of failing, which
  // makes it the reference for to_utf8.
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, units.data(),
                     static_cast<int32_t>(units.size()), 0xFFFD, nullptr, &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

TEST(UnicodeConversionTest, ValidInputAgreesWithIcu) {
  RandomText random(12345);
  for (int round = 0; round < 200; ++round) {
    // ICU builds the UTF-16 and UTF-8 forms of up to 600 code points, and all six conversions are
    // checked against them.
    const std::u32string points = random.validPoints(random.pick(0, 600));
    const std::u16string utf16 = icuUtf16FromUtf32(points);
    const std::string utf8 = icuUtf8FromUtf16(utf16);
    ASSERT_EQ(to_utf16(utf8), utf16);
    ASSERT_EQ(to_utf8(utf16), utf8);
    ASSERT_EQ(to_utf32(utf8), points);
    ASSERT_EQ(to_utf32(utf16.data(), utf16.data() + utf16.size()), points);
    ASSERT_EQ(to_utf8(points), utf8);
    ASSERT_EQ(to_utf16(points.data(), points.data() + points.size()), utf16);
  }
}

TEST(UnicodeConversionTest, UnpairedSurrogatesAgreeWithIcu) {
  RandomText random(777);
  for (int round = 0; round < 200; ++round) {
    const std::u16string units = random.anyUnits(random.pick(0, 300));
    // ICU's substituting conversion is the reference for random units that hold lone surrogates.
    ASSERT_EQ(to_utf8(units), icuUtf8FromUtf16(units));
  }
}

// Called from each returned position until the end, the fixed buffers build
// the same text as the growing conversions, malformed input included.
TEST(UnicodeConversionTest, FixedBuffersChainToTheGrowingResult) {
  RandomText random(4242);
  for (int round = 0; round < 200; ++round) {
    const std::string bytes = random.anyBytes(random.pick(0, 400));
    std::u32string chained;
    char32_t points[3];
    // Each call resumes at the position the last one reached.
    for (const char *p = bytes.data(), *end = p + bytes.size(); p != end;) {
      auto [written, reached] = convert_utf8_to_utf32(points, p, end);
      ASSERT_LE(written, 2u);
      ASSERT_EQ(points[written], U'\0');
      // A call that writes nothing must have reached the end, or this loop would never advance.
      ASSERT_TRUE(written > 0 || reached == end);
      chained.append(points, written);
      p = reached;
    }
    ASSERT_EQ(chained, to_utf32(bytes));

    const std::u16string units = random.anyUnits(random.pick(0, 700));
    std::string chainedBytes;
    // 128 bytes hold at most 127 bytes of text plus the NUL.
    char chunk[128];
    for (const char16_t *p = units.data(), *end = p + units.size(); p != end;) {
      auto [written, reached] = convert_utf16_to_utf8(chunk, p, end);
      ASSERT_LE(written, 127u);
      ASSERT_EQ(chunk[written], '\0');
      ASSERT_TRUE(written > 0 || reached == end);
      chainedBytes.append(chunk, written);
      p = reached;
    }
    ASSERT_EQ(chainedBytes, to_utf8(units));
  }
}

// Into a buffer of exactly the growing result's size the same units come
// out; one unit less is no room, also when only a replacement would not fit.
TEST(UnicodeConversionTest, ConvertIntoGivesTheGrowingResultOrNoRoom) {
  RandomText random(7);
  for (int round = 0; round < 200; ++round) {
    const std::string bytes = random.anyBytes(random.pick(0, 300));
    const std::u16string expected16 = to_utf16(bytes);
    // The output starts as '?', so units left unwritten would show in the comparison.
    std::u16string units(expected16.size(), u'?');
    const char* b = bytes.data();
    ASSERT_EQ(convert_into(b, b + bytes.size(), units.data(), units.data() + units.size()),
              expected16.size());
    ASSERT_EQ(units, expected16);
    if (!units.empty()) {
      // A buffer one unit short must give no_room, not a partial count.
      ASSERT_EQ(convert_into(b, b + bytes.size(), units.data(), units.data() + units.size() - 1),
                no_room);
    }

    const std::u16string input = random.anyUnits(random.pick(0, 300));
    const std::string expected8 = to_utf8(input);
    std::string out(expected8.size(), '?');
    const char16_t* u = input.data();
    ASSERT_EQ(convert_into(u, u + input.size(), out.data(), out.data() + out.size()),
              expected8.size());
    ASSERT_EQ(out, expected8);
    if (!out.empty()) {
      ASSERT_EQ(convert_into(u, u + input.size(), out.data(), out.data() + out.size() - 1),
                no_room);
    }
  }
  char16_t unit;
  const std::string cut = "\xE2\x82";
  // The cut sequence still needs one unit for its U+FFFD, so an empty output has no room.
  EXPECT_EQ(convert_into(cut.data(), cut.data() + cut.size(), &unit, &unit), no_room);
  const std::u16string lone{0xD800};
  char two[2];
  // The lone surrogate's replacement takes three bytes, and only two are given.
  EXPECT_EQ(convert_into(lone.data(), lone.data() + 1, two, two + 2), no_room);
  // Empty input into an empty output gives 0, not no_room.
  EXPECT_EQ(convert_into(lone.data(), lone.data(), two, two), 0u);
}

TEST(UnicodeConversionTest, IsValidUtf8) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {std::string("a\0b", 3), true},
      {"\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xED\x9F\xBF", true},
      {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true},
      {std::string(63, 'x') + "\xF0\x9F\x98\x80", true}, // across the step's buffer
      {"\xC3", false},
      {"a\xE2\x82", false},
      {"\xC3\x41", false},
      {"\xC0\x80", false},
      {"\xE0\x80\x80", false},
      {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false},
      {"\xF5\x80\x80\x80", false},
      {"\x80", false},
      {"\xFF", false},
      {std::string(200, 'x') + "\xC3", false},
  };
  for (const auto& [text, valid] : cases)
    EXPECT_EQ(is_valid_utf8(text), valid) << testing::PrintToString(text);

  // Valid exactly when the round trip through UTF-16 changes nothing.
  RandomText random(11);
  for (int round = 0; round < 300; ++round) {
    const std::string bytes = random.anyBytes(random.pick(0, 200));
    ASSERT_EQ(is_valid_utf8(bytes), to_utf8(to_utf16(bytes)) == bytes)
        << testing::PrintToString(bytes);
    // Text built from scalars through to_utf8 must always be valid.
    ASSERT_TRUE(is_valid_utf8(to_utf8(random.validPoints(random.pick(0, 200)))));
  }
}

// The block paths must give exactly what one code point at a time gives.
TEST(UnicodeConversionTest, MalformedUtf8AgreesAcrossDirections) {
  RandomText random(99);
  for (int round = 0; round < 300; ++round) {
    const std::string bytes = random.anyBytes(random.pick(0, 300));
    const std::u32string points = to_utf32(bytes);
    // The route through to_utf32 is the reference, so both routes must make the same replacements.
    ASSERT_EQ(to_utf16(bytes), to_utf16(points.data(), points.data() + points.size()));
    ASSERT_EQ(to_utf8(to_utf16(bytes)), to_utf8(points));
  }
}

} // namespace
