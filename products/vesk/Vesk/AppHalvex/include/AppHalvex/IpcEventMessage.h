// The event message of the link to Vesk, in both directions: the name size N
// and the payload size P as little-endian 32-bit numbers, then the name and
// the payload in UTF-8, each followed by a NUL that its size counts. The
// message is exactly 8 + N + P bytes.
//
// Thread-safety: pure functions; TString values belong to the calling thread.
#pragma once

#include "Kestos/text/TString.h"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

std::vector<unsigned char> SEncodeIpcEvent(const TString& name, const TString& payload);

// Nothing when the message is shorter than 8 bytes, a size is below 1, the
// length is not exactly 8 + N + P, or a field is too long for a TString. Each
// field ends at its first NUL; a field without one is taken whole. Invalid
// UTF-8 becomes U+FFFD.
std::optional<std::pair<TString, TString>> SDecodeIpcEvent(const unsigned char* bytes,
                                                           std::size_t size);
inline std::optional<std::pair<TString, TString>>
SDecodeIpcEvent(const std::vector<unsigned char>& message) {
  return SDecodeIpcEvent(message.data(), message.size());
}
