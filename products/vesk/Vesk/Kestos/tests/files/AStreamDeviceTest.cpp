/*
 * Checks the byte unscrambling that stream devices apply when they read. SUnscrambleBytes is
 * tested alone against a rule recomputed here through KeyHash. Then an LFile with a scramble key
 * is read through AStreamDevice::Read, and its bytes must equal the plain file unscrambled at the
 * same file positions. The position of each byte in the file, not its index in the buffer, picks
 * the key byte, so reads that start mid-file and short reads are checked as well.
 */
#include "Kestos/files/AStreamDevice.h"
#include "Kestos/files/LFile.h"

#include "files/FileDeviceTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

// Sizes the array to the list, then writes the bytes through the pointer MakeUnique() returns.
TArray<std::uint8_t> Key(std::initializer_list<std::uint8_t> bytes) {
  TArray<std::uint8_t> key(static_cast<int>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), key.MakeUnique());
  return key;
}

// The key index of a position, spelt out byte by byte.
int KeyHash(std::int32_t p) {
  // Folds the bits above the low byte back in three times and keeps the low byte, so the result is
  // 0..255 for any p, negatives included. Below 256 the shifts give 0 and the result is p itself.
  // For p = 300: b1 = 1 ^ 300 = 301, b2 = b3 = 301, and 301 & 255 = 45.
  const std::int32_t b1 = (p >> 8) ^ p;
  const std::int32_t b2 = (b1 >> 8) ^ p;
  const std::int32_t b3 = (b2 >> 8) ^ p;
  return b3 & 255;
}

TEST(AStreamDeviceTest, UnscrambleKeepsZeroAndKeyBytes) {
  const std::array<std::uint8_t, 3> key{0x11, 0x22, 0x33};
  // The starts lie near zero, past one and two bytes of position, and below zero, so the shifts
  // carry high bits into the hash.
  for (const std::int32_t start : {0, 5, 300, 70000, -1, -70000}) {
    const std::array<std::uint8_t, 4> source{0x00, 0x41, 0xFF, 0x7E};
    std::array<std::uint8_t, 4> out{};
    SUnscrambleBytes(key.data(), 3, source.data(), out.data(), 4, start);
    for (int i = 0; i < 4; ++i) {
      // The key index is the hash modulo the key length: at start 300 the hash is 45, and 45 % 3 =
      // 0 picks 0x11.
      const std::uint8_t k = key[static_cast<std::size_t>(KeyHash(start + i) % 3)];
      const std::uint8_t b = source[static_cast<std::size_t>(i)];
      // Zero and the key byte pass unchanged, and every other byte is XORed with k. The XOR can
      // never produce 0 or k, so the mapping is its own inverse.
      EXPECT_EQ(out[static_cast<std::size_t>(i)], (b == 0 || b == k) ? b : (b ^ k))
          << start << " " << i;
    }
    // A byte equal to its key byte reads unchanged.
    const std::uint8_t k0 = key[static_cast<std::size_t>(KeyHash(start) % 3)];
    std::uint8_t same = k0;
    // Source and destination may be the same buffer.
    SUnscrambleBytes(key.data(), 3, &same, &same, 1, start);
    EXPECT_EQ(same, k0);
  }
}

TEST(AStreamDeviceTest, ReadThroughTheDeviceUnscramblesByPosition) {
  fdevtest::ScratchFolder folder;
  const std::string plain = "Hello, scrambled world";
  folder.Put("f", plain);
  TRefPtr<LFile> device = LFile::Create();
  device->SetPath(folder.Path("f"));
  device->SetScrambleKey(Key({7, 0x20, 0x9C}));
  device->Open(0);
  device->SetPosition(3);
  std::string got(5, '\0');
  // Reading 5 bytes from position 3 leaves the position at 8, where the next read starts.
  ASSERT_TRUE(AStreamDevice::Read(*device, got.data(), 5));
  std::string expected = plain.substr(3, 5);
  const TArray<std::uint8_t>& key = device->GetScrambleKey();
  SUnscrambleBytes(key.GetData(), key.GetCount(), reinterpret_cast<std::uint8_t*>(expected.data()),
                   reinterpret_cast<std::uint8_t*>(expected.data()), 5, 3);
  EXPECT_EQ(got, expected);
  // Makes sure the key changed at least one of the five bytes, so the equality above is not met by
  // plain bytes alone.
  EXPECT_NE(got, plain.substr(3, 5));

  // A short read unscrambles only the bytes read, ending at the position.
  std::string tail(64, '\0');
  std::uint32_t count = 0;
  ASSERT_TRUE(AStreamDevice::Read(*device, tail.data(), 64, &count));
  // The 22-byte text has 14 bytes after position 8, so a 64-byte request still succeeds and
  // reports 14.
  ASSERT_EQ(count, plain.size() - 8);
  std::string tailExpected = plain.substr(8);
  SUnscrambleBytes(
      key.GetData(), key.GetCount(), reinterpret_cast<std::uint8_t*>(tailExpected.data()),
      reinterpret_cast<std::uint8_t*>(tailExpected.data()), static_cast<std::int32_t>(count), 8);
  EXPECT_EQ(tail.substr(0, count), tailExpected);

  // No key, or an empty one, reads plain bytes.
  device->SetScrambleKey(TArray<std::uint8_t>(0));
  device->SetPosition(0);
  std::string raw(plain.size(), '\0');
  ASSERT_TRUE(AStreamDevice::Read(*device, raw.data(), static_cast<std::uint32_t>(raw.size())));
  EXPECT_EQ(raw, plain);
}

TEST(AStreamDeviceTest, Utf8BomNeedsAllThreeBytes) {
  const std::uint8_t bom[] = {0xEF, 0xBB, 0xBF};
  const std::uint8_t almost[] = {0xEF, 0xBB, 0xBE};
  EXPECT_TRUE(SIsUtf8Bom(bom));
  EXPECT_FALSE(SIsUtf8Bom(almost));
}

} // namespace
