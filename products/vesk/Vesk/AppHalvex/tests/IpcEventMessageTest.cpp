/*
 * Checks the event wire format: two 32-bit little-endian sizes, for name and payload, then each
 * field's UTF-8 bytes with a NUL that its size counts. Encoding and decoding must round-trip, and
 * decoding ends a field at its first NUL. Any message whose sizes do not exactly match its body is
 * rejected.
 */
#include "AppHalvex/IpcEventMessage.h"

#include "IpcTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using testing::ElementsAreArray;

namespace {

TEST(IpcEventMessageTest, EncodesSizesThatCountTheNul) {
  // "ping" takes 5 bytes with its NUL and the empty payload 1, so 14 bytes in all: 8 of sizes,
  // then 70 69 6E 67 00, then 00.
  EXPECT_THAT(SEncodeIpcEvent(TString("ping"), TString()),
              ElementsAreArray({0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x70, 0x69, 0x6E,
                                0x67, 0x00, 0x00}));
  EXPECT_THAT(
      SEncodeIpcEvent(TString(), TString(u"\u00E9")),
      ElementsAreArray({0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0xC3, 0xA9, 0x00}));
}

TEST(IpcEventMessageTest, RoundTripsText) {
  const std::u16string longAscii(40, u'x');
  const std::u16string longWithOneAccent = longAscii.substr(0, 20) + u"\u00E9" + longAscii;
  // Covers characters beyond the 16-bit range, CJK text, a long ASCII run, the same run with one
  // two-byte character inside it, and an empty payload.
  const std::u16string pairs[][2] = {
      {u"\u00FCber-\U0001F600", u"caf\u00E9 \u4E2D\u6587"},
      {longAscii, longWithOneAccent},
      {longWithOneAccent, longAscii},
      {longAscii, u""},
  };
  for (const auto& pair : pairs) {
    const TString name(pair[0]);
    const TString payload(pair[1]);
    const TBytes message = SEncodeIpcEvent(name, payload);
    EXPECT_EQ(message.size(), 8 + name.ToUtf8().GetByteSize() + payload.ToUtf8().GetByteSize());
    const auto decoded = SDecodeIpcEvent(message);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->first, name);
    EXPECT_EQ(decoded->second, payload);
  }
}

TEST(IpcEventMessageTest, FieldsEndAtTheirFirstNulOrTheirSize) {
  struct Case {
    TBytes message;
    const char16_t* name;
    const char16_t* payload;
  };
  const Case cases[] = {
      // No NUL in the name: taken whole.
      {RawEventMessage(4, 1, std::string("ping") + '\0'), u"ping", u""},
      // NUL inside: ends there.
      {RawEventMessage(4, 3, std::string("a\0b\0x\0y", 7)), u"a", u"x"},
      // Invalid UTF-8 becomes U+FFFD.
      {RawEventMessage(2, 2, std::string("\xC3\0\xFF\0", 4)), u"\uFFFD", u"\uFFFD"},
  };
  for (const Case& c : cases) {
    const auto decoded = SDecodeIpcEvent(c.message);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->first, TString(c.name));
    EXPECT_EQ(decoded->second, TString(c.payload));
  }
}

// In order: no header, a cut header, a zero size in either field even where the total fits, bodies
// one byte over or under, and sizes that match the body only under signed or wrapping 32-bit sums.
TEST(IpcEventMessageTest, RejectsMalformedMessagesWithoutReadingPastThem) {
  const TBytes cases[] = {
      {},
      {0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}, // 7 bytes
      RawEventMessage(0, 0, ""),
      RawEventMessage(0, 2, std::string("a\0", 2)),
      RawEventMessage(2, 0, std::string("a\0", 2)),
      RawEventMessage(1, 1, std::string("\0\0\0", 3)),        // one byte too many
      RawEventMessage(1, 1, std::string("\0", 1)),            // one byte short
      RawEventMessage(0xFFFFFFFF, 3, std::string("\0\0", 2)), // -1 + 3 = 2 would fit
      RawEventMessage(0x7FFFFFFF, 1, "x"),
      RawEventMessage(0x7FFFFFFF, 0x7FFFFFFF, "xy"),
      RawEventMessage(0x80000000, 0x80000002, "xy"), // the sum wraps to 2 in 32 bits
  };
  for (const TBytes& message : cases)
    EXPECT_FALSE(SDecodeIpcEvent(message)) << "size " << message.size();
}

} // namespace
