/*
 * Gives in-memory blocks the stream-device interface. Open sets the mode and rewinds, and Read and
 * Write move a position over the block. GetSize, ReadRaw and WriteRaw supply the size and the byte
 * copies.
 */
#include "Kestos/files/AMemoryBase.h"

#include "Kestos/errors/TException.h"

const TLocalizedText AMemoryBase::sErrorRead("AMemoryBase", "sErrorRead");

bool AMemoryBase::CanRead() const {
  return mOpen && (mMode == kModeRead || mMode == kModeReadWrite);
}

bool AMemoryBase::CanWrite() const {
  return mOpen && (mMode == kModeWrite || mMode == kModeReadWrite);
}

void AMemoryBase::Open(std::int32_t mode) {
  mMode = mode;
  mOpen = true;
  mPosition = 0;
}

// Reading past the end throws unless countRead is given; in that case the read is cut short.
// Example: size 10, position 8 and count 5 read 2 bytes, set *countRead to 2 and leave the
// position at 10.
bool AMemoryBase::Read(void* buffer, std::uint32_t count, std::uint32_t* countRead) {
  const std::int64_t size = GetSize();
  // A position before the block or past its end would make the count left
  // negative or larger than the block.
  if (mPosition < 0 || mPosition > size)
    throw TException(sErrorRead);
  std::int64_t n = count;
  if (n > size - mPosition) {
    if (!countRead)
      throw TException(sErrorRead);
    n = size - mPosition;
  }
  if (n > 0) {
    ReadRaw(static_cast<std::uint32_t>(n), buffer);
    mPosition += n;
  }
  if (countRead)
    *countRead = static_cast<std::uint32_t>(n);
  return true;
}

void AMemoryBase::Write(const void* bytes, std::uint32_t count) {
  if (count == 0)
    return;
  WriteRaw(count, bytes);
  mPosition += count;
}
