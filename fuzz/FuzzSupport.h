// What the fuzz targets share: a check that aborts, so that libFuzzer
// records the input, and a reader that hands out an input's bytes one at a
// time (zeros once it is used up).
//
// Thread-safety: a reader belongs to one input on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace fuzz {

inline void check(bool condition) {
  if (!condition)
    std::abort();
}

class ByteReader {
public:
  ByteReader(const std::uint8_t* data, std::size_t size) : mData(data), mSize(size) {}
  bool done() const { return mAt >= mSize; }
  std::uint8_t byte() { return mAt < mSize ? mData[mAt++] : 0; }

private:
  const std::uint8_t* mData;
  std::size_t mSize;
  std::size_t mAt = 0;
};

} // namespace fuzz
