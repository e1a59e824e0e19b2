// TStringBuffer: the growable UTF-16 builder in which longer TString texts are
// assembled, and SJoin, which builds a joined text in one.
//
// Thread-safety: a TStringBuffer belongs to one thread; its buffer is never
// shared until ToString copies it out.
#pragma once

#include "Kestos/text/TString.h"

#include <algorithm>
#include <cstdint>
#include <vector>

class TStringBuffer {
public:
  TStringBuffer() noexcept = default;
  explicit TStringBuffer(int capacity);
  ~TStringBuffer();
  TStringBuffer(const TStringBuffer&) = delete;
  TStringBuffer& operator=(const TStringBuffer&) = delete;

  // Ensures room for n units, doubling from 32; never shrinks.
  void Reserve(int n);

  // Writes count units (-1: up to the text's NUL) at position, growing first;
  // returns position + count. The length is left as it is.
  int Write(int position, const char16_t* text, int count);
  // ASCII, each byte widened as a signed char; returns position + byte count.
  int Write(int position, const char* text);

  // These write at the current length and move it to the end written.
  TStringBuffer& operator<<(const TString& text);
  TStringBuffer& operator<<(const char* text);
  TStringBuffer& operator<<(char16_t unit);
  // Decimal.
  TStringBuffer& operator<<(int value);
  // A char would silently pick the int overload and write its number.
  TStringBuffer& operator<<(char) = delete;

  int GetLength() const noexcept { return mLength; }
  int GetCapacity() const noexcept { return NBufferBlock::ByteSize(mBlock) / 2; }

  // The first length units as a new string (ending at the first NUL among
  // them).
  TString ToString() const;

private:
  // Room for count units at position, grown and unshared.
  char16_t* Prepare(int position, int count);

  TBufferBlock* mBlock = nullptr;
  std::int32_t mLength = 0;
};

// Capacity SJoin reserves: the lengths plus one separator per string
// (INT_MAX when that does not fit, which Reserve refuses).
template <typename Iterator>
int SJoinReserveLength(Iterator first, Iterator last, const TString& separator) {
  std::int64_t length = 0;
  for (; first != last && length < INT32_MAX; ++first)
    length += static_cast<std::int64_t>(first->GetLength()) + separator.GetLength();
  return static_cast<int>(std::min<std::int64_t>(length, INT32_MAX));
}

// The strings with the separator between neighbours; an empty range gives
// the empty string.
template <typename Iterator>
TString SJoin(Iterator first, Iterator last, const TString& separator) {
  TStringBuffer buffer(SJoinReserveLength(first, last, separator));
  if (first == last)
    return buffer.ToString();
  buffer << *first;
  for (++first; first != last; ++first)
    buffer << separator << *first;
  return buffer.ToString();
}

TString SJoin(const std::vector<TString>& strings, const TString& separator);
