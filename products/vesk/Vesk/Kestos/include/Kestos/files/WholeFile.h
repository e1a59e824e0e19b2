// Whole-file functions over the file devices: UTF-8 text files read and
// written in one piece or split into lines, an empty file of a given size,
// and SCrLf, the line end of the text logs.
//
// Thread-safety: no shared state besides SCrLf, which is built once under
// thread-safe initialisation and only read afterwards; use it by reference
// (a copy's count is not atomic). Files are not locked.
#pragma once

#include "Kestos/files/AStreamDevice.h"
#include "Kestos/text/TString.h"

#include "quorvan/filesystem/Path.h"

#include <cstdint>
#include <vector>

// Carriage return and line feed, as UTF-16 text; SWriteTextUtf8 writes its
// two bytes.
const TString& SCrLf();

// The file's UTF-8 text, a leading byte-order mark dropped, invalid
// sequences as U+FFFD. Device errors (sErrorCantOpen...) reach the caller;
// a file of 2 GiB or more raises AFile::sErrorFileTooLarge.
TString SReadTextFile(const quorvan::filesystem::path& path);

// The text file's lines; a path without ".txt" gets it appended first.
std::vector<TString> SReadTextFileLines(const quorvan::filesystem::path& path);

// The lines of a text: line ends are CR LF, CR, LF, U+2028 and U+2029; a
// line end at the very end adds no empty last line.
std::vector<TString> SSplitTextLines(const TString& text);

// The text's UTF-8 bytes, without terminator or byte-order mark, through
// AStreamDevice::Write.
void SWriteTextUtf8(const TString& text, AStreamDevice& device);
void SWriteTextUtf8(AStreamDevice& device, const TString& text);

// Writes the text as UTF-8 through a file device in mode 1 (the file is
// replaced when the device closes). With \p asText the path gets ".txt"
// unless it ends in it.
void SWriteTextFile(const quorvan::filesystem::path& path, const TString& text, bool asText);
void SWriteTextFileAsText(const TString& text, const quorvan::filesystem::path& path);

namespace NFileSystem {
// A missing file is created with \p size zero bytes; an existing one is
// left as it is and gets the current modification time.
void SCreateFileWithSize(const quorvan::filesystem::path& path, std::int64_t size);
} // namespace NFileSystem
