//===- UriUtils.cpp - Percent encoding and URI building -------------------===//

#include "quorvan/string/UriUtils.h"

#include "quorvan/Assert.h"

#include <array>
#include <cstring>
#include <limits>
#include <new>

namespace quorvan::string {

namespace detail {

// Masking rounds down to a whole chunk and then one chunk is always added, which needs kChunkSize
// to be a power of two. With 64-byte chunks, 100 gives 64 + 64 = 128, 64 gives 128 and 0 gives 64.
// Sizes within one chunk of the maximum throw first, so the addition cannot wrap.
std::uint64_t ChunkBuffer::capacityFor(std::uint64_t wantedSize) {
  if (wantedSize > std::numeric_limits<std::uint64_t>::max() - kChunkSize)
    throw std::bad_alloc();
  return (wantedSize & ~(kChunkSize - 1)) + kChunkSize;
}

// Capacity is never below one chunk, and only a larger capacity allocates a zero-filled heap block
// here.
ChunkBuffer::ChunkBuffer(std::uint64_t wantedSize) : mCapacity(capacityFor(wantedSize)) {
  if (mCapacity > kChunkSize)
    mHeap.reset(new char[mCapacity]());
}

// The first check throws rather than let mSize + more wrap. The assert holds because mSize + more
// exceeds mCapacity, which is at least one chunk. Old bytes are copied through data() before mHeap
// is replaced, since the move frees the block data() may point into.
void ChunkBuffer::reserve(std::uint64_t more) {
  if (more > std::numeric_limits<std::uint64_t>::max() - mSize)
    throw std::bad_alloc();
  if (mSize + more <= mCapacity)
    return;
  const std::uint64_t newCapacity = capacityFor(mSize + more);
  QUORVAN_ASSERT(newCapacity > kChunkSize);
  std::unique_ptr<char[]> block(new char[newCapacity]());
  std::memcpy(block.get(), data(), mSize);
  mHeap = std::move(block);
  mCapacity = newCapacity;
}

void ChunkBuffer::append(char byte) {
  reserve(1);
  data()[mSize++] = byte;
}

void ChunkBuffer::append(std::string_view bytes) {
  reserve(bytes.size());
  if (!bytes.empty())
    std::memcpy(data() + mSize, bytes.data(), bytes.size());
  mSize += bytes.size();
}

} // namespace detail

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// A byte is copied literally in a component only if that component's flag is set in kKeepTable.
enum : std::uint8_t { kKeepInPath = 1, kKeepInQueryItem = 2 };

constexpr std::array<std::uint8_t, 256> makeKeepTable() {
  std::array<std::uint8_t, 256> table{};
  constexpr std::uint8_t kBoth = kKeepInPath | kKeepInQueryItem;
  for (int c = 'A'; c <= 'Z'; ++c)
    table[c] = kBoth;
  for (int c = 'a'; c <= 'z'; ++c)
    table[c] = kBoth;
  for (int c = '0'; c <= '9'; ++c)
    table[c] = kBoth;
  for (char c : std::string_view("!$'()*+,-.:;@_~/"))
    table[static_cast<unsigned char>(c)] = kBoth;
  // '?' is escaped in paths so it cannot start the query, and '=' is escaped in query items so it
  // never looks like the separator. '&', '#', '%', space and every byte from 0x80 up are escaped
  // in both.
  table['?'] = kKeepInQueryItem;
  table['='] = kKeepInPath;
  return table;
}

constexpr std::array<std::uint8_t, 256> kKeepTable = makeKeepTable();

bool keeps(unsigned char byte, UriComponent component) {
  const std::uint8_t mask = component == UriComponent::path ? kKeepInPath : kKeepInQueryItem;
  return (kKeepTable[byte] & mask) != 0;
}

// One byte per kept byte and three per escape, so "a b" gives 1 + 3 + 1 = 5.
std::uint64_t encodedSize(std::string_view text, UriComponent component) {
  std::uint64_t size = 0;
  for (char c : text)
    size += keeps(static_cast<unsigned char>(c), component) ? 1 : 3;
  return size;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

} // namespace

void percent_encode(detail::ChunkBuffer& buffer, std::string_view text, UriComponent component) {
  // One growth for the whole text rather than one per chunk of 64 bytes,
  // which would copy a long text over and over.
  buffer.reserve(encodedSize(text, component));
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (keeps(byte, component)) {
      buffer.append(c);
      continue;
    }
    // Writes the upper-case hex of each nibble, so a space (0x20) becomes "%20".
    const char escape[3] = {'%', kHexDigits[byte >> 4], kHexDigits[byte & 0xF]};
    buffer.append(std::string_view(escape, 3));
  }
}

