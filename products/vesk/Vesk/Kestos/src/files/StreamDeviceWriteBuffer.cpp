/*
 * Gathers writes into one fixed-size chunk and hands the chunk to the target device whenever it
 * fills. When deflate is on, the same chunk receives raw deflate output instead of the plain
 * bytes. Finish must be called to end the deflate stream and pass on the last partial chunk,
 * because the destructor only frees the zlib state and writes nothing.
 */
#include "Kestos/files/StreamDeviceWriteBuffer.h"

#include "Kestos/files/AStreamDevice.h"

#include <zlib.h>
#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

struct TStreamDeviceWriteBuffer::TZStream {
  z_stream mStream{};
};

TStreamDeviceWriteBuffer::TStreamDeviceWriteBuffer(AStreamDevice& target, std::int32_t capacity,
                                                   bool deflate)
    : mCapacity(std::max(capacity, 1)), mDeflate(deflate), mTarget(target) {
  mChunk.reset(new std::uint8_t[static_cast<std::size_t>(mCapacity)]);
  if (mDeflate) {
    mZStream = std::make_unique<TZStream>();
    // Negative window bits: a raw deflate stream without header or checksum.
    if (deflateInit2(&mZStream->mStream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::bad_alloc();
  }
}

TStreamDeviceWriteBuffer::~TStreamDeviceWriteBuffer() {
  if (mDeflate)
    deflateEnd(&mZStream->mStream);
}

void TStreamDeviceWriteBuffer::HandChunk(std::uint32_t count) {
  // The fill is cleared first: a device that throws must not see the same
  // bytes again on the next write.
  mFill = 0;
  mTarget.Write(mChunk.get(), count);
}

void TStreamDeviceWriteBuffer::Write(const void* bytes, std::uint32_t count) {
  if (mDeflate) {
    Deflate(bytes, count, Z_NO_FLUSH);
    return;
  }
  const auto* source = static_cast<const std::uint8_t*>(bytes);
  const auto capacity = static_cast<std::uint32_t>(mCapacity);
  while (count > 0) {
    // With capacity 4, a fill of 3 and 6 bytes written: 1 byte completes the chunk and it is
    // handed on, the next 4 are handed on, and 1 byte remains with a fill of 1.
    const std::uint32_t n = std::min(count, capacity - mFill);
    std::memcpy(mChunk.get() + mFill, source, n);
    mFill += n;
    source += n;
    count -= n;
    if (mFill == capacity)
      HandChunk(capacity);
  }
}

void TStreamDeviceWriteBuffer::Deflate(const void* bytes, std::uint32_t count, int flush) {
  z_stream& z = mZStream->mStream;
  const auto capacity = static_cast<std::uint32_t>(mCapacity);
  z.next_in = static_cast<Bytef*>(const_cast<void*>(bytes));
  z.avail_in = count;
  for (;;) {
    z.next_out = mChunk.get() + mFill;
    z.avail_out = capacity - mFill;
    const int result = deflate(&z, flush);
    if (result == Z_STREAM_ERROR)
      throw std::logic_error("deflate stream written after its end");
    mFill = capacity - z.avail_out;
    const bool full = mFill == capacity;
    // A full chunk is handed on before the next round, so deflate always gets free output room.
    if (full)
      HandChunk(capacity);
    if (flush == Z_FINISH) {
      // Done once zlib has written the end and had room to spare.
      if (result == Z_STREAM_END && !full)
        break;
    } else if (z.avail_in == 0) {
      break;
    }
  }
}

void TStreamDeviceWriteBuffer::Flush() {
  // Only bytes already in the chunk are passed on. Data held inside zlib stays there.
  if (mFill > 0)
    HandChunk(mFill);
}

void TStreamDeviceWriteBuffer::Finish() {
  if (mDeflate)
    Deflate(nullptr, 0, Z_FINISH);
  // The end of the deflate stream is written into the chunk first, and Flush then passes it on.
  Flush();
}
