// TString's UTF-8 conversions beside ICU's on the same 1 MiB inputs: plain
// ASCII and mixed-script text (Latin, Cyrillic, CJK, emoji). ICU converts into
// a buffer made once, and (NewBlock) into a new block of the framework's
// allocator per call, as TString must. The 64 KiB runs stay below the private
// heap's threshold for regions of their own, whose fresh pages otherwise
// dominate the 1 MiB figures.

#include "Kestos/memory/SmallBlockPool.h"
#include "Kestos/text/TString.h"

#include <benchmark/benchmark.h>
#include <unicode/ustring.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string Repeated(const std::string& piece, std::size_t bytes) {
  std::string text;
  while (text.size() + piece.size() <= bytes)
    text += piece;
  return text;
}

const std::string kAsciiPiece = "The quick brown fox jumps over the lazy dog, 0123456789 times.\n";
const std::string kMixedPiece =
    "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
    "e \xE2\x80\x94 "
    "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80! "
    "\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C\xE3\x80\x82 "
    "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF "
    "\xF0\x9F\x8E\xB5\xF0\x9F\x8E\xB6\xF0\x9F\x98\x80 music\n";

// Arguments: 0 for ASCII or 1 for mixed text, then the size in KiB.
const std::string& Input(const benchmark::State& state) {
  static std::map<std::pair<std::int64_t, std::int64_t>, std::string> texts;
  std::string& text = texts[{state.range(0), state.range(1)}];
  if (text.empty())
    text = Repeated(state.range(0) == 0 ? kAsciiPiece : kMixedPiece,
                    static_cast<std::size_t>(state.range(1)) * 1024);
  return text;
}

void SetLabel(benchmark::State& state) {
  state.SetLabel(state.range(0) == 0 ? "ascii" : "mixed");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(Input(state).size()));
}

void TStringFromUtf8(benchmark::State& state) {
  const std::string& input = Input(state);
  for (auto _ : state) {
    TString text = TString::FromUtf8(input);
    benchmark::DoNotOptimize(text.GetBuffer());
  }
  SetLabel(state);
}

void IcuFromUtf8(benchmark::State& state) {
  const std::string& input = Input(state);
  std::vector<UChar> output(input.size() + 1);
  for (auto _ : state) {
    UErrorCode error = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(output.data(), static_cast<int32_t>(output.size()), &length, input.data(),
                  static_cast<int32_t>(input.size()), &error);
    benchmark::DoNotOptimize(output.data());
    if (U_FAILURE(error))
      state.SkipWithError("u_strFromUTF8 failed");
  }
  SetLabel(state);
}

// As above, but into a new block from the framework's allocator on every
// call, as a string that is made from the text needs one.
void IcuFromUtf8NewBlock(benchmark::State& state) {
  const std::string& input = Input(state);
  const std::size_t bytes =
      2 * static_cast<std::size_t>(TString::FromUtf8(input).GetLength()) + 2 + 16;
  for (auto _ : state) {
    void* block = SAllocate(bytes);
    UErrorCode error = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(static_cast<UChar*>(block) + 8, static_cast<int32_t>(bytes / 2 - 8), &length,
                  input.data(), static_cast<int32_t>(input.size()), &error);
    benchmark::DoNotOptimize(block);
    SDeallocate(block, bytes);
    if (U_FAILURE(error))
      state.SkipWithError("u_strFromUTF8 failed");
  }
  SetLabel(state);
}

void TStringToUtf8(benchmark::State& state) {
  const TString text = TString::FromUtf8(Input(state));
  for (auto _ : state) {
    TArray<char> utf8 = text.ToUtf8();
    benchmark::DoNotOptimize(utf8.GetData());
  }
  SetLabel(state);
}

void IcuToUtf8(benchmark::State& state) {
  const TString text = TString::FromUtf8(Input(state));
  std::vector<char> output(Input(state).size() + 1);
  for (auto _ : state) {
    UErrorCode error = U_ZERO_ERROR;
    int32_t length = 0;
    u_strToUTF8(output.data(), static_cast<int32_t>(output.size()), &length,
                reinterpret_cast<const UChar*>(text.GetBuffer()), text.GetLength(), &error);
    benchmark::DoNotOptimize(output.data());
    if (U_FAILURE(error))
      state.SkipWithError("u_strToUTF8 failed");
  }
  SetLabel(state);
}

void IcuToUtf8NewBlock(benchmark::State& state) {
  const TString text = TString::FromUtf8(Input(state));
  const std::size_t bytes = Input(state).size() + 1 + 16;
  for (auto _ : state) {
    void* block = SAllocate(bytes);
    UErrorCode error = U_ZERO_ERROR;
    int32_t length = 0;
    u_strToUTF8(static_cast<char*>(block) + 16, static_cast<int32_t>(bytes - 16), &length,
                reinterpret_cast<const UChar*>(text.GetBuffer()), text.GetLength(), &error);
    benchmark::DoNotOptimize(block);
    SDeallocate(block, bytes);
    if (U_FAILURE(error))
      state.SkipWithError("u_strToUTF8 failed");
  }
  SetLabel(state);
}

} // namespace

#define CONVERSION_BENCHMARK(name) BENCHMARK(name)->ArgsProduct({{0, 1}, {1024, 64}})
CONVERSION_BENCHMARK(TStringFromUtf8);
CONVERSION_BENCHMARK(IcuFromUtf8);
CONVERSION_BENCHMARK(IcuFromUtf8NewBlock);
CONVERSION_BENCHMARK(TStringToUtf8);
CONVERSION_BENCHMARK(IcuToUtf8);
CONVERSION_BENCHMARK(IcuToUtf8NewBlock);
