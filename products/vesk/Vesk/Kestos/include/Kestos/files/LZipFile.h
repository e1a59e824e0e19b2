// AZipFile and LZipFile: the file device of gzip-compressed files. An
// LZipFile sits on an inner AFile that opens, closes, names and times the
// file; zlib's gzip stream runs on a duplicate of the inner device's
// descriptor. Positions and counts are those of the uncompressed data. Mode 0
// reads, mode 1 writes (committed when Close closes the inner device), mode 2
// opens only the inner device.
//
// Thread-safety: none. A device and its inner device are used by one thread
// at a time.
#pragma once

#include "Kestos/files/AFile.h"
#include "Kestos/object/TRefPtr.h"

#include <cstdint>

struct gzFile_s;

class AZipFile : public AAbstractFileDevice {};

class LZipFile : public AZipFile {
public:
  // Closed, over \p inner. Throws std::invalid_argument when it is null.
  static TRefPtr<LZipFile> Create(const TRefPtr<AFile>& inner);

  explicit LZipFile(const TRefPtr<AFile>& inner);
  LZipFile(const LZipFile&) = delete;
  LZipFile& operator=(const LZipFile&) = delete;
  // Closes as Close does, swallowing its errors, then lets the inner device
  // go.
  ~LZipFile() override;

  bool CanRead() const override { return mInner->CanRead(); }
  bool CanWrite() const override { return mInner->CanWrite(); }
  // The uncompressed position; -1 without a gzip stream.
  std::int64_t GetPosition() override;
  // Backwards only while reading (zlib decompresses again from the start);
  // raises sErrorSeek when zlib refuses.
  void SetPosition(std::int64_t position) override;
  bool IsOpen() const override { return CanRead(); }
  // The compressed size while reading, else 0.
  std::int64_t GetSize() override;
  void Open(std::int32_t mode) override;
  // Closes the gzip stream and then the inner device. When the compressed
  // data could not all be written, the inner device stays open, so the
  // target is not replaced, and sErrorClose is raised.
  void Close() override;
  quorvan::filesystem::path GetPath() const override { return mInner->GetPath(); }
  // The inner device's only; the gzip stream keeps what it holds.
  void Flush() override { mInner->Flush(); }
  bool Read(void* buffer, std::uint32_t count, std::uint32_t* countRead = nullptr) override;
  void Write(const void* bytes, std::uint32_t count) override;

  void SetPath(const quorvan::filesystem::path& path) override { mInner->SetPath(path); }
  void SetFileType(std::uint32_t fileType) override { mInner->SetFileType(fileType); }
  std::uint32_t GetFileType() const override { return mInner->GetFileType(); }
  bool Exists() const override { return mInner->Exists(); }
  std::int64_t GetModificationTime(bool noThrow, bool flushFirst) override {
    return mInner->GetModificationTime(noThrow, flushFirst);
  }
  void SetModificationTime(std::uint32_t secondsSince1970) override {
    mInner->SetModificationTime(secondsSince1970);
  }

private:
  [[noreturn]] void Fail(const TLocalizedText& text) const;

  gzFile_s* mStream = nullptr;
  // The stream compresses; a failed write keeps Close from committing.
  bool mWriting = false;
  bool mWriteFailed = false;
  TRefPtr<AFile> mInner;
};
