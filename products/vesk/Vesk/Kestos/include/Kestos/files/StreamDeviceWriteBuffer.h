// TStreamDeviceWriteBuffer: collects the bytes written to a device into
// chunks of a fixed capacity and hands each full chunk to the device's own
// Write, optionally compressing on the way (raw deflate, no zlib or gzip
// header). Attach one with AStreamDevice::SetWriteBuffer; the buffer does
// not own the device.
//
// Thread-safety: none; it belongs to its device's thread.
#pragma once

#include "Kestos/object/TForgetable.h"

#include <cstdint>
#include <memory>

class AStreamDevice;

class TStreamDeviceWriteBuffer : public TForgetable {
public:
  static constexpr std::int32_t kDefaultCapacity = 65536;

  // \p capacity below 1 counts as 1. Throws std::bad_alloc when zlib cannot
  // set up its stream.
  TStreamDeviceWriteBuffer(AStreamDevice& target, std::int32_t capacity = kDefaultCapacity,
                           bool deflate = false);
  TStreamDeviceWriteBuffer(const TStreamDeviceWriteBuffer&) = delete;
  TStreamDeviceWriteBuffer& operator=(const TStreamDeviceWriteBuffer&) = delete;
  // Frees the chunk and the deflate state; waiting bytes are dropped.
  ~TStreamDeviceWriteBuffer() override;

  void Write(const void* bytes, std::uint32_t count);
  // Hands the waiting bytes to the device; zlib's own pending output stays.
  void Flush();
  // Ends the deflate stream (its pending output and end block), then
  // Flush. Without deflate, only Flush. No Write may follow.
  void Finish();

  std::int32_t GetCapacity() const { return mCapacity; }
  std::uint32_t GetFill() const { return mFill; }
  bool IsDeflating() const { return mDeflate; }

private:
  struct TZStream;

  void HandChunk(std::uint32_t count);
  void Deflate(const void* bytes, std::uint32_t count, int flush);

  std::unique_ptr<std::uint8_t[]> mChunk;
  std::int32_t mCapacity;
  std::uint32_t mFill = 0;
  bool mDeflate;
  std::unique_ptr<TZStream> mZStream;
  AStreamDevice& mTarget;
};
