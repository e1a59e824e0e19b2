/*
 * Reads whole files as UTF-8 text, optionally split into lines, and writes text as UTF-8 through
 * file devices that OpenFile creates and opens. It also creates a file of a requested size.
 * Reading stops with an error at 2 GiB, skips a leading UTF-8 byte order mark, and closes the
 * device after the single read.
 */
#include "Kestos/files/WholeFile.h"

#include "Kestos/errors/TException.h"
#include "Kestos/files/AFile.h"
#include "Kestos/files/AFileTypes.h"
#include "Kestos/files/TStringPathConversions.h"

#include "quorvan/filesystem/BoostInterop.h"
#include "quorvan/filesystem/Operations.h"

#include <boost/filesystem/file_status.hpp>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>

namespace {

constexpr std::uint32_t kTextFileType = 22;

TString ReadOpenTextFile(AFile& device) {
  const std::int64_t size = device.GetSize();
  const TString pathText = quorvan::filesystem::SEscapedPathText(device.GetPath());
  // The size is one 32-bit count: a file of 2 GiB or more is beyond these
  // functions, and a size that cannot be read is a read error.
  if (size < 0)
    throw TException(AFile::sErrorRead, pathText);
  if (size > std::numeric_limits<std::int32_t>::max())
    throw TException(AFile::sErrorFileTooLarge, pathText);
  const auto count = static_cast<std::uint32_t>(size);
  // At least one byte is allocated, so an empty file still has a valid buffer to read into.
  std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[count == 0 ? 1 : count]);
  // The whole size is read in one call and must arrive in full.
  AStreamDevice::Read(device, bytes.get(), count);
  device.Close();
  std::size_t skip = 0;
  // The mark is only checked when at least three bytes exist.
  if (count >= 3 && SIsUtf8Bom(bytes.get()))
    skip = 3;
  return TString::FromUtf8(reinterpret_cast<const char*>(bytes.get()) + skip, count - skip);
}

TRefPtr<AFile> OpenFile(const quorvan::filesystem::path& path, std::uint32_t fileType,
                        std::int32_t mode) {
  TRefPtr<AFile> device = SCreateFileDevice();
  device->SetPath(path);
  device->SetFileType(fileType);
  device->Open(mode);
  return device;
}

bool IsLineEnd(char16_t unit) {
  return unit == u'\r' || unit == u'\n' || unit == u'\u2028' || unit == u'\u2029';
}

} // namespace

const TString& SCrLf() {
  static const TString crLf(u"\r\n");
  return crLf;
}

TString SReadTextFile(const quorvan::filesystem::path& path) {
  TRefPtr<AFile> device = OpenFile(path, 0, AStreamDevice::kModeRead);
  return ReadOpenTextFile(*device);
}

std::vector<TString> SReadTextFileLines(const quorvan::filesystem::path& path) {
  TRefPtr<AFile> device = OpenFile(path, kTextFileType, AStreamDevice::kModeRead);
  return SSplitTextLines(ReadOpenTextFile(*device));
}

std::vector<TString> SSplitTextLines(const TString& text) {
  std::vector<TString> lines;
  const std::u16string_view units = text.View();
  std::size_t start = 0;
  // Lines end at CR, LF, CR LF, U+2028 or U+2029, and no empty line is added after a final break.
  // "a\r\nb\n" gives "a" and "b", while "\n\n" gives two empty lines.
  while (start < units.size()) {
    std::size_t end = start;
    while (end < units.size() && !IsLineEnd(units[end]))
      ++end;
    lines.emplace_back(std::u16string(units.substr(start, end - start)));
    if (end < units.size() && units[end] == u'\r' && end + 1 < units.size() &&
        units[end + 1] == u'\n')
      ++end;
    start = end + 1;
  }
  return lines;
}

void SWriteTextUtf8(const TString& text, AStreamDevice& device) {
  const TArray<char> bytes = text.ToUtf8();
  // The array ends with a NUL that is not written.
  const int length = bytes.GetCount() - 1;
  if (length > 0)
    AStreamDevice::Write(device, bytes.GetData(), static_cast<std::uint32_t>(length));
}

void SWriteTextUtf8(AStreamDevice& device, const TString& text) {
  SWriteTextUtf8(text, device);
}

void SWriteTextFile(const quorvan::filesystem::path& path, const TString& text, bool asText) {
  // With asText true, the text file type sets the path's extension before opening.
  TRefPtr<AFile> device = OpenFile(path, asText ? kTextFileType : 0, AStreamDevice::kModeWrite);
  SWriteTextUtf8(text, *device);
  // Close is called explicitly, so a failure to finish the file throws here.
  device->Close();
}

void SWriteTextFileAsText(const TString& text, const quorvan::filesystem::path& path) {
  SWriteTextFile(path, text, true);
}

void NFileSystem::SCreateFileWithSize(const quorvan::filesystem::path& path, std::int64_t size) {
  const std::uint32_t fileType = AFileTypes::FileTypeOfPath(path);
  std::error_code ec;
  const boost::filesystem::file_status status =
      quorvan::filesystem::to_boost_file_status(quorvan::filesystem::status(path, ec));
  // The state is read before opening, because read-write opening creates a missing file.
  const bool missing = status.type() == boost::filesystem::status_error ||
                       status.type() == boost::filesystem::file_not_found;
  TRefPtr<AFile> device = OpenFile(path, fileType, AStreamDevice::kModeReadWrite);
  if (missing && size > 0) {
    // For size 5, one zero byte is written at position 4, which gives a 5-byte file. A size of 0
    // or less leaves the file empty.
    device->SetPosition(size - 1);
    const std::uint8_t zero = 0;
    device->Write(&zero, 1);
  }
  device->Close();
  // An existing file keeps its size, and only its modification time is set to now, in seconds cut
  // to 32 bits.
  if (!missing) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    device->SetModificationTime(
        static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count()));
  }
}
