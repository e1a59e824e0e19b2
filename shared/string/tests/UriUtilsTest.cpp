/*
 * Checks the URI helpers. ChunkBuffer is a byte buffer with 64 bytes inline that moves to the heap
 * and grows in steps of 64. percent_encode appends text to such a buffer, escaped by the table for
 * a UriComponent, and percent_decode gives no value for a malformed escape. UriBuilder's str()
 * joins the scheme, authority, path, query and fragment.
 */
#include "quorvan/string/UriUtils.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorvan::string {
namespace {

using detail::ChunkBuffer;

// Starting from ChunkBuffer(0) means the encoder must grow the buffer for any output past 64
// bytes.
std::string encode(std::string_view text, UriComponent component) {
  ChunkBuffer buffer(0);
  percent_encode(buffer, text, component);
  return buffer.str();
}

// Capacity is the next multiple of 64 strictly above the wanted size, so 64 gives 128; only a
// capacity of 64 is inline.
TEST(ChunkBufferTest, CapacityIsNextMultipleOf64Above) {
  struct Case {
    std::uint64_t wanted;
    std::uint64_t capacity;
  } cases[] = {{0, 64}, {1, 64}, {63, 64}, {64, 128}, {127, 128}, {128, 192}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    ChunkBuffer buffer(c.wanted);
    EXPECT_EQ(buffer.capacity(), c.capacity);
    EXPECT_EQ(buffer.isInline(), c.capacity == 64);
    EXPECT_EQ(buffer.size(), 0u);
  }
  // A size that cannot be rounded up throws std::bad_alloc.
  EXPECT_THROW(ChunkBuffer::capacityFor(~std::uint64_t{0}), std::bad_alloc);
}

TEST(ChunkBufferTest, StaysInlineUntilTextPasses64Bytes) {
  // Asking for 10 gives the 64-byte inline buffer, and 64 bytes fill it exactly.
  ChunkBuffer buffer(10);
  const std::string first(64, 'a');
  buffer.append(first);
  EXPECT_TRUE(buffer.isInline());
  EXPECT_EQ(buffer.capacity(), 64u);

  // The 65th byte moves the text to a 128-byte heap block.
  buffer.append('b');
  EXPECT_FALSE(buffer.isInline());
  EXPECT_EQ(buffer.capacity(), 128u);
  EXPECT_EQ(buffer.str(), first + "b");

  // Growth keeps what was written, also from one heap block to the next.
  const std::string more(100, 'c');
  // 65 + 100 = 165 bytes, and the next multiple of 64 above that is 192.
  buffer.append(more);
  EXPECT_EQ(buffer.capacity(), 192u);
  EXPECT_EQ(buffer.str(), first + "b" + more);
}

// A space becomes %20 in both tables. '?' is escaped only in a path, '=' only in a query item, and
// '&' in both. Hex digits are upper case, and each byte at or above 0x80 is escaped on its own.
TEST(PercentEncodeTest, PathAndQueryItemTables) {
  struct Case {
    std::string_view text;
    std::string_view path;
    std::string_view queryItem;
  } cases[] = {
      {"a b/c?d=e&f", "a%20b/c%3Fd=e%26f", "a%20b/c?d%3De%26f"},
      {"\xC3\xA9", "%C3%A9", "%C3%A9"},
      {"~", "~", "~"},
      {"|", "%7C", "%7C"},
      {"AZaz09!$'()*+,-.:;@_~/", "AZaz09!$'()*+,-.:;@_~/", "AZaz09!$'()*+,-.:;@_~/"},
      {"\"#%<>[\\]^`{}", "%22%23%25%3C%3E%5B%5C%5D%5E%60%7B%7D",
       "%22%23%25%3C%3E%5B%5C%5D%5E%60%7B%7D"},
      {std::string_view("\0\x1F\x7F\x80\xFF", 5), "%00%1F%7F%80%FF", "%00%1F%7F%80%FF"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(encode(c.text, UriComponent::path), c.path);
    EXPECT_EQ(encode(c.text, UriComponent::query_item), c.queryItem);
  }
}

TEST(PercentEncodeTest, LongTextGrowsPastTheSizeNeeded) {
  // Asking for 200 gives 256, but 100 spaces need 300 bytes, so the buffer grows to 320, the next
  // multiple of 64 above 300.
  ChunkBuffer buffer(2 * 100);
  percent_encode(buffer, std::string(100, ' '), UriComponent::path);
  EXPECT_EQ(buffer.size(), 300u);
  EXPECT_EQ(buffer.capacity(), 320u);
  EXPECT_EQ(buffer.str().substr(0, 6), "%20%20");
}

// Hex digits may be either case, and '+' stays as it is. A '%' without two hex digits after it
// gives no value at all, even after valid escapes.
TEST(PercentDecodeTest, DecodesOrGivesNoValue) {
  struct Case {
    std::string_view text;
    std::optional<std::string> expected;
  } cases[] = {
      {"a%20b", "a b"},
      {"%e9", "\xE9"},
      {"%C3%a9", "\xC3\xA9"},
      {"a+b", "a+b"},
      {"", ""},
      {"%00", std::string(1, '\0')},
      {"%4", std::nullopt},
      {"%", std::nullopt},
      {"a%", std::nullopt},
      {"%zz", std::nullopt},
      {"%4g", std::nullopt},
      {"%g4", std::nullopt},
      {"ok%20then%2", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(percent_decode(c.text), c.expected);
  }
}

// All 256 byte values, encoded with either table, must decode back to the same bytes.
TEST(PercentDecodeTest, UndoesEveryEncoding) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte)
    all.push_back(static_cast<char>(byte));
  EXPECT_EQ(percent_decode(encode(all, UriComponent::path)), all);
  EXPECT_EQ(percent_decode(encode(all, UriComponent::query_item)), all);
}

// set_path replaces the earlier raw path and escapes with the path table. A leading '//' becomes
// '/%2f', so only the second slash is escaped.
TEST(UriBuilderTest, SetPath) {
  struct Case {
    std::string_view text;
    std::string_view path;
  } cases[] = {
      {"//host/x", "/%2fhost/x"}, {"//", "/%2f"}, {"/a", "/a"}, {"a b?", "a%20b%3F"}, {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    UriBuilder builder;
    builder.set_raw_path("old");
    EXPECT_EQ(builder.set_path(c.text).path(), c.path);
  }
}

// Items are joined with '&'. An empty value writes the name alone, and an empty name still writes
// '='. add_query escapes '=' and '&' but keeps '?', while add_raw_query writes both parts as
// given.
TEST(UriBuilderTest, QueryItems) {
  UriBuilder builder;
  builder.add_query("a", "1");
  builder.add_query("b", "");
  EXPECT_EQ(builder.query(), "a=1&b");
  builder.add_query("c d", "x=y&z?");
  EXPECT_EQ(builder.query(), "a=1&b&c%20d=x%3Dy%26z?");

  UriBuilder emptyName;
  emptyName.add_query("", "x");
  EXPECT_EQ(emptyName.query(), "=x");

  UriBuilder raw;
  raw.add_raw_query("n m", "v=&");
  raw.add_raw_query("k", "");
  EXPECT_EQ(raw.query(), "n m=v=&&k");
}

TEST(UriBuilderTest, Str) {
  UriBuilder device;
  // The scheme is followed by ':', with no '//' when no authority is set.
  device.set_scheme("device").set_raw_path("x:y");
  EXPECT_EQ(device.str(), "device:x:y");

  UriBuilder full;
  full.set_scheme("x").set_path("/p");
  // has_authority adds '//' before the authority; the query follows '?' and the fragment follows
  // '#'.
  full.has_authority = true;
  full.authority = "h";
  full.add_query("q", "1");
  full.fragment = "f";
  EXPECT_EQ(full.str(), "x://h/p?q=1#f");

  UriBuilder pathOnly;
  pathOnly.set_path("a/b");
  EXPECT_EQ(pathOnly.str(), "a/b");

  // The authority is written whatever the flag; a cleared scheme drops ":".
  UriBuilder noFlag;
  noFlag.set_scheme("x").set_scheme("");
  noFlag.authority = "h";
  noFlag.set_raw_path("/p");
  EXPECT_EQ(noFlag.str(), "h/p");

  // Longer than one chunk.
  UriBuilder longer;
  longer.set_scheme("view");
  longer.set_raw_path(std::string(200, 'p'));
  longer.fragment = std::string(70, 'f');
  EXPECT_EQ(longer.str(), "view:" + std::string(200, 'p') + "#" + std::string(70, 'f'));

  // A default builder gives an empty string.
  EXPECT_EQ(UriBuilder().str(), "");
}

} // namespace
} // namespace quorvan::string
