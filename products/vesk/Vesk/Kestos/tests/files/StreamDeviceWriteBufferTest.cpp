/*
 * Tests TStreamDeviceWriteBuffer, which collects bytes written through AStreamDevice::Write and
 * hands them to the device's own Write in chunks of a fixed size, optionally deflating them first.
 * A recording device keeps each chunk it is given, so the chunk boundaries can be checked. Raw
 * deflate output is checked by inflating it with zlib.
 */
#include "Kestos/files/StreamDeviceWriteBuffer.h"

#include "Kestos/files/AStreamDevice.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

// Records every chunk handed to its own Write.
class RecordingDevice : public AStreamDevice {
public:
  bool CanRead() const override { return false; }
  bool CanWrite() const override { return true; }
  std::int64_t GetPosition() override { return 0; }
  void SetPosition(std::int64_t) override {}
  bool IsOpen() const override { return true; }
  void Open(std::int32_t) override {}
  void Close() override {}
  quorvan::filesystem::path GetPath() const override { return {}; }
  bool Read(void*, std::uint32_t, std::uint32_t*) override { return false; }
  // Each call stores one chunk, so the tests see exactly how the buffer split the data.
  void Write(const void* bytes, std::uint32_t count) override {
    mChunks.emplace_back(static_cast<const char*>(bytes), count);
  }

  std::string All() const {
    std::string all;
    for (const std::string& chunk : mChunks)
      all += chunk;
    return all;
  }

  std::vector<std::string> mChunks;
};

// Negative window bits select raw deflate with no zlib header; Z_FINISH must reach the stream end
// in one call, within the 1 MiB output.
std::string InflateRaw(const std::string& compressed) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
  std::string out(1 << 20, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  z.avail_in = static_cast<uInt>(compressed.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

TEST(StreamDeviceWriteBufferTest, HandsFullChunksAndKeepsTheRestUntilFlush) {
  TRefPtr<RecordingDevice> device(new RecordingDevice);
  TRefPtr<TStreamDeviceWriteBuffer> buffer(new TStreamDeviceWriteBuffer(*device, 4));
  device->SetWriteBuffer(buffer.Get());
  // With chunk size 4, 10 bytes give two full chunks and keep 2 bytes back.
  AStreamDevice::Write(*device, "0123456789", 10);
  EXPECT_EQ(device->mChunks, (std::vector<std::string>{"0123", "4567"}));
  EXPECT_EQ(buffer->GetFill(), 2u);
  buffer->Flush();
  EXPECT_EQ(device->mChunks.back(), "89");
  EXPECT_EQ(buffer->GetFill(), 0u);
  // Flushing an empty buffer hands nothing on; the chunk count stays 3.
  buffer->Flush();
  EXPECT_EQ(device->mChunks.size(), 3u);

  // Detached, writes go straight to the device.
  device->SetWriteBuffer(nullptr);
  AStreamDevice::Write(*device, "ab", 2);
  EXPECT_EQ(device->mChunks.back(), "ab");
}

TEST(StreamDeviceWriteBufferTest, DeflatesIntoARawStream) {
  TRefPtr<RecordingDevice> device(new RecordingDevice);
  // The third argument turns on deflating, in 16-byte output chunks.
  TRefPtr<TStreamDeviceWriteBuffer> buffer(new TStreamDeviceWriteBuffer(*device, 16, true));
  device->SetWriteBuffer(buffer.Get());
  std::string text;
  for (int i = 0; i < 2000; ++i)
    text += "line " + std::to_string(i % 37) + "\n";
  AStreamDevice::Write(*device, text.data(), static_cast<std::uint32_t>(text.size() / 2));
  AStreamDevice::Write(*device, text.data() + text.size() / 2,
                       static_cast<std::uint32_t>(text.size() - text.size() / 2));
  // Before Finish, only full chunks reach the device.
  for (const std::string& chunk : device->mChunks)
    EXPECT_EQ(chunk.size(), 16u);
  // Finish ends the deflate stream; after it, Write throws std::logic_error.
  buffer->Finish();
  EXPECT_EQ(buffer->GetFill(), 0u);
  const std::string compressed = device->All();
  // The text repeats only 37 distinct lines, so it compresses to under a quarter of its size.
  EXPECT_LT(compressed.size(), text.size() / 4);
  EXPECT_EQ(InflateRaw(compressed), text);
  EXPECT_THROW(buffer->Write("x", 1), std::logic_error);
}

TEST(StreamDeviceWriteBufferTest, EmptyDeflateStreamStillEnds) {
  TRefPtr<RecordingDevice> device(new RecordingDevice);
  // Never attached to the device; with no input, Finish still emits a complete stream that
  // inflates to nothing.
  TRefPtr<TStreamDeviceWriteBuffer> buffer(new TStreamDeviceWriteBuffer(*device, 1, true));
  buffer->Write("", 0);
  buffer->Finish();
  EXPECT_EQ(InflateRaw(device->All()), "");
}

} // namespace
