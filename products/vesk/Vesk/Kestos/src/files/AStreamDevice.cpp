/*
 * The static Read unscrambles what a device returns whenever that device has a scramble key. The
 * static Write sends bytes through the device's write buffer when one is set, and straight to the
 * device otherwise.
 */
#include "Kestos/files/AStreamDevice.h"

#include "Kestos/files/StreamDeviceWriteBuffer.h"

AStreamDevice::AStreamDevice() = default;
AStreamDevice::~AStreamDevice() = default;

// The key is applied after the read, using the position the device reports once the read is done,
// so each byte is unscrambled by its own file offset. For example, 100 bytes read ending at 612
// start at 512.
bool AStreamDevice::Read(AStreamDevice& device, void* buffer, std::uint32_t count,
                         std::uint32_t* countRead) {
  if (!device.Read(buffer, count, countRead))
    return false;
  const TArray<std::uint8_t>& key = device.mScrambleKey;
  if (key.GetCount() == 0)
    return true;
  const std::uint32_t n = countRead ? *countRead : count;
  const std::int64_t end = device.Position();
  // The transform works on 32-bit positions, as the scrambled files were made.
  const std::int32_t start = static_cast<std::int32_t>(end - static_cast<std::int64_t>(n));
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  SUnscrambleBytes(key.GetData(), key.GetCount(), bytes, bytes, static_cast<std::int32_t>(n),
                   start);
  return true;
}

void AStreamDevice::Write(AStreamDevice& device, const void* bytes, std::uint32_t count) {
  if (device.mWriteBuffer)
    device.mWriteBuffer->Write(bytes, count);
  else
    device.Write(bytes, count);
}

void AStreamDevice::SetWriteBuffer(TStreamDeviceWriteBuffer* buffer) {
  mWriteBuffer = buffer;
}

void SUnscrambleBytes(const std::uint8_t* key, std::int32_t keyLength, const std::uint8_t* source,
                      std::uint8_t* destination, std::int32_t count, std::int32_t startPosition) {
  if (!key || keyLength <= 0)
    return;
  for (std::int32_t i = 0; i < count; ++i) {
    // Wrapping 32-bit arithmetic; >> on a negative value is arithmetic.
    const auto p = static_cast<std::int32_t>(static_cast<std::uint32_t>(startPosition) +
                                             static_cast<std::uint32_t>(i));
    const std::int32_t h = ((((p >> 8) ^ p) >> 8 ^ p) >> 8 ^ p) & 255;
    const std::uint8_t k = key[h % keyLength];
    const std::uint8_t b = source[i];
    // Zero bytes and bytes equal to the key byte pass unchanged, and XOR can turn no other byte
    // into either of them. The same call therefore undoes itself.
    destination[i] = (b == 0 || b == k) ? b : static_cast<std::uint8_t>(b ^ k);
  }
}

// Reads three bytes, so the caller must supply at least three.
bool SIsUtf8Bom(const std::uint8_t* bytes) {
  return bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
}
