// Small routines for vectors of 32-bit floats, as used where feature vectors
// are packed and hashed: finiteness tests, quantisation to 1/1024, and a
// writer of 32-bit words into a raw buffer.
//
// Thread-safety: no state; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Zero, subnormal and normal values; not infinities or NaN.
bool SIsFiniteFloat(float value);
// True for an empty vector.
bool SAllFinite(const std::vector<float>& values);
// False for an empty vector.
bool SNonEmptyAndAllFinite(const std::vector<float>& values);

// The nearest multiple of 1/1024 (in the current rounding mode, ties away
// from zero under the default one); the sign stays, -0 included. Values of
// magnitude 8192 and more are multiples already and come back unchanged, as
// do infinities and NaN.
float SQuantizeTo1024th(float value);

// An output position in a raw buffer of 32-bit words: each assigned word is
// stored at the write pointer, which then moves on by one word. The pointer
// is the caller's and shows how far the writing got.
class TWordWriter {
public:
  using difference_type = std::ptrdiff_t;

  explicit TWordWriter(std::uint32_t*& position) noexcept : mPosition(&position) {}

  TWordWriter& operator=(std::uint32_t word) noexcept {
    *(*mPosition)++ = word;
    return *this;
  }

  // Output-iterator form, for std::copy and friends.
  TWordWriter& operator*() noexcept { return *this; }
  TWordWriter& operator++() noexcept { return *this; }
  TWordWriter& operator++(int) noexcept { return *this; }

private:
  std::uint32_t** mPosition;
};