// Returns nullopt if a '%' lacks two hex digits after it, even at the end. Both digit cases
// decode, and output is never decoded again, so "%252F" gives "%2F".
std::optional<std::string> percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      bytes.push_back(text[i]);
      continue;
    }
    if (text.size() - i < 3)
      return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0)
      return std::nullopt;
    bytes.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return bytes;
}

UriBuilder& UriBuilder::set_scheme(std::string_view scheme) {
  mScheme.assign(scheme);
  return *this;
}

UriBuilder& UriBuilder::set_path(std::string_view path) {
  detail::ChunkBuffer buffer(2 * static_cast<std::uint64_t>(path.size()));
  // A leading "//" would read as an authority, so "//a" becomes "/%2fa".
  if (path.starts_with("//")) {
    buffer.append("/%2f");
    percent_encode(buffer, path.substr(2), UriComponent::path);
  } else {
    percent_encode(buffer, path, UriComponent::path);
  }
  mPath = buffer.str();
  return *this;
}

// The path is stored with no escaping, and str() copies it verbatim.
void UriBuilder::set_raw_path(std::string_view path) {
  mPath.assign(path);
}

// An empty value drops the '=': add_query("q", "a b") then add_query("k", "") leave "q=a%20b&k".
// The initial size is only a guess, because percent_encode reserves the exact length.
void UriBuilder::add_query(std::string_view name, std::string_view value) {
  detail::ChunkBuffer buffer(2 * (static_cast<std::uint64_t>(name.size()) + value.size()));
  if (!mQuery.empty())
    buffer.append('&');
  percent_encode(buffer, name, UriComponent::query_item);
  if (!value.empty()) {
    buffer.append('=');
    percent_encode(buffer, value, UriComponent::query_item);
  }
  mQuery += buffer.str();
}

void UriBuilder::add_raw_query(std::string_view name, std::string_view value) {
  // The two extra bytes are for '&' and '='; name and value go in unescaped.
  detail::ChunkBuffer buffer(static_cast<std::uint64_t>(name.size()) + value.size() + 2);
  if (!mQuery.empty())
    buffer.append('&');
  buffer.append(name);
  if (!value.empty()) {
    buffer.append('=');
    buffer.append(value);
  }
  mQuery += buffer.str();
}

std::string UriBuilder::str() const {
  // The five extra bytes cover ':', "//", '?' and '#'.
  detail::ChunkBuffer buffer(static_cast<std::uint64_t>(mScheme.size()) + authority.size() +
                             mPath.size() + mQuery.size() + fragment.size() + 5);
  if (!mScheme.empty()) {
    buffer.append(mScheme);
    buffer.append(':');
  }
  // authority is appended even when has_authority is false, and neither it nor fragment is
  // escaped.
  if (has_authority)
    buffer.append("//");
  buffer.append(authority);
  buffer.append(mPath);
  if (!mQuery.empty()) {
    buffer.append('?');
    buffer.append(mQuery);
  }
  if (!fragment.empty()) {
    buffer.append('#');
    buffer.append(fragment);
  }
  return buffer.str();
}

} // namespace quorvan::string
