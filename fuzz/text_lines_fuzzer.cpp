// Line splitting and the text-file readers on arbitrary bytes: the readers
// give what the UTF-8 decoder gives for the bytes after a byte-order mark,
// no line holds a line end, and the lines come back from their own text.

#include "Kestos/files/WholeFile.h"
#include "Kestos/text/TString.h"

#include "quorvan/filesystem/Path.h"

#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool IsLineEnd(char16_t unit) {
  return unit == u'\r' || unit == u'\n' || unit == u'\u2028' || unit == u'\u2029';
}

void CheckLines(const TString& text, const std::vector<TString>& lines) {
  std::u16string all;
  for (const TString& line : lines) {
    for (const char16_t unit : line.View())
      if (IsLineEnd(unit))
        std::abort();
    all += line.View();
    all += u'\n';
  }
  if (lines.size() > static_cast<std::size_t>(text.GetLength()))
    std::abort();
  const std::vector<TString> again = SSplitTextLines(TString(all));
  if (again.size() != lines.size())
    std::abort();
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (again[i] != lines[i])
      std::abort();
}

// One scratch file per process, named after it and removed at exit.
struct ScratchName {
  ~ScratchName() { ::unlink(mName.c_str()); }
  std::string mName = "/tmp/text_lines_fuzzer-" + std::to_string(::getpid()) + ".txt";
};

const std::string& ScratchFile() {
  static const ScratchName name;
  return name.mName;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* bytes = reinterpret_cast<const char*>(data);
  CheckLines(TString::FromUtf8(bytes, size), SSplitTextLines(TString::FromUtf8(bytes, size)));

  std::FILE* file = std::fopen(ScratchFile().c_str(), "wb");
  if (!file)
    return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  const std::size_t skip =
      size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF ? 3 : 0;
  const TString expected = TString::FromUtf8(bytes + skip, size - skip);
  const quorvan::filesystem::path path(ScratchFile());
  if (SReadTextFile(path) != expected)
    std::abort();
  const std::vector<TString> lines = SReadTextFileLines(path);
  const std::vector<TString> split = SSplitTextLines(expected);
  if (lines.size() != split.size())
    std::abort();
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i] != split[i])
      std::abort();
  CheckLines(expected, lines);
  return 0;
}
