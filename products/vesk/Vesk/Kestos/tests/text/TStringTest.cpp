/*
 * Tests TString's storage and conversions. These cover constructors, the reference-counted block
 * with copy on write, and UTF-8, UTF-16, UTF-32 and ANSI conversion. They also cover ordering,
 * equality, hashing, number text, TArray, and the single shared empty block. TStringTestPeer reads
 * the private block so tests can check sharing and byte size directly. The ANSI tests change a
 * process-wide code page, and their fixture sets UTF-8 back after each test.
 */
#include "Kestos/text/TString.h"

#include "text/TStringTestSupport.h"

#include "quorvan/string/UnicodeConversion.h"
#include "quorvan/system/AnsiCodePage.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Reads the private block. mCount is how many strings share it (2 after one copy), and mByteSize
// is its size in bytes including the terminator.
struct TStringTestPeer {
  static std::uint32_t Count(const TString& text) { return text.mBlock->mCount; }
  static std::int32_t ByteSize(const TString& text) { return text.mBlock->mByteSize; }
  static const void* Block(const TString& text) { return text.mBlock; }
};

namespace {

// Made during static initialisation, before this file's tests run and
// possibly before TString's own file is initialised.
const TString gStaticCopyOfEmpty = kEmptyString;
const TString gStaticDefault;

using tstringtest::Bytes;
using tstringtest::Exact;
using tstringtest::Units;

using Peer = TStringTestPeer;

TEST(TStringTest, ConstructorsFromNarrowAndWideText) {
  // Narrow text widens as signed char, so 0xE9 becomes U+FFE9. Pointer and view forms stop at the
  // first NUL, and a negative maximum gives empty text. Only std::u16string keeps the length of 5,
  // and its units after the NUL read back as 0.
  const char16_t abNulCd[] = {u'a', u'b', 0, u'c', u'd'};
  struct Case {
    const char* name;
    TString text;
    std::u16string expected;
  } cases[] = {
      {"null narrow", TString(static_cast<const char*>(nullptr)), u""},
      {"narrow widens as signed char", TString("caf\xE9"), u"caf\xFFE9"},
      {"wide up to NUL", TString(u"ab\0cd"), u"ab"},
      {"null wide", TString(static_cast<const char16_t*>(nullptr)), u""},
      {"pointer and maximum stops at NUL", TString(abNulCd, 5), u"ab"},
      {"pointer and maximum cuts", TString(u"abcd", 3), u"abc"},
      {"negative maximum", TString(u"abcd", -1), u""},
      {"view stops at NUL", TString(std::u16string_view(abNulCd, 5)), u"ab"},
      {"std::u16string keeps length", TString(std::u16string(abNulCd, 5)),
       std::u16string(u"ab\0\0\0", 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Units(c.text), c.expected);
    // Two bytes per unit plus two for the terminator: "ab" needs 6.
    EXPECT_EQ(Peer::ByteSize(c.text), static_cast<int>(2 * c.expected.size() + 2));
    EXPECT_EQ(c.text.GetBuffer()[c.text.GetLength()], 0);
  }
}

TEST(TStringTest, MovedFromStringReportsMinusOneAndCanBeAssigned) {
  TString source("abc");
  TString target(std::move(source));
  // A moved-from string reports length -1 until it is assigned again.
  EXPECT_EQ(source.GetLength(), -1); // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(target, "abc");
  source = TString("new");
  EXPECT_EQ(source, "new");
}

TEST(TStringTest, CopiesShareAndSelfAssignmentKeepsCount) {
  TString a("text");
  TString b(a);
  EXPECT_EQ(Peer::Block(a), Peer::Block(b));
  EXPECT_EQ(Peer::Count(a), 2u);
  TString& alias = a;
  // Self-assignment through a reference must not change the count.
  a = alias;
  EXPECT_EQ(Peer::Count(a), 2u);
  EXPECT_EQ(a, "text");
  b = TString("other");
  // Once b takes another block, a is the only owner left.
  EXPECT_EQ(Peer::Count(a), 1u);
}

TEST(TStringTest, MakeUniqueCopiesOnlyWhenShared) {
  TString original("abc");
  TString sharer(original);
  // MakeUnique copies because the block is shared, so original keeps "abc". The second call finds
  // the block unique and keeps it.
  sharer.MakeUnique()[0] = u'x';
  EXPECT_EQ(original, "abc");
  EXPECT_EQ(sharer, "xbc");

  const void* block = Peer::Block(sharer);
  sharer.MakeUnique()[1] = u'y';
  EXPECT_EQ(Peer::Block(sharer), block);
  EXPECT_EQ(sharer, "xyc");
}

TEST(TStringTest, AllocateBufferReusesOnlyAUniqueBufferOfTheSameSize) {
  TString text("abc");
  const void* block = Peer::Block(text);
  // Byte size 8 is exactly the size of "abc" plus terminator, and the block is unique, so the same
  // buffer comes back with its text.
  EXPECT_EQ(text.AllocateBuffer(8), text.GetBuffer());
  EXPECT_EQ(Peer::Block(text), block);
  EXPECT_EQ(text, "abc");

  TString sharer(text);
  // The block is shared now, so a new block is made and sharer is untouched; the caller must write
  // the terminator itself.
  char16_t* units = text.AllocateBuffer(8);
  EXPECT_NE(Peer::Block(text), block);
  units[0] = u'z';
  units[3] = 0;
  EXPECT_EQ(sharer, "abc");

  text.AllocateBuffer(4);
  EXPECT_EQ(Peer::ByteSize(text), 4);
  EXPECT_EQ(Peer::Count(text), 1u);
  // Zero bytes yields a null pointer.
  EXPECT_EQ(text.AllocateBuffer(0), nullptr);
}

// CopyBytesFrom copies the smallest of the count, the source's byte size and its own byte size,
// after making its block unique. For "xx" (6 bytes) from "abcdef" (14 bytes) with count 100, 6
// bytes go over, so the terminator slot holds 'c'. For "xxxx" from "ab", 6 bytes are copied: a, b
// and the NUL.
TEST(TStringTest, CopyBytesFromCopiesTheSmallestSizeIntoAUniqueBuffer) {
  struct Case {
    const char* target;
    const char* source;
    int byteCount;
    std::u16string expected;
    char16_t atTerminator;
  } cases[] = {
      {"xxxx", "ab", 4, u"abxx", 0},                       // the count limits
      {"xxxx", "ab", 100, std::u16string(u"ab\0x", 4), 0}, // the source's size
      {"xx", "abcdef", 100, u"ab", u'c'},                  // its own size
      {"xxxx", "ab", 0, u"xxxx", 0},
      {"xxxx", "ab", -3, u"xxxx", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.target << " " << c.source << " " << c.byteCount);
    TString target(c.target);
    TString sharer(target);
    target.CopyBytesFrom(TString(c.source), c.byteCount);
    // The copy must not reach a string that shared the target's block.
    EXPECT_EQ(sharer, c.target);
    EXPECT_EQ(Units(target), c.expected);
    EXPECT_EQ(target.GetBuffer()[target.GetLength()], c.atTerminator);
  }
}

// Invalid UTF-8 becomes U+FFFD. A truncated sequence gives one, the overlong "\xC0\x80" gives two,
// and the encoded surrogate "\xED\xA0\x80" gives three. Input ends at its first NUL.
TEST(TStringTest, FromUtf8) {
  struct Case {
    std::string bytes;
    std::u16string expected;
  } cases[] = {
      {"", u""},
      {std::string("a\0b", 3), u"a"},
      {"\xC3", u"\xFFFD"},
      {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xC3\x41", u"\xFFFD"
                   u"A"},
      {"\xE2\x82", u"\xFFFD"},
      {"\xC0\x80", u"\xFFFD\xFFFD"},
      {"\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},
      {"\xFF"
       "abc",
       u"\xFFFD"},
      {"\xFF"
       "abcde",
       u"\xFFFD"
       u"abcde"},
      // A cut sequence before a NUL is illegal, not cut off by the end.
      {std::string("\xE2\x82\0z", 4), u"\xFFFD\xFFFD"},
      {std::string("\xFF"
                   "a\0bcd",
                   6),
       u"\xFFFD"
       u"a"},
      {std::string("\xFF"
                   "a\0b",
                   4),
       u"\xFFFD"},
  };
  // Each case runs through the std::string, string_view, and pointer and size overloads, which
  // must agree.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(Units(TString::FromUtf8(c.bytes)), c.expected);
    EXPECT_EQ(Units(TString::FromUtf8(std::string_view(c.bytes))), c.expected);
    EXPECT_EQ(Units(TString::FromUtf8(c.bytes.data(), c.bytes.size())), c.expected);
  }
  // The two bytes of é decode to one unit; a null pointer gives empty text.
  EXPECT_EQ(TString::FromUtf8("\xC3\xA9").GetLength(), 1);
  EXPECT_EQ(TString::FromUtf8(static_cast<const char*>(nullptr)).GetLength(), 0);
}

// The direct conversions must equal the library's growing conversion (cut at
// the first NUL on the way in) for any input, including long mixed runs that
// take the vector paths.
TEST(TStringTest, Utf8ConversionsMatchTheLibraryOnRandomInput) {
  // A fixed seed makes each run build the same inputs.
  std::mt19937 random(20240611);
  const std::string pieces[] = {
      "a",        "Zq",   "\xC3\xA9", "\xD0\x96",     "\xE4\xB8\xAD",       "\xF0\x9F\x98\x80",
      "\xE2\x82", "\x80", "\xFF",     "\xED\xA0\x80", std::string(1, '\0'), "0123456789abcdef"};
  const char16_t units[] = {u'a', 0x7F, 0x80, 0x7FF, 0x800, 0xD83D, 0xDE00, 0xDC00, 0xFFFF, 0};
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    std::u16string text;
    std::size_t length = random() % 80;
    // Only every fourth round may use the NUL piece (index 10) or the NUL unit (index 9). Odd
    // rounds draw from all 12 pieces, including invalid ones, and even rounds only from the first
    // 6 valid ones. Rounds divisible by 3 repeat each unit 17 times to form long runs.
    bool withNul = round % 4 == 0;
    for (std::size_t i = 0; i < length; ++i) {
      std::size_t piece = random() % (round % 2 ? 12 : 6);
      if (!withNul && piece == 10)
        continue;
      bytes += pieces[piece];
      char16_t unit = units[random() % (withNul ? 10 : 9)];
      text.append(round % 3 ? 1 : 17, unit);
    }
    std::u16string decoded = quorvan::string::to_utf16(bytes);
    // Cuts the library's result at its first NUL to match FromUtf8, which stops there.
    decoded.resize(std::u16string_view(decoded.c_str()).size());
    ASSERT_EQ(Units(TString::FromUtf8(bytes)), decoded) << testing::PrintToString(bytes);

    TString string = Exact(text);
    std::string encoded = quorvan::string::to_utf8(text);
    ASSERT_EQ(string.ToUtf8String(), encoded) << round;
    // ToUtf8 returns the same bytes plus a terminating NUL.
    ASSERT_EQ(Bytes(string.ToUtf8()), encoded + '\0') << round;
  }

  // Long enough for the vector counts to carry over many rounds.
  std::string bytes;
  // 40000 valid pieces, so decoding then encoding must round-trip exactly.
  for (int i = 0; i < 40000; ++i)
    bytes += pieces[random() % 6];
  TString text = TString::FromUtf8(bytes);
  EXPECT_EQ(Units(text), quorvan::string::to_utf16(bytes));
  EXPECT_EQ(text.ToUtf8String(), bytes);
}

TEST(TStringTest, ToUtf8) {
  struct Case {
    std::u16string units;
    std::string expected; // without the NUL
  } cases[] = {
      {u"", ""},
      {u"\xD800", "\xEF\xBF\xBD"},
      {u"\xDC00"
       u"a",
       "\xEF\xBF\xBD"
       "a"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
      {u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    TArray<char> utf8 = Exact(c.units).ToUtf8();
    // The array holds the encoded bytes plus one for the NUL.
    EXPECT_EQ(utf8.GetByteSize(), static_cast<int>(c.expected.size() + 1));
    EXPECT_EQ(Bytes(utf8), c.expected + '\0');
    EXPECT_EQ(Exact(c.units).ToUtf8String(), c.expected);
  }
}

TEST(TStringTest, Utf32) {
  EXPECT_EQ(Units(TString::FromUtf32(U"a\U0001F600")), u"a\U0001F600");
  EXPECT_EQ(Units(TString::FromUtf32(std::u32string(U"a\0b", 3))), u"a");
  // Values above 0x10FFFF and surrogate values become U+FFFD. FromUtf32 stops at a NUL, and
  // ToUtf32 replaces a lone surrogate the same way.
  EXPECT_EQ(Units(TString::FromUtf32(std::u32string{0x110000, U'A', 0xD800})), u"\xFFFD"
                                                                               u"A\xFFFD");
  EXPECT_EQ(TString(u"a\xD800\U0001F600").ToUtf32(), U"a\xFFFD\U0001F600");
}

TEST(TStringTest, StandardStringsAroundEmbeddedNul) {
  TString text = Exact(std::u16string_view(u"ab\0cd", 5));
  // ToStdWString keeps the full length but gives 0 after the first NUL. ToWString stops at it, and
  // View shows every stored unit.
  EXPECT_EQ(text.ToStdWString(), std::u16string(u"ab\0\0\0", 5));
  EXPECT_EQ(text.ToWString(), u"ab");
  EXPECT_EQ(text.View(), std::u16string_view(u"ab\0cd", 5));
}

TEST(TStringTest, Ordering) {
  struct Case {
    std::u16string a, b;
    bool less;
  } cases[] = {
      {u"ab", u"abc", true}, {u"abc", u"abd", true},      {u"Z", u"a", true},
      {u"b", u"ab", false},  {u"ab", u"ab", false},       {u"", u"a", true},
      {u"a", u"", false},    {u"\xFFFF", u"\x41", false}, {u"\x41", u"\xE9", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.a) + " < " + testing::PrintToString(c.b));
    EXPECT_EQ(TString(c.a) < TString(c.b), c.less);
  }
}

TEST(TStringTest, Equality) {
  EXPECT_TRUE(TString("abc") == TString(u"abc"));
  EXPECT_TRUE(TString("abc") != TString("abd"));
  EXPECT_TRUE(TString("ab") != TString("abc"));
  // Between two TStrings every unit counts, so a trailing NUL makes them differ.
  EXPECT_TRUE(TString(std::u16string(u"a\0", 2)) != TString("a"));

  struct Case {
    TString text;
    const char* cString;
    bool equal;
  } cases[] = {
      {TString("abc"), "abc", true},
      {TString("abc"), "ab", false},
      {TString("ab"), "abc", false},
      {TString(""), "", true},
      {TString(std::u16string(u"a\0b", 3)), "a", false},
      {TString(u"caf\xFFE9"), "caf\xE9", true},
      {TString(u"caf\u00E9"), "caf\xE9", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cString);
    EXPECT_EQ(c.text == c.cString, c.equal);
    EXPECT_EQ(c.text != c.cString, !c.equal);
  }
}

TEST(TStringTest, IsEqualNoCaseFoldsAsciiOnlyAndStopsAtNul) {
  struct Case {
    std::u16string a, b;
    bool equal;
  } cases[] = {
      {u"Hello", u"hELLO", true},
      {u"[", u"{", false}, // no folding outside the letters
      {u"\u00E9", u"\u00C9", false},
      {u"abc", u"ab", false},
      {std::u16string(u"ab\0x", 4), std::u16string(u"AB\0y", 4), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.a));
    EXPECT_EQ(TString::IsEqualNoCase(Exact(c.a), Exact(c.b)), c.equal);
  }
}

TEST(TStringTest, Hash) {
  // Hashing stops at the first NUL, so "ab\0c" hashes like "ab"; empty text hashes to 0.
  EXPECT_EQ(TString("ab").GetHash(), 0xA0u);
  EXPECT_EQ(TString().GetHash(), 0u);
  EXPECT_EQ(Exact(std::u16string_view(u"ab\0c", 4)).GetHash(), 0xA0u);
}

TEST(TStringTest, Numbers) {
  struct Case {
    TString text;
    const char* expected;
  } cases[] = {
      {TString::FromInt(0), "0"},
      {TString::FromInt(INT_MIN), "-2147483648"},
      {TString::FromInt64(INT64_MIN), "-9223372036854775808"},
      {TString::FromInt64(INT64_MAX), "9223372036854775807"},
      {TString::FromIntFourDigits(7), "0007"},
      {TString::FromIntFourDigits(-7), "-0007"},
      {TString::FromIntFourDigits(12345), "12345"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.text, c.expected);
}

TEST(TStringTest, HexString) {
  TArray<unsigned char> bytes(3);
  unsigned char* data = bytes.MakeUnique();
  data[0] = 0x00;
  data[1] = 0xAB;
  data[2] = 0xF1;
  // Two lowercase hex digits per byte, and leading zeros are kept.
  EXPECT_EQ(SToHexString(bytes), "00abf1");
  EXPECT_EQ(SToHexString(TArray<unsigned char>()), "");
}

TEST(TStringTest, ArrayCopiesOnWrite) {
  TArray<char> a(2);
  a.MakeUnique()[0] = 'x';
  TArray<char> b(a);
  // A copy shares the data until MakeUnique, which copies because the block is shared.
  EXPECT_EQ(b.GetData(), a.GetData());
  b.MakeUnique()[0] = 'y';
  EXPECT_EQ(a[0], 'x');
  EXPECT_EQ(b[0], 'y');
  EXPECT_EQ(b.GetCount(), 2);
  EXPECT_FALSE(TArray<int>().HasBuffer());
  // Byte size is count times element size: 3 ints take 12 bytes here.
  EXPECT_EQ(TArray<int>(3).GetByteSize(), 12);
}

//===----------------------------------------------------------------------===//
// The shared empty buffer
//===----------------------------------------------------------------------===//

TEST(TStringEmptyTest, DefaultStringsAndKEmptyStringShareOneBuffer) {
  // Default strings, copies of kEmptyString and both globals made during static initialisation all
  // point at one block. Its byte size of 2 is the terminator alone.
  TString a;
  TString b;
  EXPECT_EQ(Peer::Block(a), Peer::Block(b));
  EXPECT_EQ(Peer::Block(a), Peer::Block(kEmptyString));
  EXPECT_EQ(Peer::Block(a), Peer::Block(gStaticCopyOfEmpty));
  EXPECT_EQ(Peer::Block(a), Peer::Block(gStaticDefault));
  EXPECT_EQ(kEmptyString.GetLength(), 0);
  EXPECT_EQ(Peer::ByteSize(kEmptyString), 2);

  a.MakeUnique()[0] = u'x'; // writes the terminator of a private copy
  EXPECT_NE(Peer::Block(a), Peer::Block(b));
  // The shared empty block still reads as empty after a's private write.
  EXPECT_EQ(b.GetBuffer()[0], 0);
}

TEST(TStringEmptyTest, EmptyBufferSurvivesUseOnManyThreads) {
  // 8 threads each copy and assign empty strings 20000 times. The count must come back to its
  // starting value, so every increment on the shared block was matched.
  const std::uint32_t countBefore = Peer::Count(kEmptyString);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 20000; ++i) {
        TString fresh;
        TString copy(kEmptyString);
        std::vector<TString> some(4);
        copy = fresh;
        some[i % 4] = copy;
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(Peer::Count(kEmptyString), countBefore);
  EXPECT_EQ(kEmptyString.GetLength(), 0);
  EXPECT_EQ(Peer::Block(TString()), Peer::Block(kEmptyString));
}

//===----------------------------------------------------------------------===//
// The ANSI code page
//===----------------------------------------------------------------------===//

class TStringAnsiTest : public testing::Test {
protected:
  // The code page is process-wide, so each test sets UTF-8 back; Utf8ByDefault depends on this.
  void TearDown() override { quorvan::system::SetAnsiCodePage("UTF-8"); }
};

TEST_F(TStringAnsiTest, Cp1252) {
  quorvan::system::SetAnsiCodePage("CP1252");
  EXPECT_EQ(Units(TString::FromAnsi("caf\xE9")), u"caf\u00E9");
  EXPECT_EQ(Units(TString::FromAnsi("\x80\x81")), u"\u20AC\xFFFD"); // 0x81 is unassigned
  // With an explicit length, FromAnsi keeps embedded NULs, unlike the UTF-8 constructors.
  EXPECT_EQ(Units(TString::FromAnsi("a\0b", 3)), std::u16string(u"a\0b", 3));
  EXPECT_EQ(Bytes(TString(u"caf\u00E9\u20AC").ToAnsi()), std::string("caf\xE9\x80\0", 6));
  EXPECT_EQ(Bytes(TString(u"\u4E2D\U0001F600\xD800"
                          u"x")
                      .ToAnsi()),
            std::string("???x\0", 5));
}

TEST_F(TStringAnsiTest, Utf8ByDefault) {
  EXPECT_EQ(quorvan::system::GetAnsiCodePage(), "UTF-8");
  // Under UTF-8 an invalid byte decodes to U+FFFD.
  EXPECT_EQ(Units(TString::FromAnsi("caf\xC3\xA9\xFF")), u"caf\u00E9\xFFFD");
  EXPECT_EQ(Bytes(TString(u"\u00E9\xD800").ToAnsi()),
            "\xC3\xA9\xEF\xBF\xBD" + std::string(1, '\0'));
}

TEST_F(TStringAnsiTest, FailedOrEmptyConversions) {
  EXPECT_EQ(TString::FromAnsi("").GetLength(), 0);
  EXPECT_EQ(TString::FromAnsi(static_cast<const char*>(nullptr)).GetLength(), 0);
  // Even an empty conversion yields a one-byte array holding the NUL.
  TArray<char> empty = TString().ToAnsi();
  EXPECT_EQ(empty.GetByteSize(), 1);
  EXPECT_EQ(empty[0], 0);
}

} // namespace
