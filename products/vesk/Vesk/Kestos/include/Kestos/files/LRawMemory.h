// LRawMemory: the memory device over a plain block of bytes (data pointer
// and size). Without a block (after ResetMemory) the size is the largest
// value and positions are addresses in this process.
//
// Thread-safety: none. A device is used by one thread at a time.
#pragma once

#include "Kestos/files/AMemoryBase.h"
#include "Kestos/object/TRefPtr.h"

#include <cstdint>
#include <limits>

class LRawMemory : public ARawMemory {
public:
  // Mode -1, closed, position 0, no block (null data, size 0).
  static TRefPtr<LRawMemory> Create();

  // The same state, for a device the caller places.
  LRawMemory() = default;
  LRawMemory(const LRawMemory&) = delete;
  LRawMemory& operator=(const LRawMemory&) = delete;

  // The block's size; a size beyond the largest position answers that.
  std::int64_t GetSize() override;
  void ReadRaw(std::uint32_t count, void* destination) override;
  void WriteRaw(std::uint32_t count, const void* source) override;
  void SetMemory(void* data, std::uint64_t size) override;
  void SetMemory(const void* data, std::uint64_t size) override;
  void ResetMemory() override;

private:
  // The bytes [position, position + count) lie in the block.
  bool Holds(std::uint32_t count);
  std::uintptr_t Address();

  std::uint8_t* mData = nullptr;
  std::uint64_t mSize = 0;
};
