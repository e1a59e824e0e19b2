// AAbstractFileDevice and AFile: the stream devices that stand for a file on
// disk (a path, a file type, existence, modification time, size, truncation,
// byte locks), the texts of their errors, and SCreateFileDevice, the factory
// of the platform file device (LFile.h). A device error is a TException of
// one of the AFile texts with the device's path as parameter 1.
//
// Thread-safety: none. A device is used by one thread at a time; TryLock
// locks a byte against other processes and other open devices.
#pragma once

#include "Kestos/files/AStreamDevice.h"
#include "Kestos/object/TRefPtr.h"
#include "Kestos/text/LocalizedText.h"

#include <cstdint>

class AAbstractFileDevice : public AStreamDevice {
public:
  bool IsSeekable() const override { return true; }

  virtual void SetPath(const quorvan::filesystem::path& path) = 0;
  // Also makes the path carry one of the type's extensions.
  virtual void SetFileType(std::uint32_t fileType) = 0;
  virtual std::uint32_t GetFileType() const = 0;
  // The path names something that is not a folder.
  virtual bool Exists() const = 0;
  // Seconds since 1970-01-01 UTC; 0 on failure when \p noThrow is set.
  virtual std::int64_t GetModificationTime(bool noThrow, bool flushFirst) = 0;
  virtual void SetModificationTime(std::uint32_t secondsSince1970) = 0;
};

class AFile : public AAbstractFileDevice {
public:
  // Size of the file at the path; raises sErrorCantOpen when it cannot be read.
  virtual std::int64_t GetFileSize() = 0;
  // Ends the file at the current position.
  virtual void Truncate() = 0;
  // Stream buffer of the next Open; 0 (or negative) means unbuffered.
  virtual std::int32_t SetBufferSize(std::int32_t size) = 0;
  // One byte at the current position, without waiting.
  virtual bool TryLock() = 0;
  virtual void Unlock() = 0;
  // The path can be opened for appending (it is created when missing).
  virtual bool CanOpenForAppend() = 0;
  // The system descriptor of the open stream, -1 while closed.
  virtual int FileDescriptor() = 0;

  static const TLocalizedText sErrorCantOpen;
  static const TLocalizedText sErrorFileIsReadOnly;
  static const TLocalizedText sErrorClose;
  static const TLocalizedText sErrorRead;
  static const TLocalizedText sErrorEOF;
  static const TLocalizedText sErrorWrite;
  static const TLocalizedText sErrorSeek;
  static const TLocalizedText sErrorFilePathTooLong;
  static const TLocalizedText sErrorCompression;
  static const TLocalizedText sErrorCheckSum;
  static const TLocalizedText sErrorFileTooLarge;
};

// Texts of resource files, which this platform does not have.
class AResourceFile {
public:
  AResourceFile() = delete;
  static const TLocalizedText sErrorNoResourceFilesOnThisPlatform;
  static const TLocalizedText sErrorFileHasNoResourceFork;
};

// A closed platform file device without path (LFile::Create).
TRefPtr<AFile> SCreateFileDevice();
