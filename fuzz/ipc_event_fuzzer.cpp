// Decoding of arbitrary IPC event messages: hostile sizes never reach past
// the message, and whatever decodes survives encoding and decoding again.

#include "AppHalvex/IpcEventMessage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void check(const unsigned char* data, std::size_t size) {
  const auto decoded = SDecodeIpcEvent(data, size);
  if (!decoded)
    return;
  const auto again = SDecodeIpcEvent(SEncodeIpcEvent(decoded->first, decoded->second));
  if (!again || again->first != decoded->first || again->second != decoded->second)
    std::abort();
}

void put32(unsigned char* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<unsigned char>(value >> (8 * i));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // As given, so that the sizes are whatever the fuzzer makes them.
  check(data, size);

  // With sizes that add up, so that the fields are decoded as well.
  if (size < 10)
    return 0;
  std::vector<unsigned char> message(data, data + size);
  const auto body = static_cast<std::uint32_t>(size - 8);
  const std::uint32_t nameSize = 1 + data[0] % (body - 1);
  put32(message.data(), nameSize);
  put32(message.data() + 4, body - nameSize);
  if (!SDecodeIpcEvent(message))
    std::abort();
  check(message.data(), message.size());
  return 0;
}
