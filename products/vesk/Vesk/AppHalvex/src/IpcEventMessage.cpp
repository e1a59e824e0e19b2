#include "AppHalvex/IpcEventMessage.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace {

constexpr std::size_t kHeaderSize = 8;

void PutLittleEndian32(unsigned char* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::int32_t GetLittleEndian32(const unsigned char* in) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = (value << 8) | in[i];
  return static_cast<std::int32_t>(value);
}

// Events are almost always ASCII, which needs no general converter. Copies
// every unit, then says whether they were all ASCII.
template <class In, class Out> bool CopyAscii(const In* in, std::size_t count, Out* out) {
  In all = 0;
  std::size_t i = 0;
  // Blocks of a fixed size, copied in first so that the compiler need not
  // fear that a unit written changes one still to be read: vector code.
  for (; i + 16 <= count; i += 16) {
    In block[16];
    std::memcpy(block, in + i, sizeof block);
    for (std::size_t j = 0; j < 16; ++j) {
      all |= block[j];
      out[i + j] = static_cast<Out>(block[j]);
    }
  }
  for (; i < count; ++i) {
    all |= in[i];
    out[i] = static_cast<Out>(in[i]);
  }
  return all < 0x80;
}

// Empty when the text is not all ASCII.
std::vector<unsigned char> EncodeAscii(std::u16string_view name, std::u16string_view payload) {
  const std::size_t nameSize = name.size() + 1;
  const std::size_t payloadSize = payload.size() + 1;
  // Value-initialised, so the terminating NULs are in place.
  std::vector<unsigned char> message(kHeaderSize + nameSize + payloadSize);
  PutLittleEndian32(message.data(), static_cast<std::uint32_t>(nameSize));
  PutLittleEndian32(message.data() + 4, static_cast<std::uint32_t>(payloadSize));
  if (!CopyAscii(name.data(), name.size(), message.data() + kHeaderSize) ||
      !CopyAscii(payload.data(), payload.size(), message.data() + kHeaderSize + nameSize))
    return {};
  return message;
}

// The text of one field: up to its first NUL, or all of it.
TString FieldText(const char* bytes, std::size_t size) {
  const auto* nul = static_cast<const char*>(std::memchr(bytes, 0, size));
  const std::size_t length = nul ? static_cast<std::size_t>(nul - bytes) : size;
  if (length == 0)
    return TString();
  // Too long for a TString buffer: the converter reports it.
  if (length > (INT32_MAX - 2) / 2)
    return TString::FromUtf8(bytes, size);
  TString text;
  char16_t* units = text.AllocateBuffer(static_cast<int>(2 * length + 2));
  if (!CopyAscii(reinterpret_cast<const unsigned char*>(bytes), length, units))
    return TString::FromUtf8(bytes, size);
  units[length] = 0;
  return text;
}

} // namespace

std::vector<unsigned char> SEncodeIpcEvent(const TString& name, const TString& payload) {
  if (std::vector<unsigned char> message = EncodeAscii(name.View(), payload.View());
      !message.empty())
    return message;

  const TArray<char> nameBytes = name.ToUtf8();
  const TArray<char> payloadBytes = payload.ToUtf8();
  const auto nameSize = static_cast<std::uint32_t>(nameBytes.GetByteSize());
  const auto payloadSize = static_cast<std::uint32_t>(payloadBytes.GetByteSize());

  std::vector<unsigned char> message(kHeaderSize + std::size_t{nameSize} + payloadSize);
  PutLittleEndian32(message.data(), nameSize);
  PutLittleEndian32(message.data() + 4, payloadSize);
  std::memcpy(message.data() + kHeaderSize, nameBytes.GetData(), nameSize);
  std::memcpy(message.data() + kHeaderSize + nameSize, payloadBytes.GetData(), payloadSize);
  return message;
}

std::optional<std::pair<TString, TString>> SDecodeIpcEvent(const unsigned char* bytes,
                                                           std::size_t size) {
  if (size < kHeaderSize)
    return std::nullopt;
  // Signed, and summed in 64 bits: hostile sizes can neither wrap around nor
  // reach past the message.
  const std::int64_t nameSize = GetLittleEndian32(bytes);
  const std::int64_t payloadSize = GetLittleEndian32(bytes + 4);
  if (nameSize < 1 || payloadSize < 1)
    return std::nullopt;
  if (static_cast<std::int64_t>(size) !=
      static_cast<std::int64_t>(kHeaderSize) + nameSize + payloadSize)
    return std::nullopt;

  const auto* name = reinterpret_cast<const char*>(bytes + kHeaderSize);
  const char* payload = name + nameSize;
  try {
    return std::pair<TString, TString>(FieldText(name, static_cast<std::size_t>(nameSize)),
                                       FieldText(payload, static_cast<std::size_t>(payloadSize)));
  } catch (const std::length_error&) {
    // A field longer than a TString can hold is as unusable as a bad size.
    return std::nullopt;
  }
}
