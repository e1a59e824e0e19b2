#include "Kestos/files/LZipFile.h"

#include "Kestos/errors/TException.h"
#include "Kestos/files/TStringPathConversions.h"

#include <zlib.h>
#include <fcntl.h>
#include <unistd.h>
#include <stdexcept>

TRefPtr<LZipFile> LZipFile::Create(const TRefPtr<AFile>& inner) {
  return TRefPtr<LZipFile>(new LZipFile(inner));
}

LZipFile::LZipFile(const TRefPtr<AFile>& inner) : mInner(inner) {
  if (!mInner)
    throw std::invalid_argument("gzip file device without a file device");
}

LZipFile::~LZipFile() {
  try {
    Close();
  } catch (...) {
  }
  mInner->Detach();
}

void LZipFile::Fail(const TLocalizedText& text) const {
  throw TException(text, quorvan::filesystem::SEscapedPathText(mInner->GetPath()));
}

std::int64_t LZipFile::GetPosition() {
  return mStream ? gztell(mStream) : -1;
}

void LZipFile::SetPosition(std::int64_t position) {
  if (!mStream || gzseek(mStream, position, SEEK_SET) < 0)
    Fail(AFile::sErrorSeek);
}

std::int64_t LZipFile::GetSize() {
  return CanRead() ? mInner->GetSize() : 0;
}

void LZipFile::Open(std::int32_t mode) {
  // Reopening closes first rather than leaking the stream, as a file device
  // does.
  Close();
  mInner->Open(mode);
  if (mode != kModeRead && mode != kModeWrite)
    return;
  // The duplicate is not inherited by processes started meanwhile.
  const int descriptor = ::fcntl(mInner->FileDescriptor(), F_DUPFD_CLOEXEC, 0);
  mStream = descriptor < 0 ? nullptr : gzdopen(descriptor, mode == kModeRead ? "rb" : "wb");
  if (!mStream) {
    if (descriptor >= 0)
      ::close(descriptor);
    Fail(AFile::sErrorCantOpen);
  }
  mWriting = mode == kModeWrite;
  mWriteFailed = false;
}

void LZipFile::Close() {
  if (!mStream)
    return;
  const int result = gzclose(mStream);
  mStream = nullptr;
  // A gzip file without all its data and trailer must not replace the
  // target: the inner device stays open, uncommitted, until it is let go.
  if (mWriting && (result != Z_OK || mWriteFailed))
    Fail(AFile::sErrorClose);
  mInner->Close();
}

bool LZipFile::Read(void* buffer, std::uint32_t count, std::uint32_t* countRead) {
  // gzfread takes counts beyond what gzread's int result can report.
  const z_size_t got = mStream ? gzfread(buffer, 1, count, mStream) : 0;
  if (countRead) {
    *countRead = static_cast<std::uint32_t>(got);
    if (!mStream)
      return false;
    int error = Z_OK;
    gzerror(mStream, &error);
    return error == Z_OK || error == Z_STREAM_END;
  }
  if (got < count)
    Fail(AFile::sErrorRead);
  return true;
}

void LZipFile::Write(const void* bytes, std::uint32_t count) {
  if (count == 0)
    return;
  if (!mStream || gzfwrite(bytes, 1, count, mStream) < count) {
    mWriteFailed = mWriting;
    Fail(AFile::sErrorWrite);
  }
}
