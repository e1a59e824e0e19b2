// UTF-8 <-> UTF-16 conversion speed against ICU on 1 MiB of ASCII and of
// mixed-script text.
//
// ICU runs two ways: "IntoString" does the whole job of a growing
// conversion (a string sized for the worst case, converted into, trimmed);
// "IntoBuffer" converts into a buffer allocated once outside the loop, the
// pure conversion cost.

#include "quorvan/string/UnicodeConversion.h"

#include <benchmark/benchmark.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// This is 1,048,576 bytes. Every input is made exactly this long, so throughput figures compare
// equal amounts of text.
constexpr std::size_t kInputBytes = 1 << 20;

std::string repeatToSize(const std::vector<std::string>& pieces) {
  std::string text;
  // The loop cycles through the pieces in order and stops before a piece would pass the limit. The
  // remainder is filled with spaces, e.g. at 1,048,560 bytes with a 45-byte piece next it stops
  // and appends 16 spaces; no multibyte character is ever cut, so the text stays valid UTF-8.
  for (std::size_t i = 0; text.size() < kInputBytes; ++i) {
    const std::string& piece = pieces[i % pieces.size()];
    if (text.size() + piece.size() > kInputBytes)
      break;
    text += piece;
  }
  text.append(kInputBytes - text.size(), ' ');
  return text;
}

const std::string& asciiText() {
  // The text is built once on first use and then shared by every benchmark that takes it.
  static const std::string text = repeatToSize({
      "The quick brown fox jumps over the lazy dog. ",
      "Pack my box with five dozen liquor jugs!\n",
      "{\"id\": 1234, \"path\": \"/music/library/track-07.flac\"}\n",
  });
  return text;
}

// Paragraphs as real documents hold them: a script at a time, with ASCII
// spaces, digits and punctuation mixed in, and a few emoji.
const std::string& mixedText() {
  static const std::string text = repeatToSize({
      "Le c\u0153ur a ses raisons que la raison ne conna\u00eet point. ",
      "\u0421\u044a\u0435\u0448\u044c \u0436\u0435 \u0435\u0449\u0451 "
      "\u044d\u0442\u0438\u0445 \u043c\u044f\u0433\u043a\u0438\u0445 "
      "\u0444\u0440\u0430\u043d\u0446\u0443\u0437\u0441\u043a\u0438\u0445 "
      "\u0431\u0443\u043b\u043e\u043a. ",
      "\u039e\u03b5\u03c3\u03ba\u03b5\u03c0\u03ac\u03b6\u03c9 \u03c4\u1f74\u03bd "
      "\u03c8\u03c5\u03c7\u03bf\u03c6\u03b8\u03cc\u03c1\u03b1. ",
      "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8\u3068\u6f22\u5b57\u3001"
      "\u3072\u3089\u304c\u306a\u3002 ",
      "\u4e2d\u6587\u6587\u672c 2024 \u5e74\u3002 ",
      "\u0627\u0644\u0639\u0631\u0628\u064a\u0629 \u0644\u063a\u0629 "
      "\u062c\u0645\u064a\u0644\u0629. ",
      "\ud55c\uad6d\uc5b4 \ud14d\uc2a4\ud2b8 \U0001F3B5\U0001F3B6 ",
      "Stra\u00dfe, na\u00efve caf\u00e9, 42 \u20ac. ",
  });
  return text;
}

std::u16string icuToUtf16(const std::string& utf8) {
  // One UTF-16 unit per input byte always suffices: a UTF-8 sequence of n bytes yields at most n
  // units. No room is left for a terminator, which ICU reports only as a warning, so U_FAILURE
  // stays false.
  std::u16string out(utf8.size(), u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &length, utf8.data(),
                static_cast<int32_t>(utf8.size()), &status);
  if (U_FAILURE(status)) {
    std::fprintf(stderr, "u_strFromUTF8: %s\n", u_errorName(status));
    std::abort();
  }
  // The string is trimmed to the units actually written; mixed text yields fewer units than bytes.
  out.resize(static_cast<std::size_t>(length));
  return out;
}

