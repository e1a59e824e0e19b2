// Decoding of arbitrary tagged IPC messages: the carried bytes stay inside
// the message, and the receiver emits exactly the decoded signal.

#include "AppHalvex/TaggedIpcMessage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<unsigned char> message(data, data + size);
  TIpcMessage decoded = SDecodeIpcMessage(message);
  const int index = decoded.index();
  const int expected = size == 0 || message[0] > 4 ? 0 : message[0] + 1;
  if (index != expected)
    std::abort();

  int emitted = -1;
  TIpcBytesView carried;
  TIpcMessageSignals signals;
  signals.mNotification0.connect([&] { emitted = 1; });
  signals.mNotification1.connect([&] { emitted = 2; });
  signals.mNotification2.connect([&] { emitted = 3; });
  signals.mNotification3.connect([&] { emitted = 4; });
  signals.mBytesReceived.connect([&](TIpcBytesView bytes) {
    emitted = 5;
    carried = bytes;
    // Every byte of the view is read while it is valid.
    unsigned sum = 0;
    for (unsigned char byte : bytes)
      sum += byte;
    if (bytes.size() != size - 1 || sum == 0xFFFFFFFFu)
      std::abort();
  });
  SEmitIpcMessage(signals, decoded);
  if (emitted != (index == 0 ? -1 : index) || !decoded.valueless_by_exception())
    std::abort();
  if (index == 5 && SEncodeTaggedBytes(carried) != message)
    std::abort();
  return 0;
}
