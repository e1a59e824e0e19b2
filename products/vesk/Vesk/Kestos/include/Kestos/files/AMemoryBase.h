// AMemoryBase and ARawMemory: stream devices over a block of memory that the
// caller owns. AMemoryBase keeps the mode, the open flag and the position and
// reads and writes through ReadRaw and WriteRaw; ARawMemory adds the
// operations that hand the device its block (LRawMemory.h implements them).
// Positions outside the block are accepted by SetPosition; transfers there
// raise and leave the position as it was.
//
// Thread-safety: none. A device is used by one thread at a time.
#pragma once

#include "Kestos/files/AStreamDevice.h"
#include "Kestos/text/LocalizedText.h"

#include <cstdint>

class AMemoryBase : public AStreamDevice {
public:
  bool CanRead() const override;
  bool CanWrite() const override;
  std::int64_t GetPosition() override { return mPosition; }
  void SetPosition(std::int64_t position) override { mPosition = position; }
  bool IsOpen() const override { return CanRead() || CanWrite(); }
  bool IsSeekable() const override { return true; }
  std::int64_t GetSize() override = 0;
  // Any mode; the position goes back to 0.
  void Open(std::int32_t mode) override;
  void Close() override { mOpen = false; }
  quorvan::filesystem::path GetPath() const override { return {}; }
  void Flush() override {}
  // Neither checks the mode or the open flag. Read past the end raises
  // sErrorRead without \p countRead and shortens the read with it.
  bool Read(void* buffer, std::uint32_t count, std::uint32_t* countRead = nullptr) override;
  void Write(const void* bytes, std::uint32_t count) override;

  // \p count bytes at the position; the position does not move. Raise when
  // the bytes are not all inside the block.
  virtual void ReadRaw(std::uint32_t count, void* destination) = 0;
  virtual void WriteRaw(std::uint32_t count, const void* source) = 0;

  static const TLocalizedText sErrorRead;

private:
  std::int32_t mMode = -1;
  bool mOpen = false;
  std::int64_t mPosition = 0;
};

class ARawMemory : public AMemoryBase {
public:
  // The device reads and writes \p size bytes at \p data; it does not own
  // them.
  virtual void SetMemory(void* data, std::uint64_t size) = 0;
  // A block that is only read; the caller must not write through the
  // device.
  virtual void SetMemory(const void* data, std::uint64_t size) = 0;
  // No block: positions are memory addresses that the caller vouches for.
  virtual void ResetMemory() = 0;
};
