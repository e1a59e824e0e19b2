// TStreamDeviceWindow: a fixed stretch of another device shown as a device
// of its own, positions counted from the stretch's start. Reads go through
// the inner device's AStreamDevice::Read, so its scramble transform applies;
// the window does not write.
//
// Thread-safety: none. A window and its inner device are used by one thread
// at a time.
#pragma once

#include "Kestos/files/AStreamDevice.h"
#include "Kestos/object/TRefPtr.h"

#include <cstdint>

class TStreamDeviceWindow : public AStreamDevice {
public:
  // The window [start, start + length) of \p inner. Throws
  // std::invalid_argument for a null device, a negative start or length, or
  // an end beyond the largest position.
  static TRefPtr<TStreamDeviceWindow> Create(const TRefPtr<AStreamDevice>& inner,
                                             std::int64_t start, std::int64_t length);

  TStreamDeviceWindow(const TRefPtr<AStreamDevice>& inner, std::int64_t start, std::int64_t length);
  TStreamDeviceWindow(const TStreamDeviceWindow&) = delete;
  TStreamDeviceWindow& operator=(const TStreamDeviceWindow&) = delete;

  bool CanRead() const override { return mInner->CanRead(); }
  bool CanWrite() const override { return mInner->CanWrite(); }
  std::int64_t GetPosition() override;
  // Outside 0 to the length raises AFile::sErrorSeek and keeps the position.
  void SetPosition(std::int64_t position) override;
  bool IsOpen() const override { return mInner->IsOpen(); }
  bool IsSeekable() const override { return true; }
  std::int64_t GetSize() override { return mLength; }
  // Opens the inner device and goes to the window's start.
  void Open(std::int32_t mode) override;
  void Close() override { mInner->Close(); }
  quorvan::filesystem::path GetPath() const override { return {}; }
  // Past the window's end raises AFile::sErrorRead without \p countRead and
  // shortens the read with it.
  bool Read(void* buffer, std::uint32_t count, std::uint32_t* countRead = nullptr) override;
  // Raises AFile::sErrorWrite: a window only reads.
  void Write(const void* bytes, std::uint32_t count) override;

private:
  TRefPtr<AStreamDevice> mInner;
  std::int64_t mStart;
  std::int64_t mLength;
};
