// Sorting 100,000 file names in natural order (compare_logical over UTF-16 and
// UTF-8, TString::LogicalLess) and in code-unit order (TString's operator<),
// beside ICU's u_strcmpCodePointOrder for the plain ordering; and TString
// copy, append and Split on typical path texts. Each sort starts from the same
// shuffled order, restored outside the timed region.

#include "Kestos/text/TString.h"
#include "quorvan/string/CompareLogical.h"

#include <benchmark/benchmark.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kNameCount = 100000;

// Names as a sample library holds them: words, track and take numbers,
// camera counters, mixed case, a few accented letters, and extensions.
std::vector<std::string> MakeNames() {
  // The count of 14 here is repeated as "% 14" in each pick below, so adding or removing a word
  // means changing those divisors too; otherwise the new words are never picked, or the index runs
  // past the end.
  const char* const words[] = {"Kick",  "snare", "Hat",  "Pad",         "Vocal",
                               "Bass",  "Loop",  "Take", "Caf\xC3\xA9", "M\xC3\xBCller",
                               "Intro", "Outro", "FX",   "piano"};
  const char* const extensions[] = {".wav", ".aif", ".mp3", ".flac", ".als", ".JPG"};
  // A fixed seed makes the 100,000 names the same on every run, so figures from different runs
  // sort the same input.
  std::mt19937 random(2024);
  std::vector<std::string> names;
  names.reserve(kNameCount);
  for (std::size_t i = 0; i < kNameCount; ++i) {
    std::string name;
    // There are four equally likely shapes, e.g. "Track 7 - Pad.wav" (track 1..40), "Kick 12
    // snare.flac" (0..199), "IMG_4821.JPG" (1000..9999) and "Bass_v3 (120 BPM).als" (take 0..11,
    // tempo 60..189).
    switch (random() % 4) {
    case 0:
      name = "Track " + std::to_string(random() % 40 + 1) + " - " + words[random() % 14];
      break;
    case 1:
      name = std::string(words[random() % 14]) + " " + std::to_string(random() % 200) + " " +
             words[random() % 14];
      break;
    case 2:
      name = "IMG_" + std::to_string(1000 + random() % 9000);
      break;
    default:
      name = std::string(words[random() % 14]) + "_v" + std::to_string(random() % 12) + " (" +
             std::to_string(random() % 130 + 60) + " BPM)";
    }
    // The extension list has six entries, matching the "% 6".
    names.push_back(name + extensions[random() % 6]);
  }
  return names;
}

const std::vector<std::string>& Utf8Names() {
  // This is built on the first call only; every later benchmark shares the same vector.
  static const std::vector<std::string> names = MakeNames();
  return names;
}

const std::vector<TString>& TStringNames() {
  // The TString names are converted once from the same UTF-8 names, so the UTF-16 and UTF-8 sorts
  // order identical texts.
  static const std::vector<TString> names = [] {
    std::vector<TString> converted;
    for (const std::string& name : Utf8Names())
      converted.push_back(TString::FromUtf8(name));
    return converted;
  }();
  return names;
}

template <typename Element, typename Less>
void SortEachIteration(benchmark::State& state, const std::vector<Element>& input, Less less) {
  std::vector<Element> names;
  for (auto _ : state) {
    // The previous iteration left the names sorted, so each pass copies the shuffled input back.
    // Timing is paused for the copy so that only the sort is measured; without the copy, every
    // iteration after the first would sort already-sorted data.
    state.PauseTiming();
    names = input;
    state.ResumeTiming();
    std::sort(names.begin(), names.end(), less);
    benchmark::DoNotOptimize(names.data());
  }
  // Items are iterations times 100,000 names, so the reported rate is names sorted per second.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void SortCompareLogicalUtf16(benchmark::State& state) {
  // The views point into the static TStrings, which outlive every iteration.
  std::vector<std::u16string_view> views;
  for (const TString& name : TStringNames())
    views.push_back(name.View());
  SortEachIteration(state, views, [](std::u16string_view a, std::u16string_view b) {
    return quorvan::string::compare_logical(a, b) < 0;
  });
}

void SortCompareLogicalUtf8(benchmark::State& state) {
  // These views point into the static UTF-8 strings, so no text is copied when the input is
  // restored.
  std::vector<std::string_view> views(Utf8Names().begin(), Utf8Names().end());
  SortEachIteration(state, views, [](std::string_view a, std::string_view b) {
    return quorvan::string::compare_logical(a, b) < 0;
  });
}

void SortTStringLogicalLess(benchmark::State& state) {
  SortEachIteration(state, TStringNames(), TString::LogicalLess);
}

void SortTStringLess(benchmark::State& state) {
  SortEachIteration(state, TStringNames(),
                    [](const TString& a, const TString& b) { return a < b; });
}

void SortIcuCodePointOrder(benchmark::State& state) {
  std::vector<std::u16string_view> views;
  for (const TString& name : TStringNames())
    views.push_back(name.View());
  SortEachIteration(state, views, [](std::u16string_view a, std::u16string_view b) {
    // The comparison orders by code point, so supplementary characters sort after U+E000..U+FFFF,
    // whereas plain UTF-16 code-unit order puts them before.
    return u_strcmpCodePointOrder(a.data(), b.data()) < 0;
  });
}

BENCHMARK(SortCompareLogicalUtf16)->Unit(benchmark::kMillisecond);
BENCHMARK(SortCompareLogicalUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(SortTStringLogicalLess)->Unit(benchmark::kMillisecond);
BENCHMARK(SortTStringLess)->Unit(benchmark::kMillisecond);
BENCHMARK(SortIcuCodePointOrder)->Unit(benchmark::kMillisecond);

const TString& PathText() {
  // One static path serves both the copy and the Split benchmarks.
  static const TString path("/home/user/Music/Vesk Library/Samples/Drums/Kick 01.wav");
  return path;
}

void TStringCopy(benchmark::State& state) {
  for (auto _ : state) {
    TString copy = PathText();
    benchmark::DoNotOptimize(copy.GetBuffer());
  }
}

void TStringAppend(benchmark::State& state) {
  const TString folder("/home/user/Music/Vesk Library/Samples/Drums");
  const TString name("Kick 01.wav");
  for (auto _ : state) {
    TString path = folder;
    // A single UTF-16 separator is appended before the name; it can make the buffer grow once
    // more.
    path += u'/';
    path += name;
    benchmark::DoNotOptimize(path.GetBuffer());
  }
}

void TStringSplit(benchmark::State& state) {
  const TString separator("/");
  for (auto _ : state) {
    std::vector<TString> parts = PathText().Split(separator);
    benchmark::DoNotOptimize(parts.data());
  }
}

BENCHMARK(TStringCopy);
BENCHMARK(TStringAppend);
BENCHMARK(TStringSplit);

} // namespace
