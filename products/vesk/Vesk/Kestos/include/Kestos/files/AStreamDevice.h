// AStreamDevice: the byte-stream interface of the older class family (files,
// memory blocks, gzip files). A device is opened in a mode (0 read, 1 write
// through a temporary file committed on close, 2 read and write in place),
// read and written at its position, and closed. Reads through
// AStreamDevice::Read undo the device's byte scramble when it holds a key;
// writes through AStreamDevice::Write pass the attached write buffer when
// there is one.
//
// Thread-safety: none. A device is used by one thread at a time.
#pragma once

#include "Kestos/object/TForgetable.h"
#include "Kestos/object/TRefPtr.h"
#include "Kestos/text/TString.h"

#include "quorvan/filesystem/Path.h"

#include <cstdint>

class TStreamDeviceWriteBuffer;

class AStreamDevice : public TForgetable {
public:
  enum TOpenMode : std::int32_t {
    kModeRead = 0,
    kModeWrite = 1,     // through a temporary file, committed on close
    kModeReadWrite = 2, // in place, the file created when missing
  };

  // What GetSize answers when a device does not know its size.
  static constexpr std::int64_t kSizeUnknown = -2147483648LL;

  AStreamDevice();
  ~AStreamDevice() override;

  virtual bool CanRead() const = 0;
  virtual bool CanWrite() const = 0;
  virtual std::int64_t GetPosition() = 0;
  virtual void SetPosition(std::int64_t position) = 0;
  virtual bool IsOpen() const = 0;
  virtual std::int64_t Position() { return GetPosition(); }
  virtual bool IsSeekable() const { return false; }
  virtual std::int64_t GetSize() { return kSizeUnknown; }
  virtual void Open(std::int32_t mode) = 0;
  virtual void Close() = 0;
  virtual quorvan::filesystem::path GetPath() const = 0;
  virtual void Flush() {}
  // With \p countRead: stores the bytes read and answers false only on a
  // stream error. Without: a short read raises.
  virtual bool Read(void* buffer, std::uint32_t count, std::uint32_t* countRead = nullptr) = 0;
  virtual void Write(const void* bytes, std::uint32_t count) = 0;

  // The virtual Read, then the scramble transform over the bytes read.
  static bool Read(AStreamDevice& device, void* buffer, std::uint32_t count,
                   std::uint32_t* countRead = nullptr);
  // Through the attached write buffer when there is one, else the virtual
  // Write.
  static void Write(AStreamDevice& device, const void* bytes, std::uint32_t count);

  // No key, or an empty one, reads bytes unchanged.
  void SetScrambleKey(const TArray<std::uint8_t>& key) { mScrambleKey = key; }
  const TArray<std::uint8_t>& GetScrambleKey() const { return mScrambleKey; }

  // At most one buffer; null detaches it (without flushing it).
  void SetWriteBuffer(TStreamDeviceWriteBuffer* buffer);
  TStreamDeviceWriteBuffer* GetWriteBuffer() const { return mWriteBuffer.Get(); }

private:
  TArray<std::uint8_t> mScrambleKey;
  TRefPtr<TStreamDeviceWriteBuffer> mWriteBuffer;
};

// The scramble transform over a caller's buffer: \p count bytes of \p source,
// which stood at \p startPosition of a stream, into \p destination (may be
// the same buffer). Bytes that are 0 or equal to their key byte stay.
void SUnscrambleBytes(const std::uint8_t* key, std::int32_t keyLength, const std::uint8_t* source,
                      std::uint8_t* destination, std::int32_t count, std::int32_t startPosition);

// The bytes (at least three) begin with the UTF-8 byte-order mark EF BB BF.
bool SIsUtf8Bom(const std::uint8_t* bytes);