void setProcessed(benchmark::State& state, std::size_t bytes) {
  // The byte count passed in is per iteration, so the total is iterations times that.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// The counters below report throughput in input bytes.

void BM_ToUtf16(benchmark::State& state, const std::string& (*text)()) {
  const std::string& input = text();
  for (auto _ : state)
    benchmark::DoNotOptimize(quorvan::string::to_utf16(input));
  setProcessed(state, input.size());
}

void BM_IcuToUtf16IntoString(benchmark::State& state, const std::string& (*text)()) {
  const std::string& input = text();
  for (auto _ : state)
    benchmark::DoNotOptimize(icuToUtf16(input));
  setProcessed(state, input.size());
}

void BM_IcuToUtf16IntoBuffer(benchmark::State& state, const std::string& (*text)()) {
  const std::string& input = text();
  // The buffer is made once; each iteration overwrites it, so no allocation is timed.
  std::vector<UChar> out(input.size());
  for (auto _ : state) {
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &length, input.data(),
                  static_cast<int32_t>(input.size()), &status);
    benchmark::DoNotOptimize(length);
    // This makes the writes into the buffer count as observable, so the conversion can't be
    // dropped even though only the length escapes.
    benchmark::ClobberMemory();
  }
  setProcessed(state, input.size());
}

void BM_ToUtf8(benchmark::State& state, const std::string& (*text)()) {
  // The UTF-16 input is produced by ICU before timing starts; a failed conversion aborts the run
  // here.
  const std::u16string input = icuToUtf16(text());
  for (auto _ : state)
    benchmark::DoNotOptimize(quorvan::string::to_utf8(input));
  // Throughput counts UTF-16 input bytes, two per unit: the 1 MiB ASCII text becomes 1,048,576
  // units, so 2 MiB are counted per iteration.
  setProcessed(state, input.size() * sizeof(char16_t));
}

void BM_IcuToUtf8IntoString(benchmark::State& state, const std::string& (*text)()) {
  const std::u16string input = icuToUtf16(text());
  for (auto _ : state) {
    // Three bytes per unit is the worst case: a BMP unit needs at most three UTF-8 bytes, and a
    // surrogate pair needs four of its six. Allocating this inside the loop is part of the
    // measured cost.
    std::string out(input.size() * 3, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, input.data(),
                static_cast<int32_t>(input.size()), &status);
    // The string is trimmed to the bytes actually written, as a growing conversion would leave it.
    out.resize(static_cast<std::size_t>(length));
    benchmark::DoNotOptimize(out);
  }
  setProcessed(state, input.size() * sizeof(char16_t));
}

void BM_IcuToUtf8IntoBuffer(benchmark::State& state, const std::string& (*text)()) {
  const std::u16string input = icuToUtf16(text());
  // The same three-bytes-per-unit bound applies, allocated once outside the loop.
  std::vector<char> out(input.size() * 3);
  for (auto _ : state) {
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, input.data(),
                static_cast<int32_t>(input.size()), &status);
    benchmark::DoNotOptimize(length);
    benchmark::ClobberMemory();
  }
  setProcessed(state, input.size() * sizeof(char16_t));
}

// Each registration binds a text getter; results appear as e.g. BM_ToUtf16/Ascii.
BENCHMARK_CAPTURE(BM_ToUtf16, Ascii, asciiText);
BENCHMARK_CAPTURE(BM_IcuToUtf16IntoString, Ascii, asciiText);
BENCHMARK_CAPTURE(BM_IcuToUtf16IntoBuffer, Ascii, asciiText);
BENCHMARK_CAPTURE(BM_ToUtf16, Mixed, mixedText);
BENCHMARK_CAPTURE(BM_IcuToUtf16IntoString, Mixed, mixedText);
BENCHMARK_CAPTURE(BM_IcuToUtf16IntoBuffer, Mixed, mixedText);

BENCHMARK_CAPTURE(BM_ToUtf8, Ascii, asciiText);
BENCHMARK_CAPTURE(BM_IcuToUtf8IntoString, Ascii, asciiText);
BENCHMARK_CAPTURE(BM_IcuToUtf8IntoBuffer, Ascii, asciiText);
BENCHMARK_CAPTURE(BM_ToUtf8, Mixed, mixedText);
BENCHMARK_CAPTURE(BM_IcuToUtf8IntoString, Mixed, mixedText);
BENCHMARK_CAPTURE(BM_IcuToUtf8IntoBuffer, Mixed, mixedText);

} // namespace
