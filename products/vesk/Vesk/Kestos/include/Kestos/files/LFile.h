// LFile: the platform file device, a C runtime stream over a file. Mode 1
// never touches the target before Close: the bytes go to a temporary file
// "QuorvanTmp-NNNN" in the target's folder, and Close replaces the target
// with it in one rename (keeping the target's mode bits). A write that failed,
// a failed commit or a device destroyed while writing leaves the target as
// it was and removes the temporary file.
//
// Thread-safety: none. A device is used by one thread at a time.
#pragma once

#include "Kestos/files/AFile.h"
#include "Kestos/object/TRefPtr.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class LFile : public AFile {
public:
  static constexpr std::int32_t kDefaultBufferSize = 4096;

  // Closed, no path, file type 0.
  static TRefPtr<LFile> Create();

  LFile() = default;
  LFile(const LFile&) = delete;
  LFile& operator=(const LFile&) = delete;
  // Closes without committing; never throws.
  ~LFile() override;

  bool CanRead() const override { return mState == EState::kRead || mState == EState::kReadWrite; }
  bool CanWrite() const override {
    return mState == EState::kReadWrite || WritesThroughTemporary();
  }
  std::int64_t GetPosition() override;
  void SetPosition(std::int64_t position) override;
  bool IsOpen() const override { return true; }
  std::int64_t GetSize() override;
  void Open(std::int32_t mode) override;
  void Close() override;
  quorvan::filesystem::path GetPath() const override;
  void Flush() override;
  bool Read(void* buffer, std::uint32_t count, std::uint32_t* countRead = nullptr) override;
  void Write(const void* bytes, std::uint32_t count) override;

  void SetPath(const quorvan::filesystem::path& path) override;
  void SetFileType(std::uint32_t fileType) override;
  std::uint32_t GetFileType() const override { return mFileType; }
  bool Exists() const override;
  std::int64_t GetModificationTime(bool noThrow, bool flushFirst) override;
  void SetModificationTime(std::uint32_t secondsSince1970) override;

  std::int64_t GetFileSize() override;
  void Truncate() override;
  std::int32_t SetBufferSize(std::int32_t size) override;
  bool TryLock() override;
  void Unlock() override;
  bool CanOpenForAppend() override;
  int FileDescriptor() override;

  // The leaf name of the temporary file while open in mode 1, else empty.
  const std::u16string& GetTemporaryName() const { return mTemporaryName; }

private:
  // What the device is open for.
  enum class EState : std::uint8_t {
    kClosed,
    kRead,           // mode 0
    kWriteTemporary, // mode 1: Close commits the temporary file
    kWriteFailed,    // mode 1 after a failed write: Close discards the temporary file
    kReadWrite,      // mode 2, in place
  };

  bool WritesThroughTemporary() const {
    return mState == EState::kWriteTemporary || mState == EState::kWriteFailed;
  }
  [[noreturn]] void Fail(const TLocalizedText& text) const;
  // One per open mode: each sets the stream (null when the file cannot be
  // opened) and the state.
  void OpenForReading();
  void OpenThroughTemporary();
  void OpenInPlace();
  void SetStreamBuffering();
  // Closes the stream. With commit, the temporary file of mode 1 replaces
  // the target; without, it is removed and the target stays as it was.
  void CloseStream(bool commit);
  void SwitchToReading();
  void SwitchToWriting();
  void NoteWriteFailed();
  // Closes the stream without commit and removes the temporary file.
  void Discard();
  bool Commit();
  quorvan::filesystem::path TemporaryPath() const;

  std::FILE* mStream = nullptr;
  // The stream's buffer; it outlives the stream.
  std::unique_ptr<char[]> mStreamBuffer;
  EState mState = EState::kClosed;
  // The last transfer was a read: the stream needs a flush or a seek before
  // it changes direction.
  bool mReading = false;
  std::int32_t mBufferSize = kDefaultBufferSize;
  quorvan::filesystem::path mPath;
  std::u16string mTemporaryName;
  std::uint32_t mFileType = 0;
};
