// TStringBuffer grows by doubling and copies its old content once per growth;
// its block has the TString layout but no terminator.

#include "Kestos/text/TStringBuffer.h"

#include <charconv>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// The largest capacity whose byte size still fits the block's 32-bit field.
constexpr std::int32_t kMaxCapacity = INT32_MAX / 2;

char16_t* Units(TBufferBlock* block) {
  return static_cast<char16_t*>(NBufferBlock::Elements(block));
}

} // namespace

TStringBuffer::TStringBuffer(int capacity) {
  Reserve(capacity);
}

TStringBuffer::~TStringBuffer() {
  NBufferBlock::Release(mBlock);
}

// Grows by doubling from the current capacity, or from 32 when empty, capped at kMaxCapacity. From
// empty, n 100 doubles 32 to 64 to 128 and allocates 256 bytes. The old bytes are copied into the
// new block before the old one is released.
void TStringBuffer::Reserve(int n) {
  std::int32_t capacity = GetCapacity();
  if (n <= capacity)
    return;
  if (n > kMaxCapacity)
    throw std::length_error("TStringBuffer: " + std::to_string(n) + " code units are too many");
  std::int64_t grown = capacity == 0 ? 32 : capacity;
  while (grown < n)
    grown *= 2;
  grown = std::min<std::int64_t>(grown, kMaxCapacity);
  TBufferBlock* block = NBufferBlock::Allocate(2 * grown);
  if (mBlock)
    std::memcpy(Units(block), Units(mBlock), static_cast<std::size_t>(mBlock->mByteSize));
  NBufferBlock::Release(mBlock);
  mBlock = block;
}

// Returns where count units may be written at position. The block is first grown to reach position
// + count and copied if shared. Units between the current length and position are left as they
// are.
char16_t* TStringBuffer::Prepare(int position, int count) {
  if (position < 0)
    throw std::out_of_range("TStringBuffer: negative write position");
  std::int64_t end = std::int64_t(position) + count;
  if (end > kMaxCapacity)
    throw std::length_error("TStringBuffer: " + std::to_string(end) + " code units are too many");
  Reserve(static_cast<int>(end));
  if (static_cast<std::int32_t>(mBlock->mCount) >= 2)
    mBlock = NBufferBlock::Unshare(mBlock);
  return Units(mBlock) + position;
}

int TStringBuffer::Write(int position, const char16_t* text, int count) {
  // A negative count means text is NUL-terminated and is measured here. A null text writes
  // nothing.
  if (count < 0)
    count = text ? static_cast<int>(std::char_traits<char16_t>::length(text)) : 0;
  if (count < 1)
    return position + count;
  // memmove: the text may lie inside this buffer.
  std::memmove(Prepare(position, count), text, static_cast<std::size_t>(count) * sizeof(char16_t));
  return position + count;
}

int TStringBuffer::Write(int position, const char* text) {
  std::string_view bytes = text ? text : "";
  if (bytes.size() > static_cast<std::size_t>(kMaxCapacity))
    throw std::length_error("TStringBuffer: " + std::to_string(bytes.size()) +
                            " bytes are too many");
  auto count = static_cast<int>(bytes.size());
  if (count < 1)
    return position;
  char16_t* units = Prepare(position, count);
  for (char byte : bytes)
    *units++ = static_cast<char16_t>(static_cast<signed char>(byte));
  return position + count;
}

TStringBuffer& TStringBuffer::operator<<(const TString& text) {
  mLength = Write(mLength, text.GetBuffer(), text.GetLength());
  return *this;
}

TStringBuffer& TStringBuffer::operator<<(const char* text) {
  mLength = Write(mLength, text);
  return *this;
}

TStringBuffer& TStringBuffer::operator<<(char16_t unit) {
  mLength = Write(mLength, &unit, 1);
  return *this;
}

TStringBuffer& TStringBuffer::operator<<(int value) {
  char digits[16];
  *std::to_chars(digits, digits + sizeof(digits) - 1, value).ptr = 0;
  return *this << static_cast<const char*>(digits);
}

TString TStringBuffer::ToString() const {
  int capacity = GetCapacity();
  if (capacity == 0)
    return TString();
  // Goes through the pointer-and-length constructor, so the result also ends at the first NUL
  // written into the buffer.
  return TString(Units(mBlock), std::min(mLength, capacity));
}

TString SJoin(const std::vector<TString>& strings, const TString& separator) {
  return SJoin(strings.begin(), strings.end(), separator);
}
