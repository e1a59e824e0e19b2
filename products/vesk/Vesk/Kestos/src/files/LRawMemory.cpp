/*
 * A device that reads and copies bytes at the current position inside a memory block the caller
 * supplies and keeps owning. Holds checks every transfer against the size, and ResetMemory
 * switches to a mode where the position itself is used as an address.
 */
#include "Kestos/files/LRawMemory.h"

#include "Kestos/errors/TException.h"

#include <algorithm>
#include <cstring>

namespace {

// Sizes above the largest signed 64-bit value are reported as that value.
constexpr std::uint64_t kLargestPosition = std::numeric_limits<std::int64_t>::max();

} // namespace

TRefPtr<LRawMemory> LRawMemory::Create() {
  return TRefPtr<LRawMemory>(new LRawMemory);
}

std::int64_t LRawMemory::GetSize() {
  return static_cast<std::int64_t>(std::min(mSize, kLargestPosition));
}

bool LRawMemory::Holds(std::uint32_t count) {
  // Without overflow: position and count are each checked against what is
  // left, never added first.
  const std::int64_t position = GetPosition();
  const std::int64_t size = GetSize();
  // With size 10 and position 8, a count of 2 fits (2 <= 10 - 8), while a count of 3 throws.
  return position >= 0 && position <= size && count <= size - position;
}

std::uintptr_t LRawMemory::Address() {
  // Without a block the data pointer is null and the position is the address.
  return reinterpret_cast<std::uintptr_t>(mData) + static_cast<std::uintptr_t>(GetPosition());
}

void LRawMemory::ReadRaw(std::uint32_t count, void* destination) {
  if (!Holds(count))
    throw TException(TLocalizedText("Reading past end-of-data"));
  if (count > 0)
    std::memcpy(destination, reinterpret_cast<const void*>(Address()), count);
}

void LRawMemory::WriteRaw(std::uint32_t count, const void* source) {
  if (!Holds(count))
    throw TException(TLocalizedText("Writing past end-of-data"));
  if (count > 0)
    std::memcpy(reinterpret_cast<void*>(Address()), source, count);
}

void LRawMemory::SetMemory(void* data, std::uint64_t size) {
  mData = static_cast<std::uint8_t*>(data);
  mSize = size;
}

void LRawMemory::SetMemory(const void* data, std::uint64_t size) {
  // The const overload stores the same pointer, so writes reach the caller's block.
  SetMemory(const_cast<void*>(data), size);
}

void LRawMemory::ResetMemory() {
  mData = nullptr;
  // With the maximum size, Holds bounds transfers only by the largest signed position.
  mSize = std::numeric_limits<std::uint64_t>::max();
}
