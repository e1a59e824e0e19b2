/*
 * Presents the range from start to start plus length of another device as a read-only device. Its
 * positions count from the window start, reads are clipped to the window, and writes always throw.
 */
#include "Kestos/files/TStreamDeviceWindow.h"

#include "Kestos/errors/TException.h"
#include "Kestos/files/AFile.h"
#include "Kestos/files/TStringPathConversions.h"

#include <limits>
#include <stdexcept>

TRefPtr<TStreamDeviceWindow> TStreamDeviceWindow::Create(const TRefPtr<AStreamDevice>& inner,
                                                         std::int64_t start, std::int64_t length) {
  return TRefPtr<TStreamDeviceWindow>(new TStreamDeviceWindow(inner, start, length));
}

TStreamDeviceWindow::TStreamDeviceWindow(const TRefPtr<AStreamDevice>& inner, std::int64_t start,
                                         std::int64_t length)
    : mInner(inner), mStart(start), mLength(length) {
  if (!mInner)
    throw std::invalid_argument("stream device window without a device");
  // Every window position then maps to an inner position without overflow.
  if (start < 0 || length < 0 || start > std::numeric_limits<std::int64_t>::max() - length)
    throw std::invalid_argument("stream device window outside the positions of a device");
}

std::int64_t TStreamDeviceWindow::GetPosition() {
  std::int64_t position = 0;
  // The inner device may have been moved anywhere; far before the start
  // still counts as before the window.
  if (__builtin_sub_overflow(mInner->GetPosition(), mStart, &position))
    return std::numeric_limits<std::int64_t>::min();
  return position;
}

void TStreamDeviceWindow::SetPosition(std::int64_t position) {
  // Position mLength is allowed, so a caller can stand at the end of the window.
  if (position < 0 || position > mLength)
    throw TException(AFile::sErrorSeek, quorvan::filesystem::SEscapedPathText(mInner->GetPath()));
  mInner->SetPosition(mStart + position);
}

void TStreamDeviceWindow::Open(std::int32_t mode) {
  mInner->Open(mode);
  // Opening always moves the inner device to the window's first byte.
  SetPosition(0);
}

bool TStreamDeviceWindow::Read(void* buffer, std::uint32_t count, std::uint32_t* countRead) {
  const std::int64_t position = GetPosition();
  // The inner device stands outside the window when it was moved directly.
  if (position < 0 || position > mLength)
    throw TException(AFile::sErrorRead);
  std::int64_t n = count;
  // With length 100, position 90 and count 20, a caller with countRead gets 10 bytes. Without
  // countRead, the read throws.
  if (n > mLength - position) {
    if (!countRead)
      throw TException(AFile::sErrorRead);
    n = mLength - position;
  }
  return AStreamDevice::Read(*mInner, buffer, static_cast<std::uint32_t>(n), countRead);
}

void TStreamDeviceWindow::Write(const void*, std::uint32_t) {
  throw TException(AFile::sErrorWrite, quorvan::filesystem::SEscapedPathText(mInner->GetPath()));
}
